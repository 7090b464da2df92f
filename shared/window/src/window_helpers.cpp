/*
 * Small window helpers built on Qt: centring a window in its screen's work area, setting or
 * clearing its opacity, and drawing an image with one colour keyed out to transparency.
 */
#include "kvo/window_helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void CenterWindowOnScreen(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize client = window->size();
    // Uses the widget's size without its frame; a window larger than the area gets a position
    // before the area's origin.
    window->move(area.x() + (area.width() - client.width()) / 2, area.y() + (area.height() - client.height()) / 2);
}

void SetWindowTransparency(QWidget* window, unsigned percent)
{
    // Only the low byte counts. 150 gives 150 * 255 / 100 = 382, which is capped to 255, fully
    // opaque.
    percent &= 0xFF;
    if (!window || percent == 0)
        return;
    const unsigned alpha = std::min(255u, percent * 255 / 100);
    window->setWindowOpacity(alpha / 255.0);
}

void ClearWindowTransparency(QWidget* window)
{
    if (!window)
        return;
    window->setWindowOpacity(1.0);
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>())
        child->update();
}

void DrawMaskedBitmap(const QImage* bitmap, QPainter* painter, int x, int y, QRgb keyColour)
{
    if (!bitmap || bitmap->isNull() || !painter)
        return;
    QImage keyed = bitmap->convertToFormat(QImage::Format_ARGB32);
    // Alpha is ignored when comparing, and each matching pixel becomes 0, fully transparent.
    const QRgb key = keyColour & 0xFFFFFF;
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int column = 0; column < keyed.width(); ++column)
            if ((line[column] & 0xFFFFFF) == key)
                line[column] = 0;
    }
    painter->drawImage(x, y, keyed);
}
