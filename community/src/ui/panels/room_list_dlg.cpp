/*
 * Builds the room panel: a CListPanel of the Room kind holding a CRoomListCtrl and three caption
 * buttons, then fills the list once the buttons are added. Menu opens the list's own menu at the
 * click point. Hide hides the panel through hideByButton with WM_HUB_ROOM_LIST_HIDDEN. Go to Top
 * Room posts the same message as the list's menu item.
 */
#include "panels/room_list_dlg.h"

#include "comm_pictures.h"
#include "kvo/comm_messages.h"
#include "panels/room_list_ctrl.h"

namespace kvo::comm {
namespace {

constexpr int kTemplate = 16040;
constexpr int kButtonBase = 800400;

} // namespace

CRoomListDlg::CRoomListDlg(CommCore& core, PanelDialogs& dialogs)
    : CListPanel(core, dialogs, PanelKind::Room, kTemplate, comm_pictures::kRoomTitle)
{
    applyCreationTransparency();
    auto* list = new CRoomListCtrl(core, dialogs, this);
    setList(list);
    addCaptionButton(ACTION_MENU, kButtonBase, comm_pictures::kMenuButton, "Menu", 67);
    addCaptionButton(ACTION_HIDE, kButtonBase, comm_pictures::kRoomHideButton, "Hide", 42);
    addCaptionButton(ACTION_GO_TOP_ROOM, kButtonBase, comm_pictures::kTopRoomButton, "Go to Top Room", 12);
    list->fill();
}

// The cast relies on List() returning the CRoomListCtrl set in the constructor.
CRoomListCtrl* CRoomListDlg::RoomList() const { return static_cast<CRoomListCtrl*>(List()); }

void CRoomListDlg::onCaptionButton(int action, const QPoint& globalPos)
{
    switch (action) {
    case ACTION_MENU:
        RoomList()->showMenu(globalPos);
        break;
    case ACTION_HIDE:
        hideByButton(WM_HUB_ROOM_LIST_HIDDEN);
        break;
    case ACTION_GO_TOP_ROOM:
        core_.post(WM_HUB_GO_TOP_ROOM);
        break;
    default:
        break;
    }
}

} // namespace kvo::comm
