/*
 * A caption button that reports a left click to the list panel owning it, passing its action
 * number and the screen point of the release. The panel's onCaptionButton decides what each action
 * does.
 */
#include "panels/panel_button.h"

#include "comm_pictures.h"
#include "panels/list_panel.h"

#include <QMouseEvent>
#include <QPointer>

namespace kvo::comm {

CPanelButton::CPanelButton(CListPanel* owner, int action)
    : CSkinButton(owner)
    , owner_(owner)
    , action_(action)
{
}

bool CPanelButton::Create(QWidget* parent, int controlId, int bitmapId, int x, int y, int frameCount)
{
    // A button placed at x 0 or less is made without WS_VISIBLE and WS_TABSTOP, so it exists but
    // stays hidden and out of the tab order.
    const uint32_t style = x <= 0 ? skin::WS_CHILD : skin::WS_CHILD | skin::WS_VISIBLE | skin::WS_TABSTOP;
    setObjectName(QString::number(controlId));
    return CSkinButton::Create(style, x, y, bitmapId, frameCount, 1, comm_pictures::kHandCursor, parent, controlId);
}

void CPanelButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    const QPoint at = event->position().toPoint();
    // The base release handler may destroy this button; the QPointer turns null if it does, so the
    // check below returns before owner_ is touched.
    QPointer<CPanelButton> alive(this);
    CSkinButton::mouseReleaseEvent(event);
    // Dragging the pointer off the button before releasing it takes the press back.
    if (!alive || !left || !isEnabled() || !rect().contains(at))
        return;
    owner_->onCaptionButton(action_, mapToGlobal(at));
}

} // namespace kvo::comm
