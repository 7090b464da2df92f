/*
 * A Canvas paints into a premultiplied ARGB layer that starts transparent, with antialiasing on.
 * flatten ends the painter and hands the layer to flattenOnMatte. That function composites each
 * pixel over the matte and turns faintly covered pixels into the exact key colour. loadFonts
 * registers the DejaVu files, so it must run before uiFont's family name can resolve to them.
 */
#include "kvo/artwork/artwork.h"

#include <QFontDatabase>

namespace kvo::artwork {
namespace {

// Coverage below this is left as key: such faint edge pixels would only show as a fringe of
// the matte colour if the picture were ever drawn on something else.
constexpr int kCoverageThreshold = 32;

} // namespace

Canvas::Canvas(QSize size, QColor matte)
    : layer_(size, QImage::Format_ARGB32_Premultiplied)
    , matte_(matte)
{
    layer_.fill(Qt::transparent);
    painter_.begin(&layer_);
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
}

QImage Canvas::flatten()
{
    // Painting is ended first so that all drawing has landed in the layer before it is read; call
    // this once drawing is finished.
    if (painter_.isActive())
        painter_.end();
    return flattenOnMatte(layer_, matte_);
}

QImage flattenOnMatte(const QImage& layer, QColor matte)
{
    const QImage source = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(source.size(), QImage::Format_RGB32);
    const int mr = matte.red();
    const int mg = matte.green();
    const int mb = matte.blue();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            // Alpha 0 to 31 becomes key, and alpha 32 and above is kept as drawn.
            if (a < kCoverageThreshold) {
                row[x] = kKey;
                continue;
            }
            // The channels are premultiplied, so adding matte × (255 − a) / 255 composites over
            // the matte. For example, red 128 at a = 128 over matte red 31 gives 128 + 31 × 127 /
            // 255 = 143.
            const int r = qRed(in[x]) + mr * (255 - a) / 255;
            const int g = qGreen(in[x]) + mg * (255 - a) / 255;
            const int b = qBlue(in[x]) + mb * (255 - a) / 255;
            QRgb pixel = qRgb(qMin(r, 255), qMin(g, 255), qMin(b, 255));
            // A drawn pixel must never read as key.
            if (pixel == kKey)
                pixel = qRgb(0xFE, 0x00, 0xFF);
            row[x] = pixel;
        }
    }
    return out;
}

void loadFonts()
{
    static const char* const files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    };
    // The result of addApplicationFont is not checked, so a missing file is not reported here.
    for (const char* file : files)
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}

QFont uiFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace kvo::artwork
