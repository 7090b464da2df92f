/*
 * A dialog that can paint a skin bitmap behind its controls, tiled, stretched, centred or as a
 * frame of pieces taken from the bitmap by frameRects_. The bitmap is loaded from the module's
 * resources into a CSkinDib. SetBackground and ClearBackground record the mode, adjust the fill of
 * labels, check boxes, radio buttons and sliders, and repaint. Children added later are adjusted
 * when Qt polishes them. Without a loaded background the dialog paints as a plain QDialog.
 */
#include "kvo/skin/dib_dialog.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

CDibDialog::CDibDialog(QWidget* parent)
    : QDialog(parent)
{
}

CDibDialog::CDibDialog(int templateId, QWidget* parent)
    : QDialog(parent)
    , templateId_(templateId)
{
}

CDibDialog::~CDibDialog() = default;

// The mode is stored even when the load fails; the return value says whether a background is now
// shown.
bool CDibDialog::SetBackground(int bitmapId, int mode)
{
    backgroundMode_ = mode;
    hasBackground_ = background_.LoadFromResource(bitmapId) != 0;
    applyControlColours();
    update();
    return hasBackground_;
}

void CDibDialog::ClearBackground()
{
    hasBackground_ = false;
    backgroundMode_ = Tile;
    applyControlColours();
    update();
}

// Catches each child as it is polished, so controls made after SetBackground get the same fill
// rule.
bool CDibDialog::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            applyControlColours(child);
    }
    return QDialog::event(event);
}

// Widgets of other kinds are left as they are. A slider fills only while a background is shown and
// stops filling once it is cleared.
void CDibDialog::applyControlColours(QWidget* child)
{
    // Texts show the skin through; a slider keeps the plain dialog colour behind its track.
    if (qobject_cast<QAbstractSlider*>(child))
        child->setAutoFillBackground(hasBackground_);
    else if (qobject_cast<QLabel*>(child) || qobject_cast<QCheckBox*>(child) || qobject_cast<QRadioButton*>(child))
        child->setAutoFillBackground(false);
}

void CDibDialog::applyControlColours()
{
    // Only the dialog's direct children are visited.
    for (QObject* object : children()) {
        if (auto* child = qobject_cast<QWidget*>(object))
            applyControlColours(child);
    }
}

void CDibDialog::paintEvent(QPaintEvent* event)
{
    // Falls back to ordinary dialog painting when no picture is loaded or it has no pixel rows.
    if (!hasBackground_ || !background_.GetBits()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintBackground(painter);
}

void CDibDialog::PaintBackground(QPainter& painter)
{
    const int clientWidth = width();
    const int clientHeight = height();
    const int pictureWidth = background_.GetWidth();
    const int pictureHeight = background_.GetHeight();
    switch (backgroundMode_) {
    case Tile:
        // Tiles from the top-left corner in steps of the picture's size, and the widget cuts off
        // the tiles along the right and bottom edges. A 100x60 picture in a 250x130 client takes
        // 3x3 draws.
        for (int y = 0; y < clientHeight; y += pictureHeight) {
            for (int x = 0; x < clientWidth; x += pictureWidth)
                background_.Draw(painter, x, y);
        }
        break;
    case Stretch:
        background_.DrawStretched(painter, 0, 0, clientWidth, clientHeight);
        break;
    case Centre:
        // Filled first because the picture may not cover the client. When the picture is larger,
        // the negative offset crops it evenly on both sides: 300 wide in 200 gives x = -50.
        painter.fillRect(rect(), palette().window());
        background_.Draw(painter, (clientWidth - pictureWidth) / 2, (clientHeight - pictureHeight) / 2);
        break;
    case Frame: {
        // Frame pieces are source rectangles in the background bitmap. Edges are tiled along the
        // client's edges, with the bottom and right ones aligned to the far side.
        const QRect top = frameRects_.FrameRect(CSkinFrameRects::Top);
        const QRect bottom = frameRects_.FrameRect(CSkinFrameRects::Bottom);
        const QRect left = frameRects_.FrameRect(CSkinFrameRects::Left);
        const QRect right = frameRects_.FrameRect(CSkinFrameRects::Right);
        // A piece without extent along its edge would never advance, so that edge is skipped.
        if (top.width() > 0) {
            for (int x = 0; x < clientWidth; x += top.width())
                background_.DrawAt(painter, x, 0, top);
        }
        if (bottom.width() > 0) {
            for (int x = 0; x < clientWidth; x += bottom.width())
                background_.DrawAt(painter, x, clientHeight - bottom.height(), bottom);
        }
        if (left.height() > 0) {
            for (int y = 0; y < clientHeight; y += left.height())
                background_.DrawAt(painter, 0, y, left);
        }
        if (right.height() > 0) {
            for (int y = 0; y < clientHeight; y += right.height())
                background_.DrawAt(painter, clientWidth - right.width(), y, right);
        }
        // Corners are drawn after the edges so they cover the tiles' ends.
        const QRect topLeft = frameRects_.FrameRect(CSkinFrameRects::TopLeft);
        const QRect topRight = frameRects_.FrameRect(CSkinFrameRects::TopRight);
        const QRect bottomLeft = frameRects_.FrameRect(CSkinFrameRects::BottomLeft);
        const QRect bottomRight = frameRects_.FrameRect(CSkinFrameRects::BottomRight);
        background_.DrawAt(painter, 0, 0, topLeft);
        background_.DrawAt(painter, clientWidth - topRight.width(), 0, topRight);
        background_.DrawAt(painter, 0, clientHeight - bottomLeft.height(), bottomLeft);
        background_.DrawAt(painter, clientWidth - bottomRight.width(), clientHeight - bottomRight.height(), bottomRight);
        break;
    }
    default:
        break;
    }
}
