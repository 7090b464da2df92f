/*
 * Hosts the list panel windows, one slot per PanelKind, each held as a QPointer so that a window
 * deleted elsewhere reads as null. create builds a kind's panel once, places it with
 * panelPlacement inside the primary screen's work area, and shows it. Every other method acts on a
 * panel only while it exists and does nothing otherwise. The destructor deletes whatever panels
 * remain.
 */
#include "widget_panels.h"

#include "kvo/window_helpers.h"
#include "panels/comm_list_ctrl.h"
#include "panels/friend_list_dlg.h"
#include "panels/panel_geometry.h"
#include "panels/room_list_dlg.h"
#include "panels/top_room_list_dlg.h"
#include "panels/user_list_dlg.h"

#include <QGuiApplication>
#include <QScreen>

namespace kvo::comm {
namespace {

// The full-screen work area the panels are placed in.
QRect screenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024x768 area at the origin is assumed so that placement still has
    // sizes to work with.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

WidgetPanels::WidgetPanels(CommCore& core, PanelDialogs& dialogs) : core_(core), dialogs_(dialogs) {}

WidgetPanels::~WidgetPanels()
{
    // data() is null for panels already gone, and deleting null does nothing.
    for (QPointer<CListPanel>& p : panels_)
        delete p.data();
}

CListPanel* WidgetPanels::panel(PanelKind kind) const { return panels_[static_cast<std::size_t>(kind)].data(); }

bool WidgetPanels::create(PanelKind kind)
{
    QPointer<CListPanel>& p = slot(kind);
    // A repeated create leaves the existing panel where it is and still reports success.
    if (p)
        return true;
    switch (kind) {
    case PanelKind::TopRoom:
        p = new CTopRoomListDlg(core_, dialogs_);
        break;
    case PanelKind::Room:
        p = new CRoomListDlg(core_, dialogs_);
        break;
    case PanelKind::User:
        p = new CUserListDlg(core_, dialogs_);
        break;
    case PanelKind::Friend:
        // The callback clears the core's mark for the friend panel. It captures this, which the
        // destructor keeps valid by deleting every panel first.
        p = new CFriendListDlg(core_, dialogs_, [this] { core_.markPanel(PanelKind::Friend, false); });
        break;
    }
    const QRect area = screenArea();
    // PanelRect gives edges relative to the area; width and height come from the edge differences,
    // and the area's origin is added. Example: area origin (0,24) and r = {10,20,310,620} give
    // geometry (10,44,300,600). The top-room count is passed through to the placement.
    const PanelRect r = panelPlacement(kind, area.width(), area.height(), core_.state.topRooms.size());
    p->setGeometry(area.x() + r.left, area.y() + r.top, r.right - r.left, r.bottom - r.top);
    p->show();
    p->raise();
    return true;
}

void WidgetPanels::destroy(PanelKind kind)
{
    QPointer<CListPanel>& p = slot(kind);
    delete p.data();
    // Resetting the slot lets a later create build the panel afresh.
    p = nullptr;
}

void WidgetPanels::show(PanelKind kind, int showCommand)
{
    // Any showCommand other than SW_HIDE shows the panel.
    if (CListPanel* p = panel(kind))
        p->setVisible(showCommand != SW_HIDE);
}

bool WidgetPanels::isVisible(PanelKind kind) const
{
    const CListPanel* p = panel(kind);
    return p && p->isVisible();
}

void WidgetPanels::enable(PanelKind kind, bool enable)
{
    if (CListPanel* p = panel(kind))
        p->setEnabled(enable);
}

void WidgetPanels::refill(PanelKind kind)
{
    if (CListPanel* p = panel(kind))
        p->List()->fill();
}

void WidgetPanels::redrawUserList()
{
    if (CListPanel* p = panel(PanelKind::User)) {
        // update queues a paint and repaint paints at once, so the list is redrawn before this
        // returns.
        p->List()->viewport()->update();
        p->List()->viewport()->repaint();
    }
}

void WidgetPanels::setTransparency(PanelKind kind, unsigned percent)
{
    if (CListPanel* p = panel(kind))
        SetWindowTransparency(p, percent);
}

void WidgetPanels::clearTransparency(PanelKind kind)
{
    if (CListPanel* p = panel(kind))
        ClearWindowTransparency(p);
}

} // namespace kvo::comm
