#pragma once
// Picture files as a peer may send them, made in memory: PNGs put together chunk by chunk with
// zlib (text chunks as many and as large as wanted, interlaced or not), JPEGs with comments and
// application segments, GIFs with comments and a transparent colour. Header-only: the chat's
// tests and its picture benchmark share it.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

namespace kvo::text::test {

inline QByteArray bigEndian32(uint32_t v)
{
    return QByteArray{} + char(v >> 24) + char(v >> 16) + char(v >> 8) + char(v);
}

inline QByteArray deflated(const QByteArray& bytes)
{
    uLongf length = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(length), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.constData()),
              uLong(bytes.size()), 9);
    out.resize(qsizetype(length));
    return out;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return bigEndian32(uint32_t(data.size())) + typed + bigEndian32(uint32_t(crc));
}

// Text chunks of each kind, the compressed ones holding text already deflated.
inline QByteArray pngText(const QByteArray& keyword, const QByteArray& text)
{
    return pngChunk("tEXt", keyword + '\0' + text);
}
inline QByteArray pngCompressedText(const QByteArray& keyword, const QByteArray& deflatedText)
{
    return pngChunk("zTXt", keyword + '\0' + '\0' + deflatedText);
}
inline QByteArray pngInternationalText(const QByteArray& keyword, const QByteArray& deflatedText)
{
    return pngChunk("iTXt", keyword + '\0' + '\1' + '\0' + "en" + '\0' + '\0' + deflatedText);
}

// The image as an 8-bit PNG: a palette (and its transparency) for an indexed image, red, green
// and blue otherwise; ancillary chunks go between the header and the image data.
inline QByteArray pngFile(const QImage& image, const std::vector<QByteArray>& ancillary = {}, bool interlaced = false)
{
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const int w = image.width(), h = image.height();
    QByteArray header = bigEndian32(uint32_t(w)) + bigEndian32(uint32_t(h));
    header += char(8);
    header += char(indexed ? 3 : 2);
    header += QByteArray(2, '\0');
    header += char(interlaced ? 1 : 0);
    QByteArray file("\x89PNG\r\n\x1A\n", 8);
    file += pngChunk("IHDR", header);
    if (indexed) {
        QByteArray palette, alpha;
        for (const QRgb c : image.colorTable()) {
            palette += char(qRed(c));
            palette += char(qGreen(c));
            palette += char(qBlue(c));
            alpha += char(qAlpha(c));
        }
        file += pngChunk("PLTE", palette);
        file += pngChunk("tRNS", alpha);
    }
    for (const QByteArray& chunk : ancillary)
        file += chunk;
    // Rows of each pass (one, or Adam7's seven), each after its filter byte (none).
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                : std::vector<Pass>{{0, 0, 1, 1}};
    QByteArray rows;
    for (const Pass& p : passes) {
        if (p.x0 >= w)
            continue;
        for (int y = p.y0; y < h; y += p.dy) {
            rows += '\0';
            for (int x = p.x0; x < w; x += p.dx) {
                if (indexed) {
                    rows += char(image.pixelIndex(x, y));
                } else {
                    const QRgb c = image.pixel(x, y);
                    rows += char(qRed(c));
                    rows += char(qGreen(c));
                    rows += char(qBlue(c));
                }
            }
        }
    }
    file += pngChunk("IDAT", deflated(rows));
    file += pngChunk("IEND", {});
    return file;
}

// What one text chunk inflates to at most by libpng's defaults (8 MB), deflated: about 8 KB.
inline const QByteArray& bigDeflatedText()
{
    static const QByteArray text = deflated(QByteArray(7'900'000, 'k'));
    return text;
}

// A 16 x 16 picture with as many compressed text chunks of 7.9 MB each (zTXt and iTXt in turn).
inline QByteArray pngWithBigText(int chunks)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    std::vector<QByteArray> text;
    for (int i = 0; i < chunks; ++i)
        text.push_back(i % 2 ? pngInternationalText("XML:com.adobe.xmp", bigDeflatedText())
                             : pngCompressedText("Comment", bigDeflatedText()));
    return pngFile(image, text);
}

// Such a PNG of about the given length.
inline QByteArray pngWithBigTextOfAbout(qsizetype bytes)
{
    const qsizetype chunk = bigDeflatedText().size() + 40;
    return pngWithBigText(int(std::max<qsizetype>(1, bytes / chunk)));
}

