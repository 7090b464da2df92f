/*
 * Builds the top room panel: a CListPanel of the TopRoom kind holding a CTopRoomListCtrl with
 * Menu, Hide and Exit caption buttons. Filling the list last also chooses its first top room. Menu
 * opens the list's menu at the click point. Hide hides the panel through hideByButton with
 * WM_HUB_TOP_ROOM_LIST_HIDDEN. Exit runs the same logout as the menu's Logout.
 */
#include "panels/top_room_list_dlg.h"

#include "comm_pictures.h"
#include "kvo/comm_messages.h"
#include "panels/top_room_list_ctrl.h"

namespace kvo::comm {
namespace {

constexpr int kTemplate = 16037;
constexpr int kButtonBase = 800300;

} // namespace

CTopRoomListDlg::CTopRoomListDlg(CommCore& core, PanelDialogs& dialogs)
    : CListPanel(core, dialogs, PanelKind::TopRoom, kTemplate, comm_pictures::kTopRoomTitle)
{
    applyCreationTransparency();
    auto* list = new CTopRoomListCtrl(core, this);
    setList(list);
    addCaptionButton(ACTION_MENU, kButtonBase, comm_pictures::kMenuButton, "Menu", 72);
    addCaptionButton(ACTION_HIDE, kButtonBase, comm_pictures::kHideButton, "Hide", 42);
    addCaptionButton(ACTION_EXIT, kButtonBase, comm_pictures::kLogoutButton, "Exit", 12);
    list->fill();
}

// The cast relies on List() returning the CTopRoomListCtrl set in the constructor.
CTopRoomListCtrl* CTopRoomListDlg::TopRoomList() const { return static_cast<CTopRoomListCtrl*>(List()); }

void CTopRoomListDlg::onCaptionButton(int action, const QPoint& globalPos)
{
    switch (action) {
    case ACTION_MENU:
        TopRoomList()->showMenu(globalPos);
        break;
    case ACTION_HIDE:
        hideByButton(WM_HUB_TOP_ROOM_LIST_HIDDEN);
        break;
    case ACTION_EXIT:
        TopRoomList()->logout();
        break;
    default:
        break;
    }
}

} // namespace kvo::comm
