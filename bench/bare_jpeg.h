#pragma once
// Bare libjpeg-turbo, the least a caller of the library does to code and decode a picture: its
// own memory destination and source, all rows handed over at once, quality 45 as ours. The
// benchmarks measure the video codec and the video path beside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h> // needs size_t and FILE first

namespace kvo::bench {

inline void bareCompress(const uint8_t* const* rows, int w, int h, J_COLOR_SPACE space, std::vector<uint8_t>& out)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = out.data();
    unsigned long size = out.size();
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 45, TRUE);
    jpeg_start_compress(&c, TRUE);
    jpeg_write_scanlines(&c, const_cast<JSAMPARRAY>(rows), JDIMENSION(h));
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.resize(size);
}

inline void bareDecompress(const uint8_t* jpeg, std::size_t bytes, std::vector<uint8_t>& pixels, int w)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, bytes);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + std::size_t(d.output_scanline) * std::size_t(w) * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

// Planar I420 (Y, then U, then V) interleaved into the YCbCr rows libjpeg takes, bottom row first
// as a capture buffer stores them; rows points into interleaved.
inline void interleaveI420(const uint8_t* yuv, int w, int h, std::vector<uint8_t>& interleaved,
                           std::vector<const uint8_t*>& rows)
{
    interleaved.resize(std::size_t(w) * std::size_t(h) * 3);
    rows.resize(std::size_t(h));
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* y = yuv;
    const uint8_t* u = y + std::size_t(w) * std::size_t(h);
    const uint8_t* v = u + std::size_t(cw) * std::size_t(ch);
    for (int r = 0; r < h; ++r) {
        uint8_t* o = interleaved.data() + std::size_t(r) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            const std::size_t c = std::size_t(r / 2) * std::size_t(cw) + std::size_t(x / 2);
            o[3 * x] = y[std::size_t(r) * std::size_t(w) + std::size_t(x)], o[3 * x + 1] = u[c], o[3 * x + 2] = v[c];
        }
        rows[std::size_t(h - 1 - r)] = o;
    }
}

} // namespace kvo::bench