// Segments of a JPEG: the marker, the length, the payload (at most 65533 bytes).
inline QByteArray jpegSegment(uint8_t marker, const QByteArray& payload)
{
    const int length = int(payload.size()) + 2;
    return QByteArray{} + char(0xFF) + char(marker) + char(length >> 8) + char(length) + payload;
}

// The image as a JPEG, with the segments put right after its start.
inline QByteArray jpegFile(const QImage& image, bool progressive = false, const std::vector<QByteArray>& segments = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(95);
    writer.write(image);
    QByteArray inserted;
    for (const QByteArray& segment : segments)
        inserted += segment;
    return bytes.insert(2, inserted);
}

// A CMYK JPEG of one colour, its inks stored inverted as Adobe's programs write them;
// progressive in the library's own script (18 scans) or not.
inline QByteArray jpegCmykFile(int width, int height, std::array<uint8_t, 4> inverted, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 4);
    for (std::size_t x = 0; x < row.size(); ++x)
        row[x] = inverted[x % 4];
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(length));
    std::free(out);
    return bytes;
}

// Where each scan of a JPEG lies: its start-of-scan segment and the coded data after it, up to
// the next marker but a restart.
inline std::vector<std::pair<qsizetype, qsizetype>> jpegScans(const QByteArray& jpeg)
{
    const auto at = [&jpeg](qsizetype i) { return i < jpeg.size() ? uint8_t(jpeg[i]) : 0; };
    std::vector<std::pair<qsizetype, qsizetype>> scans;
    qsizetype i = 2;
    while (i + 1 < jpeg.size() && at(i) == 0xFF) {
        const uint8_t marker = at(i + 1);
        if (marker == 0xD9)
            break;
        const qsizetype start = i;
        i += 2 + (at(i + 2) << 8 | at(i + 3));
        if (marker != 0xDA)
            continue;
        while (i + 1 < jpeg.size() && !(at(i) == 0xFF && at(i + 1) != 0 && (at(i + 1) < 0xD0 || at(i + 1) > 0xD7)))
            ++i;
        scans.emplace_back(start, i - start);
    }
    return scans;
}

// The JPEG with its last scan repeated until it holds as many scans as asked: each repeat is
// read as one more pass over the image, as a file of endless scans makes a decoder do.
inline QByteArray jpegWithScans(const QByteArray& jpeg, int scans)
{
    const auto found = jpegScans(jpeg);
    const auto [start, length] = found.back();
    QByteArray file = jpeg.left(start + length);
    const QByteArray last = jpeg.mid(start, length);
    file.reserve(file.size() + last.size() * (scans - qsizetype(found.size())) + 2);
    for (auto n = qsizetype(found.size()); n < scans; ++n)
        file += last;
    return file + jpeg.mid(start + length);
}

// An indexed image as a GIF: comments first, then a graphic control naming the transparent
// index (none when negative), then the image, interlaced or not.
inline QByteArray gifFile(const QImage& indexed, const std::vector<QByteArray>& comments = {}, int transparent = -1,
                          bool interlaced = false)
{
    QByteArray bytes;
    const auto write = [](GifFileType* gif, const GifByteType* data, int length) {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write, &error);
    std::vector<GifColorType> colours(256);
    const QList<QRgb> table = indexed.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i)
        colours[std::size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                               GifByteType(qBlue(table[i]))};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map);
    for (const QByteArray& comment : comments) {
        // Sub-blocks of 255 bytes at most.
        EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE);
        for (qsizetype at = 0; at < comment.size(); at += 255)
            EGifPutExtensionBlock(gif, int(std::min<qsizetype>(255, comment.size() - at)), comment.constData() + at);
        EGifPutExtensionTrailer(gif);
    }
    if (transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = first; y < indexed.height(); y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < indexed.height(); ++y)
            order.push_back(y);
    }
    std::vector<GifPixelType> line(std::size_t(indexed.width()));
    for (const int y : order) {
        for (int x = 0; x < indexed.width(); ++x)
            line[std::size_t(x)] = GifPixelType(indexed.pixelIndex(x, y));
        EGifPutLine(gif, line.data(), indexed.width());
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// Pictures that do not compress: random colours, or random indices into a table of 256.
inline QImage noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return image;
}

inline QImage indexedNoise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(qRgb(i, 255 - i, (i * 7) & 0xFF));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random() & 0xFF);
    return image;
}

} // namespace kvo::text::test
