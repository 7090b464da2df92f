/*
 * Converts between packed DIBs and QImage in both directions. dibToImage builds a 256-entry
 * palette from the colour table for pictures of 8 bits or fewer, and red, green and blue Field
 * extractors for 16- and 32-bit pixels. It then unpacks every row, top row first, into opaque
 * RGB32. imageToDib clears the output, then either copies an 8-bit indexed image with its palette
 * or converts to RGB32 and writes B, G, R bytes into a 24-bit DIB. Both directions address rows
 * through rowFromTop, so neither depends on the DIB's bottom-up storage.
 */
#include "dib_image.h"

#include "byte_order.h"

#include <algorithm>
#include <cstring>

namespace vistrelle {
namespace {

// One component of a bit-field pixel scaled to 8 bits.
struct Field {
    // Mask, the position of its lowest set bit, and the length of the run of set bits starting
    // there.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Example: mask 0x7C00 gives shift 10 and bits 5. A zero mask leaves bits at 0, so value()
    // returns 0 for that channel. The first loop ends because m has at least one set bit.
    explicit Field(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    // Channels wider than 8 bits keep their top 8 bits; for example, a 10-bit value 0x3FF shifted
    // right by 2 gives 0xFF. Narrower channels are scaled by 255/(2^bits-1) with rounding; for
    // example, a 5-bit 31 gives (7905+15)/31 = 255 and 16 gives 4095/31 = 132.
    uint32_t value(uint32_t pixel) const
    {
        if (!bits)
            return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return (v >> (bits - 8)) & 0xFF;
        return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
    }
};

} // namespace

QImage dibToImage(const CDib& dib)
{
    // Every table and row read below relies on the block being well formed.
    if (!dib.wellFormed())
        return {};
    const int w = dib.width(), h = dib.height(), bits = dib.bitCount();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Unset entries stay black, so an index past a short table, or past 256, draws black.
    QRgb table[256];
    std::fill(std::begin(table), std::end(table), qRgb(0, 0, 0));
    if (bits <= 8) {
        uint32_t n = std::min<uint32_t>(dib.tableEntries(), 256);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = dib.colorTable() + i * 4;
            // Table entries are stored as blue, green, red, reserved.
            table[i] = qRgb(e[2], e[1], e[0]);
        }
    }
    // With bit fields the three masks sit where the colour table would be. Otherwise 16-bit pixels
    // use 5-5-5 masks, and 24- and 32-bit pixels are read as plain bytes, so their default masks
    // are never used.
    bool fields = dib.compression() == kCompressionBitFields;
    Field red(fields ? getLe32(dib.colorTable()) : (bits == 16 ? 0x7C00 : 0xFF0000));
    Field green(fields ? getLe32(dib.colorTable() + 4) : (bits == 16 ? 0x03E0 : 0x00FF00));
    Field blue(fields ? getLe32(dib.colorTable() + 8) : (bits == 16 ? 0x001F : 0x0000FF));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = dib.rowFromTop(y);
        auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        switch (bits) {
        case 1:
            for (int x = 0; x < w; ++x)
                d[x] = table[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < w; ++x)
                d[x] = table[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                d[x] = table[s[x]];
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                uint32_t p = getLe16(s + x * 2);
                d[x] = qRgb(int(red.value(p)), int(green.value(p)), int(blue.value(p)));
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            break;
        case 32:
            if (!fields) {
                for (int x = 0; x < w; ++x, s += 4)
                    d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            } else {
                for (int x = 0; x < w; ++x) {
                    uint32_t p = getLe32(s + x * 4);
                    d[x] = qRgb(int(red.value(p)), int(green.value(p)), int(blue.value(p)));
                }
            }
            break;
        }
    }
    return image;
}

int imageToDib(const QImage& image, CDib& out)
{
    // Cleared first, so the output is empty after any failure.
    out = CDib();
    if (image.isNull())
        return kPictureNoMemory;
    const int w = image.width(), h = image.height();
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> colors = image.colorTable();
        std::vector<Rgb> table;
        for (QRgb c : colors)
            table.push_back(Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        // An 8-bit DIB with the image's own palette. Indexed8 rows hold one byte per pixel, so w
        // bytes are copied per row.
        int made = CreateDib(w, h, 8, int(table.size()), table.data(), out);
        if (made != kPictureOk)
            return made;
        for (int y = 0; y < h; ++y)
            std::memcpy(out.rowFromTop(y), image.constScanLine(y), std::size_t(w));
        return kPictureOk;
    }
    // Every other format goes through RGB32, so each pixel can be read as one QRgb.
    QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return kPictureNoMemory;
    int made = CreateDib(w, h, 24, 0, nullptr, out);
    if (made != kPictureOk)
        return made;
    for (int y = 0; y < h; ++y) {
        auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* d = out.rowFromTop(y);
        for (int x = 0; x < w; ++x, d += 3) {
            // Written in the same B, G, R order that dibToImage reads back.
            d[0] = uint8_t(qBlue(s[x]));
            d[1] = uint8_t(qGreen(s[x]));
            d[2] = uint8_t(qRed(s[x]));
        }
    }
    return kPictureOk;
}

} // namespace vistrelle
