/*
 * Writes test pictures through Qt, giflib, libjpeg and libpng, each from a QImage. blockPicture
 * paints 8 x 8 blocks whose channels are multiples of 51, so every colour lies on the 6 x 6 x 6
 * cube that the GIF and PNG palettes hold, and a pixel's palette index is r/51*36 + g/51*6 + b/51.
 * savePng turns PngOptions into the header, palette, transparency and background chunks, then
 * packs rows for the chosen colour type and depth. readAll and writeAll copy whole files as bytes.
 */
#include "test_pictures.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace vistrelle::test {

QImage blockPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Block coordinates; each channel cycles 0, 51, ..., 255 every six blocks, e.g. block
            // (7, 2) is (51, 102, 153).
            int bx = x / 8, by = y / 8;
            image.setPixel(x, y, qRgb((bx % 6) * 51, (by % 6) * 51, ((bx + by) % 6) * 51));
        }
    return image;
}

bool saveBmpWithQt(const QImage& image, const std::string& path) { return image.save(QString::fromStdString(path), "BMP"); }

bool saveGif(const QImage& image, const std::string& path, bool interlaced)
{
    // Entries 0..215 hold the cube red-major, index i being (i/36, i/6%6, i%6) times 51; entries
    // 216..255 stay zero.
    GifColorType colors[256] = {};
    for (int i = 0; i < 216; ++i)
        colors[i] = GifColorType{GifByteType(i / 36 * 51), GifByteType(i / 6 % 6 * 51), GifByteType(i % 6 * 51)};
    int error = 0;
    // false: no check for an existing file first.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    ColorMapObject* map = GifMakeMapObject(256, colors);
    // true selects the GIF89 version.
    EGifSetGifVersion(gif, true);
    // Eight bits of colour resolution, background index 0 and the global map; the image descriptor
    // adds no local map.
    bool ok = EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), interlaced, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(std::size_t(image.width()));
    auto putRow = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            // Dividing by 51 recovers the cube step exactly for blockPicture colours; other values
            // round down to the step below.
            line[std::size_t(x)] = GifPixelType(qRed(c) / 51 * 36 + qGreen(c) / 51 * 6 + qBlue(c) / 51);
        }
        return EGifPutLine(gif, line.data(), image.width()) == GIF_OK;
    };
    if (interlaced) {
        // Rows go out in the four-pass order the interlaced descriptor declares: 0, 8, 16, ...; 4,
        // 12, ...; 2, 6, ...; then 1, 3, ....
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int y = start[pass]; y < image.height() && ok; y += step[pass])
                ok = putRow(y);
    } else {
        for (int y = 0; y < image.height() && ok; ++y)
            ok = putRow(y);
    }
    GifFreeMapObject(map);
    // Closing runs even after a failed row, so the handle is released; either failure returns
    // false.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

