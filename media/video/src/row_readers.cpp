/*
 * Turns a bitmap format into a RowReader, then converts its stored rows into rows of JPEG samples.
 * chooseRowReader picks a reader by bit depth and compression code, and picks palette formats also
 * by palette size and entry 1. It then sets the width, height, stride and the byte count the
 * pixels must cover. Once the caller binds pixels, read fills one sample row per JPEG row, turning
 * bottom-up formats right way up. direct hands back a stored row that needs no conversion.
 */
#include "row_readers.h"

#include "frame_palettes.h"
#include "video_frame.h"

namespace kvo::video {

namespace {

uint32_t paletteBlue(const BitmapFormat& format, int entry)
{
    // Only the low byte of the 32-bit palette entry is used.
    return format.palette[entry] & 0xFF;
}

std::optional<RowReader> paletteReader(const BitmapFormat& format)
{
    RowReader r;
    r.input = JpegInput::Grey;
    r.kind = ReaderKind::Index;
    switch (dibNumColors(format.header)) {
    case 16:
        return std::nullopt;
    case 64:
        r.pixelCode = kPixelPaletteC;
        if (paletteBlue(format, 1) == 4)
            r.kind = ReaderKind::InvertedIndex;
        return r;
    case 256:
        // The low byte of entry 1 picks one of three 256-colour readers; any other value refuses
        // the format.
        switch (paletteBlue(format, 1)) {
        case 204:
            r.pixelCode = kPixelColourFromPaletteA;
            r.kind = ReaderKind::PaletteAColour;
            r.input = JpegInput::Rgb;
            return r;
        case 251:
            r.pixelCode = kPixelPaletteC;
            return r;
        case 254:
            r.pixelCode = kPixelPaletteB;
            return r;
        default:
            return std::nullopt;
        }
    default:
        // Coded with pixel code 0, which receivers refuse.
        r.pixelCode = 0;
        return r;
    }
}

std::optional<RowReader> sixteenBitReader(uint32_t compression)
{
    RowReader r;
    // Packed 16-bit formats are coded as colour pixels; only plain RGB is read as RGB, and the YUV
    // layouts are read as YCbCr.
    r.pixelCode = kPixelColour;
    r.input = JpegInput::YCbCr;
    switch (compression) {
    case kCompressionRgb:
        r.kind = ReaderKind::Rgb555;
        r.input = JpegInput::Rgb;
        return r;
    case fourCc('U', 'Y', 'V', 'Y'):
        r.kind = ReaderKind::Uyvy;
        return r;
    case fourCc('Y', 'U', 'Y', '2'):
    case fourCc('V', 'Y', 'U', 'Y'):
        r.kind = ReaderKind::Yuy2;
        // YUY2 and VYUY are stored bottom row first and share the YUY2 reader; the ty2 codes are
        // top row first.
        r.lastRowFirst = true;
        return r;
    case fourCc('t', 'y', '2', 'n'):
    case fourCc('t', 'y', '2', 'c'):
        r.kind = ReaderKind::Yuy2;
        return r;
    default:
        return std::nullopt;
    }
}

std::optional<RowReader> twelveBitReader(uint32_t compression)
{
    RowReader r;
    r.pixelCode = kPixelColour;
    r.input = JpegInput::YCbCr;
    switch (compression) {
    case fourCc('Y', 'V', '1', '2'):
        // YV12, IYUV and I420 are read bottom row first; ty0n is top row first.
        r.kind = ReaderKind::Yv12;
        r.lastRowFirst = true;
        return r;
    case fourCc('I', 'Y', 'U', 'V'):
    case fourCc('I', '4', '2', '0'):
        r.kind = ReaderKind::I420;
        r.lastRowFirst = true;
        return r;
    case fourCc('t', 'y', '0', 'n'):
        r.kind = ReaderKind::I420;
        return r;
    default:
        return std::nullopt;
    }
}

// Example: 31 gives 254, 16 gives 131, 1 gives 8, and 0 gives 0.
inline uint8_t from5Bits(unsigned field)
{
    // The fields are widened by 8.2, truncated, as every sender does.
    return uint8_t(field * 82 / 10);
}

} // namespace

std::optional<RowReader> chooseRowReader(const BitmapFormat& format)
{
    const BitmapInfoHeader& h = format.header;
    std::optional<RowReader> r;
    // Palettes apply only to uncompressed bitmaps of up to 8 bits, and 24 bits only when
    // uncompressed. 16 and 12 bits go by their compression code, and every other depth is refused.
    if (h.bitCount <= 8 && h.compression == kCompressionRgb) {
        r = paletteReader(format);
    } else if (h.bitCount == 24 && h.compression == kCompressionRgb) {
        r = RowReader{};
        r->kind = ReaderKind::Bgr24;
        r->pixelCode = kPixelColour;
        r->input = JpegInput::Rgb;
    } else if (h.bitCount == 16) {
        r = sixteenBitReader(h.compression);
    } else if (h.bitCount == 12) {
        r = twelveBitReader(h.compression);
    }
    if (!r)
        return std::nullopt;
    r->width = h.width;
    r->height = h.height;
    const std::size_t w = std::size_t(h.width);
    const std::size_t rows = std::size_t(h.height);
    switch (r->kind) {
    case ReaderKind::Index:
    case ReaderKind::InvertedIndex:
    case ReaderKind::PaletteAColour:
        // Every palette kind reads one byte per pixel, with rows padded by dibStride.
        r->stride = dibStride(h.width, 8);
        r->needed = r->stride * rows;
        break;
    case ReaderKind::Bgr24:
        r->stride = dibStride(h.width, 24);
        r->needed = r->stride * rows;
        break;
    case ReaderKind::Rgb555:
        r->stride = dibStride(h.width, 16);
        r->needed = r->stride * rows;
        break;
    case ReaderKind::Uyvy:
    case ReaderKind::Yuy2:
        // Packed YUV rows take two bytes per pixel with no padding, so a width of 640 gives 1280.
        r->stride = w * 2;
        r->needed = r->stride * rows;
        break;
    case ReaderKind::Yv12:
    case ReaderKind::I420:
        // Example: 5 x 3 gives a stride of 5 and 15 + 2 x (3 x 2) = 27 bytes.
        r->stride = w;
        // Chroma planes of odd sizes round up, so that every row and column has its sample.
        r->needed = w * rows + 2 * (((w + 1) / 2) * ((rows + 1) / 2));
        break;
    }
    return r;
}

const uint8_t* RowReader::direct(int jpegRow) const
{
    // Only these kinds store their samples exactly as read would write them; the others need a
    // conversion.
    if (kind != ReaderKind::Bgr24 && kind != ReaderKind::Index)
        return nullptr;
    // With the last row first, JPEG row 0 of a 480-row picture is stored row 479.
    const int r = lastRowFirst ? height - 1 - jpegRow : jpegRow;
    return pixels + std::size_t(r) * stride;
}

void RowReader::read(int jpegRow, uint8_t* out) const
{
    const int r = lastRowFirst ? height - 1 - jpegRow : jpegRow;
    const uint8_t* row = pixels + std::size_t(r) * stride;
    const int w = width;
    switch (kind) {
    case ReaderKind::Index:
        for (int x = 0; x < w; ++x)
            out[x] = row[x];
        return;
    case ReaderKind::InvertedIndex:
        // Example: index 0 gives 63, and index 63 gives 0.
        for (int x = 0; x < w; ++x)
            out[x] = uint8_t(63 - row[x]);
        return;
    case ReaderKind::PaletteAColour: {
        const auto palette = paletteA();
        for (int x = 0; x < w; ++x) {
            // The entry's low byte becomes component 0 and the next two bytes components 1 and 2;
            // its top byte is dropped.
            const uint32_t c = palette[row[x]];
            out[3 * x] = uint8_t(c);
            out[3 * x + 1] = uint8_t(c >> 8);
            out[3 * x + 2] = uint8_t(c >> 16);
        }
        return;
    }
    case ReaderKind::Bgr24:
        for (int i = 0; i < 3 * w; ++i)
            out[i] = row[i];
        return;
    case ReaderKind::Rgb555:
        for (int x = 0; x < w; ++x) {
            // The two bytes form a little-endian value. Bits 0-4 go to component 0, bits 5-9 to 1
            // and bits 10-14 to 2; bit 15 is ignored.
            const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
            out[3 * x] = from5Bits(v & 0x1F);
            out[3 * x + 1] = from5Bits((v >> 5) & 0x1F);
            out[3 * x + 2] = from5Bits((v >> 10) & 0x1F);
        }
        return;
    case ReaderKind::Uyvy:
        // Each four bytes carry two pixels that share one U and one V, and both pixels are written
        // as Y, V, U.
        for (int x = 0; x + 1 < w; x += 2) {
            const uint8_t* p = row + 2 * x;
            const uint8_t u = p[0], y0 = p[1], v = p[2], y1 = p[3];
            uint8_t* o = out + 3 * x;
            o[0] = y0, o[1] = v, o[2] = u;
            o[3] = y1, o[4] = v, o[5] = u;
        }
        return;
    case ReaderKind::Yuy2:
        for (int x = 0; x + 1 < w; x += 2) {
            const uint8_t* p = row + 2 * x;
            const uint8_t y0 = p[0], u = p[1], y1 = p[2], v = p[3];
            uint8_t* o = out + 3 * x;
            o[0] = y0, o[1] = v, o[2] = u;
            o[3] = y1, o[4] = v, o[5] = u;
        }
        return;
    case ReaderKind::Yv12:
    case ReaderKind::I420: {
        // The chroma planes hold one sample per 2 x 2 block, so row r takes chroma row r / 2 and
        // column x / 2. Example: 5 x 3 gives cw 3, planeY 15 and planeC 6, and row 2's chroma
        // starts 18 bytes in.
        const std::size_t cw = (std::size_t(w) + 1) / 2;
        const std::size_t planeY = std::size_t(w) * std::size_t(height);
        const std::size_t planeC = cw * ((std::size_t(height) + 1) / 2);
        const uint8_t* first = pixels + planeY + cw * std::size_t(r / 2);
        const uint8_t* second = first + planeC;
        // YV12 stores the V plane before the U plane; I420 stores U first.
        const uint8_t* vPlane = kind == ReaderKind::Yv12 ? first : second;
        const uint8_t* uPlane = kind == ReaderKind::Yv12 ? second : first;
        for (int x = 0; x < w; ++x) {
            const std::size_t c = std::size_t(x) / 2;
            out[3 * x] = row[x];
            out[3 * x + 1] = vPlane[c];
            out[3 * x + 2] = uPlane[c];
        }
        return;
    }
    }
}

} // namespace kvo::video
