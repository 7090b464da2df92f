/*
 * Tests CSkinDib, which reads, writes and paints BMP pictures, using both the test pictures loaded
 * by number and byte streams built by hand. bmpBytes lays out a 14-byte file header, a 40-byte
 * info header, a colour table and raw rows. readFrom feeds those bytes to Read through a read-only
 * QBuffer, optionally positioned past a prefix. The tests check depth, palette, row padding and
 * bottom-up row order, the unpacking of 4- and 16-bit pixels, and that damaged headers are refused
 * with the held picture discarded. They also check drawing of whole pieces, clipped sources and
 * nearest-pixel stretches onto the white targets that paintWith prepares.
 */
#include "kvo/skin/skin_dib.h"
#include "skin_test_support.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

using namespace skintest;

namespace {

// Both helpers overwrite bytes in place at offset at; b must already reach that far, because they
// never grow it.
void put16(QByteArray& b, int at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(QByteArray& b, int at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A BMP file built by hand: header, colour table, then the rows as given (bottom row first).
QByteArray bmpBytes(int width, int height, int bitCount, const QList<QRgb>& colours, const QByteArray& rows)
{
    // Rows start after the file header, the info header and four bytes per table entry: three
    // colours give 14 + 40 + 12 = 66.
    const int offBits = 14 + 40 + 4 * static_cast<int>(colours.size());
    QByteArray b(offBits, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // The file size at offset 2 counts the headers, the table and the rows.
    put32(b, 2, static_cast<uint32_t>(offBits + rows.size()));
    // Offset 10 tells the reader where the rows begin; two of the refusal cases damage this field.
    put32(b, 10, static_cast<uint32_t>(offBits));
    // The info header size at offset 14 is 40; the refusal cases rewrite it to 12 and 124.
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    // A positive height means rows are stored bottom first; the compression field at offset 30
    // stays zero.
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint16_t>(bitCount));
    // The count of table entries sits at offset 46, which is how the reader learns that a 4-bit
    // file has only three colours.
    put32(b, 46, static_cast<uint32_t>(colours.size()));
    for (int i = 0; i < colours.size(); ++i) {
        // Table entries are stored blue, green, red, with the fourth byte left zero.
        b[54 + 4 * i] = static_cast<char>(qBlue(colours[i]));
        b[54 + 4 * i + 1] = static_cast<char>(qGreen(colours[i]));
        b[54 + 4 * i + 2] = static_cast<char>(qRed(colours[i]));
    }
    // Rows go in exactly as given, so callers must pad each row to a multiple of four bytes
    // themselves.
    return b + rows;
}

// bytes is taken by value so the buffer has a local array to point at; skip places the stream
// inside it, and Read's result, 1 or 0, is returned unchanged.
int readFrom(CSkinDib& dib, QByteArray bytes, int skip = 0)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(skip);
    return dib.Read(buffer);
}

// The target is filled white first, so any pixel the drawing leaves alone reads as kWhite.
QImage paintWith(QSize size, const std::function<void(QPainter&)>& draw)
{
    QImage target(size, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    draw(painter);
    return target;
}

// rgbAt forces alpha to full, so an untouched white pixel compares equal to this value.
constexpr QRgb kWhite = 0xFFFFFFFF;

} // namespace

class DibTest : public SkinTest {};

TEST_F(DibTest, ResourcesKeepTheirDepthAndPalette)
{
    CSkinDib rgb;
    ASSERT_EQ(rgb.LoadFromResource(kTile), 1);
    EXPECT_EQ(rgb.GetBitCount(), 24);
    EXPECT_EQ(rgb.GetPalette(), nullptr);
    EXPECT_EQ(rgb.GetColorCount(), 0);
    // Each 24-bit row of the 100-pixel-wide tile takes 300 bytes, which is already a multiple of
    // four, so no padding is added.
    EXPECT_EQ(rgb.GetRowSize(), 300);

    CSkinDib indexed;
    ASSERT_EQ(indexed.LoadFromResource(kIndexed), 1);
    EXPECT_EQ(indexed.GetBitCount(), 8);
    ASSERT_NE(indexed.GetPalette(), nullptr);
    // The palette holds 256 entries even though the picture uses only three colours.
    EXPECT_EQ(indexed.GetPalette()->Size(), 256);
    EXPECT_EQ(indexed.GetPalette()->Entries()[1], qRgb(255, 0, 0));
    // Five pixels of one byte each are padded to eight.
    EXPECT_EQ(indexed.GetWidth(), 5);
    EXPECT_EQ(indexed.GetRowSize(), 8);
    // Bottom row first: the bottom row (y = 2) starts with index (0 + 2) % 3.
    EXPECT_EQ(indexed.GetBits()[0], 2);
    // Pixel (1, 0) has index (1 + 0) % 3 = 1, the second table entry.
    EXPECT_EQ(rgbAt(indexed.Image(), 1, 0), qRgb(255, 0, 0));

    EXPECT_EQ(rgb.LoadFromResource(99999), 0);
}

TEST_F(DibTest, WrittenFilesReadBackAndOpenElsewhere)
{
    QTemporaryDir dir;
    // One indexed picture and one frame-pieces picture each go through SaveFile and LoadFile.
    for (const int id : {kIndexed, kFramePieces}) {
        CSkinDib dib;
        ASSERT_EQ(dib.LoadFromResource(id), 1);
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(id));
        ASSERT_EQ(dib.SaveFile(path), 1);

        CSkinDib back;
        ASSERT_EQ(back.LoadFile(path), 1) << id;
        EXPECT_EQ(back.GetBitCount(), dib.GetBitCount());
        // Both sides are converted to RGB32, so only the colours must match, not the storage
        // format.
        EXPECT_EQ(back.Image().convertToFormat(QImage::Format_RGB32), dib.Image().convertToFormat(QImage::Format_RGB32));
        // Opening the file with QImage shows that another BMP reader accepts what SaveFile wrote.
        const QImage elsewhere(path);
        EXPECT_EQ(elsewhere.convertToFormat(QImage::Format_RGB32), dib.Image().convertToFormat(QImage::Format_RGB32)) << id;
    }
    CSkinDib empty;
    // With no picture held, saving fails with 0; loading a file that does not exist also gives 0.
    EXPECT_EQ(empty.SaveFile(dir.filePath(QStringLiteral("empty.bmp"))), 0);
    EXPECT_EQ(empty.LoadFile(dir.filePath(QStringLiteral("missing.bmp"))), 0);
}

TEST_F(DibTest, SmallDepthsAreUnpacked)
{
    // 4 bits: two pixels a byte, high nibble first; rows padded to four bytes.
    QByteArray four = bmpBytes(3, 1, 4, {qRgb(0, 0, 0), qRgb(10, 20, 30), qRgb(200, 100, 50)},
                               QByteArray("\x12\x00\x00\x00", 4));
    CSkinDib dib;
    ASSERT_EQ(readFrom(dib, four), 1);
    // The byte 0x12 holds pixel 0 in its high nibble (index 1) and pixel 1 in its low nibble
    // (index 2).
    EXPECT_EQ(rgbAt(dib.Image(), 0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(rgbAt(dib.Image(), 1, 0), qRgb(200, 100, 50));
    EXPECT_EQ(dib.GetColorCount(), 3);

    // 16 bits: five bits a channel.
    QByteArray sixteen = bmpBytes(1, 1, 16, {}, QByteArray("\x1f\x7c\x00\x00", 4)); // 0x7C1F: red and blue
    // The same dib is read again, so Read must replace the picture it already holds. 0x7C1F has
    // red bits 10 to 14 and blue bits 0 to 4 set and green zero; each five-bit 31 reads as 255.
    ASSERT_EQ(readFrom(dib, sixteen), 1);
    EXPECT_EQ(rgbAt(dib.Image(), 0, 0), qRgb(255, 0, 255));

    // The file may start anywhere in the stream; its offsets count from its own start.
    QByteArray prefixed = QByteArray(5, 'x') + bmpBytes(1, 2, 24, {}, QByteArray("\x01\x02\x03\x00\x04\x05\x06\x00", 8));
    // Rows here are three bytes padded to four; skipping the five 'x' bytes puts the stream on
    // 'B'.
    ASSERT_EQ(readFrom(dib, prefixed, 5), 1);
    // Bytes are stored blue, green, red, so the second row's 04 05 06 reads as rgb(6, 5, 4).
    EXPECT_EQ(rgbAt(dib.Image(), 0, 0), qRgb(6, 5, 4)) << "the top row is stored last";
    EXPECT_EQ(rgbAt(dib.Image(), 0, 1), qRgb(3, 2, 1));
}

TEST_F(DibTest, HeadersThatDoNotFitAreRefused)
{
    // Two 8-bit pixels pad to four bytes a row, so two rows need 8 bytes.
    const QByteArray good = bmpBytes(2, 2, 8, {qRgb(1, 2, 3), qRgb(4, 5, 6)}, QByteArray(8, '\x01'));
    {
        CSkinDib dib;
        ASSERT_EQ(readFrom(dib, good), 1);
    }
    // Each case damages one field at its offset or cuts the stream: wrong header sizes, zero
    // width, negative height, 30000 by 30000, two planes, depth 3, compression 1, 300 colours for
    // 8 bits, rows starting inside the header or past the end, and truncation.
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"not BM", [](QByteArray& b) { b[1] = 'A'; }},
        {"OS/2 header", [](QByteArray& b) { put32(b, 14, 12); }},
        {"V5 header", [](QByteArray& b) { put32(b, 14, 124); }},
        {"no width", [](QByteArray& b) { put32(b, 18, 0); }},
        {"top-down rows", [](QByteArray& b) { put32(b, 22, static_cast<uint32_t>(-2)); }},
        {"huge", [](QByteArray& b) { put32(b, 18, 30000); put32(b, 22, 30000); }},
        {"two planes", [](QByteArray& b) { put16(b, 26, 2); }},
        {"three bits", [](QByteArray& b) { put16(b, 28, 3); }},
        {"run-length coded", [](QByteArray& b) { put32(b, 30, 1); }},
        {"more colours than bits", [](QByteArray& b) { put32(b, 46, 300); }},
        {"rows inside the header", [](QByteArray& b) { put32(b, 10, 20); }},
        {"rows past the end", [](QByteArray& b) { put32(b, 10, 4000); }},
        {"rows cut short", [](QByteArray& b) { b.chop(1); }},
        {"header cut short", [](QByteArray& b) { b.truncate(30); }},
        {"empty", [](QByteArray& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        CSkinDib dib;
        // The tile is loaded first, so a refusal must also discard the picture already held, not
        // merely leave it in place.
        ASSERT_EQ(dib.LoadFromResource(kTile), 1);
        EXPECT_EQ(readFrom(dib, bytes), 0) << c.name;
        EXPECT_TRUE(dib.IsEmpty()) << c.name;
        EXPECT_EQ(dib.GetBits(), nullptr) << c.name;
        // After a refusal, Draw returns 0 and paints nothing.
        EXPECT_TRUE(paintWith(QSize(4, 4), [&](QPainter& p) { EXPECT_EQ(dib.Draw(p, 0, 0), 0); }).pixel(0, 0) == kWhite);
    }
}

TEST_F(DibTest, IndexesPastTheColourTableShowBlack)
{
    CSkinDib dib;
    // The one pixel's index lies well past the single colour table entry.
    ASSERT_EQ(readFrom(dib, bmpBytes(1, 1, 8, {qRgb(9, 9, 9)}, QByteArray("\xC8\0\0\0", 4))), 1);
    EXPECT_EQ(rgbAt(dib.Image(), 0, 0), qRgb(0, 0, 0));
}

TEST_F(DibTest, DrawingCopiesPiecesAndStretches)
{
    CSkinDib frame;
    ASSERT_EQ(frame.LoadFromResource(kFramePieces), 1);
    const QRect right = kPanelFrameRects[3];

    // right is QRect(80, 33, 12, 151), so DrawAt returns its height of 151 and covers x 10 to 21
    // and y 20 to 170; the probes sit on its last pixel and just outside it.
    QImage target = paintWith(QSize(40, 200), [&](QPainter& p) { EXPECT_EQ(frame.DrawAt(p, 10, 20, right), right.height()); });
    EXPECT_EQ(rgbAt(target, 10, 20), kPieceColours[3]);
    EXPECT_EQ(rgbAt(target, 21, 170), kPieceColours[3]);
    EXPECT_EQ(rgbAt(target, 22, 20), kWhite);
    EXPECT_EQ(rgbAt(target, 10, 19), kWhite);

    // A destination shorter than the source takes the bottom of the source rectangle.
    const QRect source(0, 0, 12, 197); // left column: top-left, left, bottom-left pieces
    // A 20-row destination takes source rows 177 to 196. Destination row 0 is source row 177, in
    // the left piece (rows 33 to 183); row 7 is source row 184, where the bottom-left corner
    // starts.
    target = paintWith(QSize(40, 40), [&](QPainter& p) { EXPECT_EQ(frame.DrawRect(p, QRect(0, 0, 12, 20), source), 20); });
    EXPECT_EQ(rgbAt(target, 0, 0), kPieceColours[2]) << "rows 177 to 183 are the left edge";
    EXPECT_EQ(rgbAt(target, 0, 7), kPieceColours[6]) << "rows 184 on are the bottom-left corner";

    CSkinDib quarters;
    ASSERT_EQ(quarters.LoadFromResource(kQuarters), 1);
    // Each source pixel of the 2 by 2 picture becomes a 50 by 50 block, so (49, 49) still lies in
    // the top-left block.
    target = paintWith(QSize(100, 100), [&](QPainter& p) { quarters.DrawStretched(p, 0, 0, 100, 100); });
    EXPECT_EQ(rgbAt(target, 10, 10), kQuarterColours[0]);
    EXPECT_EQ(rgbAt(target, 90, 10), kQuarterColours[1]);
    EXPECT_EQ(rgbAt(target, 10, 90), kQuarterColours[2]);
    EXPECT_EQ(rgbAt(target, 90, 90), kQuarterColours[3]);
    EXPECT_EQ(rgbAt(target, 49, 49), kQuarterColours[0]) << "no smoothing between pixels";

    CSkinDib empty;
    target = paintWith(QSize(10, 10), [&](QPainter& p) {
        EXPECT_EQ(empty.Draw(p, 0, 0), 0);
        EXPECT_EQ(empty.DrawAt(p, 0, 0, QRect(0, 0, 5, 5)), 0);
    });
    // An empty dib returns 0 from both calls and leaves the target white.
    EXPECT_EQ(rgbAt(target, 0, 0), kWhite);
}
