/*
 * Finds skin assets in the Qt resource system under ":/kvo/<module>/" and loads bitmaps and
 * cursors from there. The module name is shared state: it is written and read only under
 * moduleMutex. A bitmap id maps to "<id>.png". A cursor id is tried first as a picture,
 * "cursor/<id>.png", whose optional HotSpot text gives the hot spot, and then as a text file,
 * "cursor/<id>.txt", naming a Qt::CursorShape. A missing resource prints a debug line and yields a
 * null image or an empty optional. keyedImage makes every pixel that passes isKeyColour fully
 * transparent, and keyedPixmap and picture cursors are built on it.
 */
#include "kvo/skin/skin_resources.h"

#include "kvo/debug.h"

#include <QFile>
#include <QImageReader>
#include <QMetaEnum>

#include <mutex>

namespace kvo::skin {
namespace {

// A function-local static is built on first use, so callers in other translation units never see
// an unconstructed mutex during static initialisation.
std::mutex& moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds the module name used as the resource folder. Read or write it only while holding
// moduleMutex(), as setResourceModule and resourceModule do.
QString& moduleName()
{
    static QString name;
    return name;
}

// Example: module "blue" and relative "12.png" give ":/kvo/blue/12.png". resourceModule() takes
// the lock, and std::mutex is not recursive, so never call this while moduleMutex() is held.
QString resourcePath(const QString& relative)
{
    return QStringLiteral(":/kvo/%1/%2").arg(resourceModule(), relative);
}

std::optional<QCursor> cursorFromShapeName(const QByteArray& text)
{
    const QMetaEnum shapes = QMetaEnum::fromType<Qt::CursorShape>();
    bool ok = false;
    // The text is trimmed so that a trailing newline in the .txt file still matches an enum key
    // such as "PointingHandCursor". An unknown key sets ok to false.
    const int shape = shapes.keyToValue(text.trimmed().constData(), &ok);
    // Values past Qt::LastCursor, such as BitmapCursor, need a pixmap and cannot be built from a
    // name alone, so they are refused.
    if (!ok || shape < 0 || shape > Qt::LastCursor)
        return std::nullopt;
    return QCursor(static_cast<Qt::CursorShape>(shape));
}

std::optional<QCursor> cursorFromPicture(const QString& path)
{
    QImageReader reader(path);
    // The hot spot comes from the picture's text metadata under the key "HotSpot". It stays empty
    // when the picture has none.
    const QString hotSpot = reader.text(QStringLiteral("HotSpot"));
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    const QStringList parts = hotSpot.split(u',');
    int x = 0;
    int y = 0;
    // Only text of the form "x,y" is used, and both parts are clamped into the picture. Example:
    // "40, 2" on a 32x32 picture gives (31, 2). Missing or malformed text leaves (0, 0), and a
    // part that is not a number reads as 0.
    if (parts.size() == 2) {
        x = qBound(0, parts[0].trimmed().toInt(), picture.width() - 1);
        y = qBound(0, parts[1].trimmed().toInt(), picture.height() - 1);
    }
    // Key-colour pixels become transparent, so they neither show nor take part in the cursor's
    // shape.
    return QCursor(keyedPixmap(picture), x, y);
}

} // namespace

void setResourceModule(const QString& module)
{
    // The lock pairs with resourceModule so that a reader never sees a half-assigned QString.
    std::lock_guard lock(moduleMutex());
    moduleName() = module;
}

QString resourceModule()
{
    std::lock_guard lock(moduleMutex());
    return moduleName();
}

QImage loadBitmapResource(int resourceId)
{
    // Example: id 12 in module "blue" reads ":/kvo/blue/12.png". A null image is still returned
    // after the log line, so callers must test isNull().
    const QString path = resourcePath(QStringLiteral("%1.png").arg(resourceId));
    QImage picture(path);
    if (picture.isNull())
        debugOutput("skin: no bitmap %d in module %s\n", resourceId, qPrintable(resourceModule()));
    return picture;
}

std::optional<QCursor> loadCursorResource(int resourceId)
{
    // A picture takes precedence over a shape name. If the .png exists but fails to decode, the
    // result is nullopt: the .txt is not tried and nothing is logged.
    const QString picture = resourcePath(QStringLiteral("cursor/%1.png").arg(resourceId));
    if (QFile::exists(picture))
        return cursorFromPicture(picture);
    QFile shape(resourcePath(QStringLiteral("cursor/%1.txt").arg(resourceId)));
    if (shape.open(QIODevice::ReadOnly))
        return cursorFromShapeName(shape.readAll());
    debugOutput("skin: no cursor %d in module %s\n", resourceId, qPrintable(resourceModule()));
    return std::nullopt;
}

QImage keyedImage(const QImage& picture)
{
    if (picture.isNull())
        return {};
    // Converting to ARGB32 gives one 32-bit QRgb with alpha per pixel, so the loop can write 0,
    // which is transparent. The conversion also works on a copy, leaving the caller's image
    // unchanged.
    QImage keyed = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        // The reinterpret is valid only because keyed is Format_ARGB32, where each scan line is an
        // array of QRgb.
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (isKeyColour(row[x]))
                row[x] = 0;
        }
    }
    return keyed;
}

QPixmap keyedPixmap(const QImage& picture)
{
    return QPixmap::fromImage(keyedImage(picture));
}

} // namespace kvo::skin
