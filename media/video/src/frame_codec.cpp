// libjpeg's error path is a longjmp: the functions that call into libjpeg hold no object with
// a destructor between setjmp and the calls, so nothing is skipped when a frame is refused.
#include "frame_codec.h"

#include "frame_palettes.h"
#include "row_readers.h"
#include "video_frame.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace kvo::video {

namespace {

constexpr int kRowBatch = 16;

// A corrupt frame ends the coding of that frame, never the process.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void silentMessage(j_common_ptr) {}

void installErrorManager(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentMessage;
}

// The frame buffer after the header: filling it ends the coding instead of writing past it.
struct BoundedDestination {
    jpeg_destination_mgr pub;
    uint8_t* data;
    std::size_t capacity;
    std::size_t written;
};

void destinationInit(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<BoundedDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

boolean destinationFull(j_compress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<BoundedDestination*>(cinfo->dest);
    d->written = d->capacity - d->pub.free_in_buffer;
}

// The frame's JPEG bytes; running out of them is an error, not a made-up end of image.
void sourceInit(j_decompress_ptr) {}

boolean sourceEmpty(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}

void sourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    if (std::size_t(count) > cinfo->src->bytes_in_buffer)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= std::size_t(count);
}

void sourceTerm(j_decompress_ptr) {}

uint8_t sourceByte(int inputType)
{
    switch (inputType) {
    case kInputCamera:
        return kSourceCamera;
    case kInputScreenView:
        return kSourceScreenView;
    case kInputCharacter:
        return kSourceCharacter;
    default:
        return 0;
    }
}

// Runs the compression; false when libjpeg gave up (the buffer was full).
bool compress(const RowReader& reader, int quality, uint8_t* out, std::size_t capacity, uint8_t* row, std::size_t& length)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    BoundedDestination dest{};
    cinfo.err = &err.pub;
    installErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = destinationInit;
    dest.pub.empty_output_buffer = destinationFull;
    dest.pub.term_destination = destinationTerm;
    dest.data = out;
    dest.capacity = capacity;
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(reader.width);
    cinfo.image_height = JDIMENSION(reader.height);
    cinfo.input_components = reader.components();
    cinfo.in_color_space = reader.input == JpegInput::Grey ? JCS_GRAYSCALE
                           : reader.input == JpegInput::Rgb ? JCS_RGB
                                                            : JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Rows go over in batches; those whose bytes are already samples are not copied.
    const std::size_t rowBytes = std::size_t(reader.width) * std::size_t(reader.components());
    JSAMPROW rows[kRowBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int count = std::min(kRowBatch, reader.height - first);
        for (int i = 0; i < count; ++i) {
            if (const uint8_t* direct = reader.direct(first + i)) {
                rows[i] = const_cast<JSAMPROW>(direct);
            } else {
                rows[i] = row + std::size_t(i) * rowBytes;
                reader.read(first + i, rows[i]);
            }
        }
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
    length = dest.written;
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct DecodeTarget {
    PackedBitmap* picture;
    uint8_t pixelCode;
    int expectedComponents;
    int width;
    int height;
    uint8_t* scratch; // one row of samples for the 4-bit code
};

// The source of a decompression: the whole picture, already in memory.
void readFromMemory(jpeg_decompress_struct& cinfo, jpeg_source_mgr& src, const uint8_t* data, std::size_t size)
{
    src.init_source = sourceInit;
    src.fill_input_buffer = sourceEmpty;
    src.skip_input_data = sourceSkip;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = sourceTerm;
    src.next_input_byte = data;
    src.bytes_in_buffer = size;
    cinfo.src = &src;
}

// A picture is decoded only when its header is what the frame's own header announced.
DecodeStatus checkHeader(const jpeg_decompress_struct& cinfo, int width, int height, int components)
{
    if (cinfo.progressive_mode)
        return DecodeStatus::Progressive;
    if (int(cinfo.image_width) != width || int(cinfo.image_height) != height)
        return DecodeStatus::SizeMismatch;
    if (cinfo.num_components != components)
        return DecodeStatus::ComponentMismatch;
    return DecodeStatus::Ok;
}

DecodeStatus decompress(const uint8_t* data, std::size_t size, const DecodeTarget& t)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr src{};
    cinfo.err = &err.pub;
    installErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::BadJpeg;
    }
    jpeg_create_decompress(&cinfo);
    readFromMemory(cinfo, src, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (const DecodeStatus refused = checkHeader(cinfo, t.width, t.height, t.expectedComponents);
        refused != DecodeStatus::Ok) {
        jpeg_destroy_decompress(&cinfo);
        return refused;
    }
    cinfo.out_color_space = t.expectedComponents == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    PackedBitmap& pic = *t.picture;
    const int paletteMax = int(pic.palette().size()) - 1;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int r = int(cinfo.output_scanline);
        uint8_t* dst = pic.row(r);
        JSAMPROW rows[1] = {pic.bitCount() == 4 ? t.scratch : dst};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (pic.bitCount() == 4) {
            // Two samples per byte, the left pixel in the high half.
            for (int x = 0; x < t.width; ++x) {
                const int v = t.scratch[x] > paletteMax ? paletteMax : t.scratch[x];
                if (x % 2 == 0)
                    dst[x / 2] = uint8_t(v << 4);
                else
                    dst[x / 2] = uint8_t(dst[x / 2] | v);
            }
        } else if (pic.bitCount() == 8 && paletteMax < 255) {
            for (int x = 0; x < t.width; ++x)
                if (dst[x] > paletteMax)
                    dst[x] = uint8_t(paletteMax);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DecodeStatus::Ok;
}

} // namespace

int encodeVideoFrame(const BitmapFormat& format, std::span<const uint8_t> pixels, const CaptureSize& captureSize,
                     int inputType, int quality, std::span<uint8_t> frame)
{
    const BitmapInfoHeader& h = format.header;
    if (h.compression == kCompressionRle8 || h.compression == kCompressionRle4)
        return 0;
    if (h.width != captureSize.width || h.height != captureSize.height)
        return 0;
    if (h.width <= 0 || h.height <= 0 || h.width > 0xFFFF || h.height > 0xFFFF)
        return 0;
    if (h.width > 320 && h.height > 240)
        return 0;
    const uint8_t source = sourceByte(inputType);
    if (!source || frame.size() <= std::size_t(kFrameHeaderBytes))
        return 0;
    std::optional<RowReader> reader = chooseRowReader(format);
    if (!reader || reader->needed > pixels.size())
        return 0;
    reader->pixels = pixels.data();
    if (quality < 1 || quality > 85)
        quality = kDefaultQuality;

    VideoFrameHeader header{reader->pixelCode, source, uint16_t(h.width), uint16_t(h.height)};
    writeFrameHeader(frame.first<kFrameHeaderBytes>(), header);
    std::vector<uint8_t> row(std::size_t(h.width) * 3 * kRowBatch, 0);
    std::size_t length = 0;
    if (!compress(*reader, quality, frame.data() + kFrameHeaderBytes, frame.size() - kFrameHeaderBytes, row.data(), length))
        return 0;
    return int(length) + kFrameHeaderBytes;
}

namespace {

// What a frame's header says about the picture inside, once checked.
struct FrameKind {
    VideoFrameHeader header;
    int bitCount = 0;
    int components = 0;
};

DecodeStatus checkFrame(std::span<const uint8_t> frame, FrameKind& kind)
{
    VideoFrameHeader& header = kind.header;
    if (frame.size() <= 5 || !readFrameHeader(frame, header))
        return DecodeStatus::TooShort;
    if (header.source != kSourceCamera && header.source != kSourceScreenView && header.source != kSourceCharacter)
        return DecodeStatus::BadSource;
    const int w = header.width, h = header.height;
    if (header.source != kSourceScreenView && !IsSupportedFrameSize(w, h))
        return DecodeStatus::BadSize;
    if ((w > 320 && h > 240) || w == 0 || h == 0 || long(w) * h > kMaxDecodedPixels)
        return DecodeStatus::BadSize;
    switch (header.pixelCode) {
    case kPixelColourFromPaletteA:
    case kPixelColour:
        kind.bitCount = 24, kind.components = 3;
        break;
    case kPixelPaletteB:
    case kPixelPaletteC:
    case kPixelPaletteE:
        kind.bitCount = 8, kind.components = 1;
        break;
    case kPixelPaletteD:
        kind.bitCount = 4, kind.components = 1;
        break;
    default:
        return DecodeStatus::BadPixelCode;
    }
    return DecodeStatus::Ok;
}

// The eighths libjpeg-turbo scales by with its fast inverse transforms.
constexpr int kScaleEighths[] = {1, 2, 4, 8};

int scaleFor(int width, int height, int coverWidth, int coverHeight)
{
    if (coverWidth <= 0 || coverHeight <= 0)
        return 8;
    for (int eighths : kScaleEighths)
        if ((width * eighths + 7) / 8 >= coverWidth && (height * eighths + 7) / 8 >= coverHeight)
            return eighths;
    return 8;
}

DecodeStatus decompressToShow(const uint8_t* data, std::size_t size, const FrameKind& kind, int eighths,
                              ShownPixels& out, std::vector<uint8_t>& greys)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr src{};
    cinfo.err = &err.pub;
    installErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::BadJpeg;
    }
    jpeg_create_decompress(&cinfo);
    readFromMemory(cinfo, src, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (const DecodeStatus refused = checkHeader(cinfo, kind.header.width, kind.header.height, kind.components);
        refused != DecodeStatus::Ok) {
        jpeg_destroy_decompress(&cinfo);
        return refused;
    }
    // Colour frames come out as the display's own pixels: the wire's first component is blue,
    // so its component order read as RGBA is blue, green, red, opaque alpha in memory
    // (0xFFRRGGBB). Grey frames are looked up in their palette row by row.
    const bool colour = kind.components == 3;
    cinfo.out_color_space = colour ? JCS_EXT_RGBA : JCS_GRAYSCALE;
    cinfo.scale_num = unsigned(eighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * std::size_t(h));
    std::array<uint32_t, 256> colours{};
    int indexMax = 255;
    if (!colour) {
        const std::span<const uint32_t> palette = framePalette(kind.header.pixelCode);
        const int entries = kind.bitCount == 4 ? 16 : 256;
        for (int i = 0; i < entries && i < int(palette.size()); ++i)
            colours[std::size_t(i)] = 0xFF000000u | palette[std::size_t(i)];
        for (int i = int(palette.size()); i < entries; ++i)
            colours[std::size_t(i)] = 0xFF000000u;
        // As the bitmap decoding does: indexes past a short palette take its last colour.
        indexMax = kind.bitCount == 4 ? 15 : (!palette.empty() && palette.size() < 256 ? int(palette.size()) - 1 : 255);
        greys.resize(std::size_t(w));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // The wire's first row is the bottom of the picture.
        uint32_t* dst = out.pixels.data() + std::size_t(h - 1 - int(cinfo.output_scanline)) * std::size_t(w);
        JSAMPROW rows[1] = {colour ? reinterpret_cast<JSAMPROW>(dst) : greys.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!colour)
            for (int x = 0; x < w; ++x)
                dst[x] = colours[std::size_t(std::min<int>(greys[std::size_t(x)], indexMax))];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus decodeVideoFrame(std::span<const uint8_t> frame, PackedBitmap& picture)
{
    FrameKind kind;
    if (const DecodeStatus status = checkFrame(frame, kind); status != DecodeStatus::Ok)
        return status;
    const int w = kind.header.width, h = kind.header.height;
    const int bitCount = kind.bitCount, components = kind.components;
    picture.create(w, h, bitCount, false); // every row is written by the decoding
    const std::span<const uint32_t> palette = framePalette(kind.header.pixelCode);
    std::span<uint32_t> dst = picture.palette();
    for (std::size_t i = 0; i < dst.size(); ++i)
        dst[i] = i < palette.size() ? palette[i] : 0;
    if (bitCount == 8 && !palette.empty() && palette.size() < dst.size()) {
        // A 64-entry palette: the header says so, and the indexes are kept below it.
        picture.setPalette(palette);
    }
    std::vector<uint8_t> scratch(bitCount == 4 ? std::size_t(w) : 0);
    DecodeTarget target{&picture, kind.header.pixelCode, components, w, h, scratch.data()};
    return decompress(frame.data() + kFrameHeaderBytes, frame.size() - kFrameHeaderBytes, target);
}

DecodeStatus decodeVideoFrameToShow(std::span<const uint8_t> frame, int coverWidth, int coverHeight, ShownPixels& out,
                                    VideoFrameHeader* header)
{
    FrameKind kind;
    if (const DecodeStatus status = checkFrame(frame, kind); status != DecodeStatus::Ok)
        return status;
    if (header)
        *header = kind.header;
    const int eighths = scaleFor(kind.header.width, kind.header.height, coverWidth, coverHeight);
    std::vector<uint8_t> greys;
    return decompressToShow(frame.data() + kFrameHeaderBytes, frame.size() - kFrameHeaderBytes, kind, eighths, out,
                            greys);
}

} // namespace kvo::video
