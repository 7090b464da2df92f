/*
 * Holds one picture either as a packed DIB or as a QImage screen picture, and prepares it for a
 * process-wide display description that a mutex guards. TakeDib, TakeDdb and Free each clear every
 * member first; refreshSize then takes the width and height from whichever form is held, the
 * screen picture first. Drawing goes through toImage, which converts a DIB once and caches the
 * result. DibToDdb reduces pictures to a palette on displays of 8 bits or fewer, using median cut
 * or the system colours. DibWriteTo writes a BMP file header followed by the DIB bytes.
 */
#include "bitmap_ex.h"

#include "byte_order.h"
#include "dib_image.h"
#include "palette_reduction.h"
#include "progress.h"

#include <QPainter>

#include <cstdio>
#include <mutex>

namespace vistrelle {
namespace {

// Every read and write of display goes through setDisplayInfo or displayInfo under this lock;
// displayInfo returns a copy.
std::mutex displayLock;
DisplayInfo display;

QList<QRgb> paletteOf(const std::vector<Rgb>& colors)
{
    QList<QRgb> list;
    list.reserve(qsizetype(colors.size()));
    for (const Rgb& c : colors)
        list.push_back(qRgb(c.red, c.green, c.blue));
    return list;
}

// Only DIBs of 8 bits or fewer carry a table. Its 4-byte entries are stored blue, green, red, so
// e[2] is red.
QList<QRgb> paletteOfDib(const CDib& dib)
{
    QList<QRgb> list;
    if (dib.bitCount() > 8)
        return list;
    for (uint32_t i = 0; i < dib.tableEntries(); ++i) {
        const uint8_t* e = dib.colorTable() + i * 4;
        list.push_back(qRgb(e[2], e[1], e[0]));
    }
    return list;
}

// Fills in the colour count of a DIB whose header leaves it 0, when the block holds the table.
void completeColorCount(CDib& dib)
{
    int bits = dib.bitCount();
    if (bits > 8 || dib.colorsUsed() != 0)
        return;
    // The natural count is 1 << bits: 2 for 1 bit, 256 for 8 bits.
    uint64_t natural = 1u << bits;
    // The size of the block with no colour table: the info header plus stride × height of pixel
    // rows.
    uint64_t pixels = kInfoHeaderSize + dibStride(uint32_t(dib.width()), bits) * uint64_t(dib.height());
    uint64_t size = dib.bytes().size();
    // The counts are set only when the block has room beyond the pixels for at most a full table.
    // In the 40-byte info header, offsets 32 and 36 hold the colours-used and colours-important
    // counts. For example, a 1-bit 8×2 picture has 40 + 4 × 2 = 48 bytes without a table; a
    // 56-byte block gets counts of 2.
    if (size > pixels && size <= pixels + natural * 4) {
        putLe32(dib.bytes().data() + 32, uint32_t(natural));
        putLe32(dib.bytes().data() + 36, uint32_t(natural));
    }
}

} // namespace

void setDisplayInfo(const DisplayInfo& info)
{
    std::lock_guard<std::mutex> lock(displayLock);
    display = info;
    // Depths above 8 are stored as 24, so the other code only needs to tell 24 from 8 or less.
    if (display.depth > 8)
        display.depth = 24;
}

DisplayInfo displayInfo()
{
    std::lock_guard<std::mutex> lock(displayLock);
    return display;
}

QRect fitWholeRect(const QRect& rect, int picW, int picH, int flags)
{
    const int rw = rect.width(), rh = rect.height();
    // With kDrawShrinkOnly, a destination at least as large as the picture turns stretching off.
    bool stretch = (flags & kDrawStretch) && !((flags & kDrawShrinkOnly) && rw >= picW && rh >= picH);
    // Without stretching, or with an empty picture, the picture keeps its own size; kDrawCentre
    // centres it only along the sides where it is smaller than the rect.
    if (!stretch || picW <= 0 || picH <= 0) {
        int x = rect.left(), y = rect.top();
        if (flags & kDrawCentre) {
            if (picW < rw)
                x += (rw - picW) / 2;
            if (picH < rh)
                y += (rh - picH) / 2;
        }
        return QRect(x, y, picW, picH);
    }
    int64_t w = rw, h = rh;
    // Compares rh/rw with picH/picW without dividing. For a rect of 800×600 and a picture of
    // 400×100, 240000 > 80000, so the width fills and h = (160000 + 400) / 800 = 200.
    if (int64_t(rh) * picW > int64_t(picH) * rw)
        h = (2 * int64_t(rw) * picH + picW) / (2 * int64_t(picW));
    else
        w = (2 * int64_t(rh) * picW + picH) / (2 * int64_t(picH));
    int x = rect.left(), y = rect.top();
    if (flags & kDrawCentre) {
        x += int((rw - w) / 2);
        y += int((rh - h) / 2);
    }
    return QRect(x, y, int(w), int(h));
}

void CBitmapEx::refreshSize()
{
    if (!ddb_.isNull()) {
        width_ = ddb_.width();
        height_ = ddb_.height();
    } else if (!dib_.empty()) {
        width_ = dib_.width();
        height_ = dib_.height();
    } else {
        width_ = height_ = 0;
    }
}

bool CBitmapEx::TakeDib(CDib dib)
{
    // Freeing first means a refused DIB leaves the object empty.
    Free();
    // The counts are completed before the check, so wellFormed sees the filled-in values.
    completeColorCount(dib);
    if (!dib.wellFormed())
        return false;
    dib_ = std::move(dib);
    if (displayInfo().paletteDevice)
        palette_ = paletteOfDib(dib_);
    refreshSize();
    return true;
}

void CBitmapEx::TakeDdb(QImage ddb, QList<QRgb> palette)
{
    Free();
    ddb_ = std::move(ddb);
    palette_ = std::move(palette);
    refreshSize();
}

void CBitmapEx::Free()
{
    ddb_ = QImage();
    palette_.clear();
    dib_ = CDib();
    // Dropping the cache keeps toImage from returning the previous picture's image.
    dibCache_ = QImage();
    refreshSize();
}

// Any out-pointer may be null, and that part is then dropped. Free always runs, so the object ends
// up empty.
int CBitmapEx::Detach(QImage* ddb, QList<QRgb>* palette, CDib* dib)
{
    int result = 0;
    if (!ddb_.isNull()) {
        if (ddb)
            *ddb = std::move(ddb_);
        if (palette)
            *palette = std::move(palette_);
        result = 1;
    } else if (!dib_.empty()) {
        if (dib)
            *dib = std::move(dib_);
        result = 2;
    }
    Free();
    return result;
}

QImage CBitmapEx::toImage() const
{
    if (hasDdb())
        return ddb_;
    // dibCache_ is mutable so that this const method can fill it; it is made once for each held
    // DIB.
    if (dibCache_.isNull() && !dib_.empty())
        dibCache_ = dibToImage(dib_);
    return dibCache_;
}

int CBitmapEx::Draw(QPainter& painter, const QRect& dst, const QRect& src, int flags) const
{
    const QImage image = toImage();
    if (image.isNull())
        return 0;
    bool stretch = (flags & kDrawStretch) &&
        !((flags & kDrawShrinkOnly) && dst.width() >= src.width() && dst.height() >= src.height());
    // Nearest-pixel scaling, as the screen's own colour-on-colour stretch does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (stretch)
        painter.drawImage(dst, image, src);
    else
        painter.drawImage(dst.topLeft(), image, QRect(src.topLeft(), dst.size()));
    return 1;
}

int CBitmapEx::DrawWhole(QPainter& painter, const QRect& rect, int flags) const
{
    if (isEmpty())
        return 0;
    QRect dst = fitWholeRect(rect, width_, height_, flags);
    // Stretch is asked for only when the fitted size differs from the picture's, so a picture that
    // fits at its own size is a plain copy.
    return Draw(painter, dst, QRect(0, 0, width_, height_), dst.size() == QSize(width_, height_) ? 0 : kDrawStretch);
}

int CBitmapEx::RealizePalette() const
{
    return displayInfo().paletteDevice ? int(palette_.size()) : 0;
}

int CBitmapEx::CreateBlank(int width, int height)
{
    // The 64-bit product keeps a large width × height from overflowing before the check against
    // maxPicturePixels.
    if (hasDdb() || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > maxPicturePixels())
        return 0;
    QImage blank(width, height, QImage::Format_RGB32);
    if (blank.isNull())
        return 0;
    blank.fill(Qt::white);
    TakeDdb(std::move(blank));
    return 1;
}

void CBitmapEx::SetPalette(const QList<QRgb>& palette) { palette_ = palette; }

int CBitmapEx::DibToDdb()
{
    if (dib_.empty())
        return -1;
    const DisplayInfo screen = displayInfo();
    const int bits = dib_.bitCount();
    QImage rgb = toImage();
    if (rgb.isNull())
        return -1;
    // Reduces 8- and 24-bit pictures on screens below 8 bits, and 24-bit pictures on 8-bit
    // screens; an 8-bit DIB on an 8-bit screen keeps its colours.
    bool reduce = (screen.depth < 8 && (bits == 8 || bits == 24)) || (screen.depth <= 8 && bits == 24);
    if (reduce) {
        // A view over the 32-bit image, 4 bytes per pixel.
        PixelView view{rgb.constBits(), rgb.width(), rgb.height(), std::ptrdiff_t(rgb.bytesPerLine()), 4};
        std::vector<Rgb> colors;
        // With 256 palette entries and 20 reserved colours, this builds 236 median-cut colours,
        // then appends the first 10 and the last 10 system colours.
        if (bits == 24 && screen.paletteDevice && screen.depth > 4) {
            const std::vector<Rgb>& reserved = systemColors(8);
            int reservedCount = std::min<int>(screen.reservedColors, int(reserved.size()));
            colors = buildMedianCutPalette(view, std::max(screen.paletteSize - reservedCount, 1));
            std::size_t half = std::size_t(reservedCount / 2);
            colors.insert(colors.end(), reserved.begin(), reserved.begin() + std::ptrdiff_t(half));
            colors.insert(colors.end(), reserved.end() - std::ptrdiff_t(reservedCount - half), reserved.end());
        } else {
            colors = systemColors(screen.depth);
        }
        // An Indexed8 image takes at most 256 table entries.
        if (colors.size() > 256)
            colors.resize(256);
        QImage indexed(rgb.width(), rgb.height(), QImage::Format_Indexed8);
        if (indexed.isNull())
            return -1;
        indexed.setColorTable(paletteOf(colors));
        mapToPalette(view, colors, indexed.bits(), std::ptrdiff_t(indexed.bytesPerLine()));
        // The palette is kept only for palette devices; TakeDdb frees the DIB.
        TakeDdb(std::move(indexed), screen.paletteDevice ? paletteOf(colors) : QList<QRgb>());
        return 0;
    }
    // No reduction: the RGB image becomes the screen picture, with the DIB's table as its palette
    // on palette devices.
    QList<QRgb> palette = screen.paletteDevice ? paletteOfDib(dib_) : QList<QRgb>();
    TakeDdb(std::move(rgb), std::move(palette));
    return 0;
}

int CBitmapEx::DdbToDib()
{
    if (ddb_.isNull())
        return -1;
    CDib dib;
    if (imageToDib(ddb_, dib) != kPictureOk)
        return -1;
    TakeDib(std::move(dib));
    return 0;
}

int DibWriteTo(std::FILE* f, const CBitmapEx& picture)
{
    if (picture.isEmpty())
        return 0;
    CDib converted;
    const CDib* dib = &picture.dib();
    // A screen picture is converted into a temporary DIB; otherwise the held DIB is written
    // directly.
    if (picture.hasDdb()) {
        if (imageToDib(picture.ddb(), converted) != kPictureOk)
            return -4;
        dib = &converted;
    }
    const std::vector<uint8_t>& bytes = dib->bytes();
    // The 14-byte BMP file header: "BM", then the file size at offset 2, and at offset 10 the
    // pixel offset, 14 plus the DIB's own offset to its bits.
    uint8_t header[14] = {'B', 'M'};
    putLe32(header + 2, uint32_t(bytes.size() + 14));
    putLe32(header + 10, uint32_t(14 + dib->bitsOffset()));
    int result = std::fwrite(header, 1, sizeof header, f) == sizeof header ? 0 : -3;
    progressBegin(bytes.size(), "", kProgressWrite);
    // Writes in 16 KiB pieces, reports progress after each, and stops at the first short write.
    for (std::size_t done = 0; result == 0 && done < bytes.size();) {
        std::size_t n = std::min<std::size_t>(16384, bytes.size() - done);
        if (std::fwrite(bytes.data() + done, 1, n, f) != n)
            result = -3;
        done += n;
        progressPosition(done);
    }
    // Progress is ended on failure as well as on success.
    progressEnd();
    return result;
}

int DibWrite(const std::string& path, const CBitmapEx& picture)
{
    if (picture.isEmpty())
        return 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    int result = DibWriteTo(f, picture);
    // A failed close counts as a write failure only when nothing failed before, so an earlier code
    // is kept.
    if (std::fclose(f) != 0 && result == 0)
        result = -3;
    return result;
}

} // namespace vistrelle
