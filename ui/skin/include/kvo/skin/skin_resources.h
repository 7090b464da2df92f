#pragma once
// Where a deliverable's own pictures and cursors are found, and the key colour of every skin.
//
// Each deliverable that links the skin kit embeds its pictures as Qt resources under
// ":/kvo/<module>/": bitmap <id> is "<id>.png", cursor <id> is "cursor/<id>.png" (hot spot in
// the PNG text key "HotSpot" as "x,y") or "cursor/<id>.txt" naming a standard Qt cursor shape
// ("PointingHandCursor"). The kit is linked statically into every deliverable, and each copy
// keeps its own module name, so a deliverable names its module once at start-up and its
// windows then find their pictures by number alone.
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <optional>

namespace kvo::skin {

// Magenta: the pixels of this exact colour are cut out of regions and drawn transparent.
constexpr QRgb kKeyColour = 0xFF00FF;

inline bool isKeyColour(QRgb pixel) { return (pixel & 0xFFFFFF) == kKeyColour; }

// Call before the deliverable's first window is made ("comm", "text", "app", ...).
void setResourceModule(const QString& module);
QString resourceModule();

// The bitmap resource of the current module, as stored (24-bit pictures come back as
// Format_RGB32, palette pictures as Format_Indexed8); a null image when there is none.
QImage loadBitmapResource(int resourceId);
// The cursor resource of the current module; nothing when it is missing or unreadable.
std::optional<QCursor> loadCursorResource(int resourceId);

// The picture with every key-colour pixel made fully transparent, ready to be drawn over
// whatever lies beneath.
QImage keyedImage(const QImage& picture);
QPixmap keyedPixmap(const QImage& picture);

} // namespace kvo::skin