bool saveJpeg(const QImage& image, const std::string& path, int quality, bool greyscale)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard error manager: on a fatal error libjpeg exits instead of returning here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    // Component count and colour space must be set before jpeg_set_defaults, which reads them.
    info.input_components = greyscale ? 1 : 3;
    info.in_color_space = greyscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour, so that block edges stay where the picture has them.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Three bytes per pixel; the greyscale path uses only the first width bytes.
    std::vector<uint8_t> row(std::size_t(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            if (greyscale) {
                // Rec. 601 weights rounded by adding 0.5 before truncation, e.g. pure red gives
                // 76.245 + 0.5, stored as 76.
                row[std::size_t(x)] = uint8_t(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c) + 0.5);
            } else {
                row[std::size_t(x) * 3] = uint8_t(qRed(c));
                row[std::size_t(x) * 3 + 1] = uint8_t(qGreen(c));
                row[std::size_t(x) * 3 + 2] = uint8_t(qBlue(c));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The fclose result is the only failure reported, after libjpeg has flushed into the stream.
    return std::fclose(f) == 0;
}

bool savePng(const QImage& image, const std::string& path, const PngOptions& o)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here; the structs and the file are released and false
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    const int w = image.width(), h = image.height();
    // Colour type and depth go straight into the header; a combination libpng rejects ends at the
    // setjmp above.
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), o.bitDepth, o.colorType,
        o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The same red-major 216-colour cube as the GIF map.
    png_color palette[216];
    if (o.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 216; ++i)
            palette[i] = png_color{png_byte(i / 36 * 51), png_byte(i / 6 % 6 * 51), png_byte(i % 6 * 51)};
        png_set_PLTE(png, info, palette, 216);
        if (o.transparentIndex0) {
            // A single tRNS entry: only index 0 becomes transparent, every other entry stays
            // opaque.
            png_byte alpha[1] = {0};
            png_set_tRNS(png, info, alpha, 1, nullptr);
        }
    }
    if (o.background) {
        png_color_16 bg{};
        if (o.colorType == PNG_COLOR_TYPE_PALETTE) {
            // A palette background is an index computed like the pixels; otherwise RGB, times 257
            // at 16 bits so 255 becomes 65535.
            bg.index = png_byte(o.backgroundRgb[0] / 51 * 36 + o.backgroundRgb[1] / 51 * 6 + o.backgroundRgb[2] / 51);
        } else {
            int scale = o.bitDepth == 16 ? 257 : 1;
            bg.red = png_uint_16(o.backgroundRgb[0] * scale);
            bg.green = png_uint_16(o.backgroundRgb[1] * scale);
            bg.blue = png_uint_16(o.backgroundRgb[2] * scale);
            // Grey colour types read the gray field, which takes the green component.
            bg.gray = bg.green;
        }
        png_set_bKGD(png, info, &bg);
    }
    png_write_info(png, info);
    if (o.bitDepth == 16)
        png_set_swap(png);  // rows below are written little-endian
    // Samples per pixel: 3 for RGB, 4 for RGBA, 2 for grey with alpha, 1 for grey and palette.
    int channels = o.colorType == PNG_COLOR_TYPE_RGB ? 3 : o.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
        : o.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    int bytesPerSample = o.bitDepth == 16 ? 2 : 1;
    std::vector<png_byte> pixels(std::size_t(w) * h * channels * bytesPerSample + std::size_t(h) * 8, 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    std::size_t rowBytes = png_get_rowbytes(png, info);
    // libpng's row length replaces the estimate and covers depths packed under 8 bits; the buffer
    // is zeroed so sub-byte pixels can be ORed in.
    pixels.resize(rowBytes * h);
    for (int y = 0; y < h; ++y) {
        rows[std::size_t(y)] = pixels.data() + rowBytes * y;
        for (int x = 0; x < w; ++x) {
            QRgb c = image.pixel(x, y);
            int samples[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            if (o.colorType == PNG_COLOR_TYPE_PALETTE) {
                rows[std::size_t(y)][x] = png_byte(samples[0] / 51 * 36 + samples[1] / 51 * 6 + samples[2] / 51);
                continue;
            }
            if (o.colorType == PNG_COLOR_TYPE_GRAY || o.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                int grey = qGray(c);
                if (o.bitDepth < 8) {
                    // Depths below 8 keep the top bits of the grey level and pack from the high
                    // bit down, e.g. depth 2, x = 3: bit 6, shift 8 - 2 - 6 = 0, filling the last
                    // two bits of byte 0.
                    int v = grey >> (8 - o.bitDepth);
                    int bit = x * o.bitDepth;
                    rows[std::size_t(y)][bit / 8] |= png_byte(v << (8 - o.bitDepth - bit % 8));
                    continue;
                }
                // Grey and grey-alpha then reuse samples[0] and samples[1] in the shared loop
                // below.
                samples[0] = grey;
                samples[1] = qAlpha(c);
            }
            for (int s = 0; s < channels; ++s) {
                std::size_t at = (std::size_t(x) * channels + s) * bytesPerSample;
                // A 16-bit sample repeats the 8-bit value in both bytes, giving v * 257 whichever
                // byte order is used.
                if (bytesPerSample == 2) {
                    rows[std::size_t(y)][at] = png_byte(samples[s]);
                    rows[std::size_t(y)][at + 1] = png_byte(samples[s]);
                } else {
                    rows[std::size_t(y)][at] = png_byte(samples[s]);
                }
            }
        }
    }
    // All rows at once; libpng runs the Adam7 passes itself when interlacing is set.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be read gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    // Creates the file or replaces its content.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace vistrelle::test
