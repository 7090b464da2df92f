// Drawing of the level graph and bar: each draws into an off-screen picture of its rectangle's
// size (made on the first paint) and copies it to the target in one step, so a repaint never
// flickers.
#include "kvo/level_graph.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>

struct LevelPaintCache {
    QImage picture;
};

namespace {

QColor colorOf(LevelColor c)
{
    // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; any higher bits are
    // dropped.
    return QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
}

QPen solidPen(LevelColor c, int width)
{
    QPen pen(colorOf(c));
    // A width of zero or less becomes one pixel, so the line is still drawn.
    pen.setWidth(width > 0 ? width : 1);
    // Flat caps end each line at its endpoints instead of reaching half a pen width past them.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The cache's picture at the rectangle's size, filled with the background; null when the
// rectangle is empty.
QImage* canvas(std::unique_ptr<LevelPaintCache>& cache, const LevelRect& rect, LevelColor background)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return nullptr;
    if (!cache)
        cache = std::make_unique<LevelPaintCache>();
    // The picture is only reallocated when the rectangle's size changes; RGB32 carries no alpha.
    if (cache->picture.size() != QSize(rect.width(), rect.height()))
        cache->picture = QImage(rect.width(), rect.height(), QImage::Format_RGB32);
    // Filled on every paint, so the previous frame's lines do not remain.
    cache->picture.fill(colorOf(background));
    return &cache->picture;
}

} // namespace

// Defaulted here, where LevelPaintCache is a complete type, so the unique_ptr can delete it.
CLevelGraph::CLevelGraph() = default;
CLevelGraph::~CLevelGraph() = default;

void CLevelGraph::Paint(QPainter& target)
{
    QImage* picture = canvas(cache_, rect_, background_);
    if (!picture)
        return;
    {
        // The inner scope ends this painter before the picture is copied to the target.
        QPainter p(picture);
        const int w = rect_.width(), h = rect_.height();
        p.setPen(solidPen(grid_, gridWidth_));
        // Order matters: the threshold is drawn over the grid and the sample line over both.
        for (int x : gridColumns())
            p.drawLine(x, 0, x, h);
        for (int y : gridRows())
            p.drawLine(0, y, w, y);
        p.setPen(solidPen(threshold_, lineWidth_));
        p.drawLine(0, thresholdY_, w, thresholdY_);
        const std::vector<LevelPoint> points = samplePoints();
        p.setPen(solidPen(line_, lineWidth_));
        // Consecutive points are joined, so a single sample draws no line.
        for (std::size_t i = 1; i < points.size(); ++i)
            p.drawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
    // Picture coordinates start at 0 and are placed at the rectangle's top-left.
    target.drawImage(rect_.left, rect_.top, *picture);
}

CLevelBar::CLevelBar() = default;
CLevelBar::~CLevelBar() = default;

void CLevelBar::Paint(QPainter& target)
{
    QImage* picture = canvas(cache_, rect_, background_);
    if (!picture)
        return;
    {
        QPainter p(picture);
        const int h = rect_.height();
        p.fillRect(0, 0, filledWidth(), h, colorOf(bar_));
        if (showMarker_) {
            p.setPen(solidPen(marker_, markerWidth_));
            p.drawLine(markerX_, 0, markerX_, h);
        }
    }
    target.drawImage(rect_.left, rect_.top, *picture);
    // The scale goes straight onto the target below the rectangle, outside the picture.
    if (!showScale_)
        return;
    // Saving and restoring keeps the font and pen from leaking into the caller's painter.
    target.save();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    target.setFont(font);
    target.setPen(solidPen(scale_, scaleWidth_));
    for (const Tick& tick : scaleTicks()) {
        target.drawLine(tick.x, rect_.bottom, tick.x, rect_.bottom + 5);
        // Each label box starts 7 pixels left of its tick and 9 below the rectangle; %3d pads it
        // to three characters.
        target.drawText(QRect(tick.x - 7, rect_.bottom + 9, 40, 14), Qt::AlignLeft | Qt::AlignTop,
                         QString::asprintf("%3d", tick.label));
    }
    target.restore();
}
