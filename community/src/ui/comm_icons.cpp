#include "comm_icons.h"

#include "comm_pictures.h"
#include "kvo/skin/skin_resources.h"

#include <QImage>
#include <QPixmapCache>

namespace kvo::comm {
namespace {

// Rows are painted often; the icons are cut once and kept in Qt's pixmap cache, which lives as
// long as the application.
QPixmap iconOf(int stripId, int iconWidth, int index)
{
    const QString key = QStringLiteral("kvo-comm-icon-%1-%2").arg(stripId).arg(index);
    QPixmap icon;
    if (QPixmapCache::find(key, &icon))
        return icon;
    const QImage strip = skin::loadBitmapResource(stripId);
    if (strip.isNull() || index < 0 || (index + 1) * iconWidth > strip.width())
        return {};
    icon = skin::keyedPixmap(strip.copy(index * iconWidth, 0, iconWidth, strip.height()));
    QPixmapCache::insert(key, icon);
    return icon;
}

} // namespace

QPixmap userStatusIcon(int index) { return iconOf(comm_pictures::kUserStatusIcons, kUserStatusIconWidth, index); }

QPixmap roomIcon(int index) { return iconOf(comm_pictures::kRoomIcons, kRoomIconWidth, index); }

} // namespace kvo::comm
