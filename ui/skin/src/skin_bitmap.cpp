/*
 * Holds three helpers for skinned windows. CSkinBitmap keeps a resource picture and draws parts of
 * it unscaled. CBitmapRegion turns a picture into a window mask made of its pixels that are not
 * the key colour. CSkinFrameRects stores the source rectangles of a frame's pieces by index.
 */
#include "kvo/skin/skin_bitmap.h"

#include "kvo/skin/skin_resources.h"

#include <QPainter>
#include <QWidget>

#include <utility>
#include <vector>

CSkinBitmap::CSkinBitmap() = default;
CSkinBitmap::~CSkinBitmap() = default;

int CSkinBitmap::LoadFromResource(int resourceId)
{
    QImage picture = kvo::skin::loadBitmapResource(resourceId);
    if (picture.isNull())
        return 0;
    bitmap_ = std::move(picture);
    width_ = bitmap_.width();
    height_ = bitmap_.height();
    return 1;
}

// A cx or cy of 0 means the picture's full width or height, and a source of -1 means 0, so Draw(p,
// x, y, 0, 0, -1, -1) draws the whole picture at (x, y).
int CSkinBitmap::Draw(QPainter& painter, int x, int y, int cx, int cy, int sourceX, int sourceY) const
{
    if (bitmap_.isNull() || !painter.isActive())
        return 0;
    const QRect source(sourceX == -1 ? 0 : sourceX, sourceY == -1 ? 0 : sourceY,
                       cx == 0 ? width_ : cx, cy == 0 ? height_ : cy);
    painter.drawImage(QPoint(x, y), bitmap_, source);
    return 1;
}

CBitmapRegion::~CBitmapRegion() = default;

QRegion CBitmapRegion::BitmapToRegion(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
    // Rows with the same runs as the row above extend its band, which gives the region in the
    // banded form QRegion keeps, so it can be set in one go however many runs there are.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> bandRuns;
    std::size_t bandStart = 0;
    // Each row is split into runs of non-key pixels, stored as [start, end) pairs. For example,
    // key, two plain pixels, key gives (1, 3).
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        runs.clear();
        for (int x = 0; x < pixels.width();) {
            while (x < pixels.width() && kvo::skin::isKeyColour(row[x]))
                ++x;
            const int start = x;
            while (x < pixels.width() && !kvo::skin::isKeyColour(row[x]))
                ++x;
            if (x > start)
                runs.emplace_back(start, x);
        }
        // A row with the same runs as the band's first row stretches that band's rectangles down.
        // A row with no runs ends the band, so a later row never joins a band across a gap.
        if (!runs.empty() && runs == bandRuns) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        bandStart = rects.size();
        bandRuns = runs;
        for (const auto& [left, right] : runs)
            rects.emplace_back(QPoint(left, y), QPoint(right - 1, y));
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

bool CBitmapRegion::ApplyBitmapRegion(QWidget* widget, const QImage& bitmap)
{
    if (!widget || bitmap.isNull())
        return false;
    ApplyRegion(widget, BitmapToRegion(bitmap));
    return true;
}

void CBitmapRegion::ApplyRegion(QWidget* widget, const QRegion& region)
{
    if (!widget)
        return;
    // An empty mask would mean "no mask" to Qt; a window whose picture is all key shows nothing.
    widget->setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

CSkinFrameRects::CSkinFrameRects() = default;
CSkinFrameRects::~CSkinFrameRects() = default;

void CSkinFrameRects::SetFrameRect(int index, int left, int top, int right, int bottom)
{
    if (index < 0 || index >= PieceCount)
        return;
    // Right and bottom are exclusive: (0, 0, 10, 4) gives a 10x4 rectangle. Out-of-range indexes
    // are ignored here, and FrameRect returns an empty rectangle for them.
    rects_[static_cast<std::size_t>(index)] = QRect(left, top, right - left, bottom - top);
}

QRect CSkinFrameRects::FrameRect(int index) const
{
    if (index < 0 || index >= PieceCount)
        return {};
    return rects_[static_cast<std::size_t>(index)];
}
