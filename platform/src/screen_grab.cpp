/*
 * Captures a rectangle of the primary screen and scales it to width by height, ignoring the aspect
 * ratio. The pixels are written into out as 3-byte BGR pixels, bottom row first, with each row
 * padded to a multiple of four bytes. It returns false on an empty size or rectangle, when there
 * is no screen or capture, or when the scaled size comes out wrong.
 */
#include "kvo/screen_grab.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstring>

namespace kvo {

bool grabScreenArea(int x1, int y1, int x2, int y2, int width, int height, std::vector<uint8_t>& out)
{
    if (width <= 0 || height <= 0 || x2 <= x1 || y2 <= y1)
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPixmap grabbed = screen->grabWindow(0, x1, y1, x2 - x1, y2 - y1);
    if (grabbed.isNull())
        return false;
    const QImage image = grabbed.toImage()
                             .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGB888);
    if (image.width() != width || image.height() != height)
        return false;
    // Rounds the row length up to four bytes. For example, width 5 gives 15 bytes, and (15 + 3) &
    // ~3 is 16.
    const std::size_t stride = std::size_t(width * 3 + 3) & ~std::size_t(3);
    out.assign(stride * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image.constScanLine(y);
        // Rows are reversed: image row 0 lands in the last row of out.
        uint8_t* dst = out.data() + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            // Red and blue are swapped, turning RGB888 into BGR.
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
        }
    }
    return true;
}

} // namespace kvo
