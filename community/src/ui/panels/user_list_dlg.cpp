/*
 * Builds the user panel: a CListPanel of the User kind holding a CUserListCtrl with Menu and Hide
 * caption buttons, then fills the list. Menu opens the list's own menu at the release point. Hide
 * hides the panel through hideByButton with WM_HUB_USER_LIST_HIDDEN. Other actions are ignored.
 */
#include "panels/user_list_dlg.h"

#include "comm_pictures.h"
#include "kvo/comm_messages.h"
#include "panels/user_list_ctrl.h"

namespace kvo::comm {
namespace {

constexpr int kTemplate = 16041;
constexpr int kButtonBase = 800500;

} // namespace

CUserListDlg::CUserListDlg(CommCore& core, PanelDialogs& dialogs)
    : CListPanel(core, dialogs, PanelKind::User, kTemplate, comm_pictures::kUserTitle)
{
    applyCreationTransparency();
    auto* list = new CUserListCtrl(core, dialogs, this);
    setList(list);
    addCaptionButton(ACTION_MENU, kButtonBase, comm_pictures::kMenuButton, "Menu", 42);
    addCaptionButton(ACTION_HIDE, kButtonBase, comm_pictures::kHideButton, "Hide", 12);
    list->fill();
}

// The cast relies on List() returning the CUserListCtrl set in the constructor.
CUserListCtrl* CUserListDlg::UserList() const { return static_cast<CUserListCtrl*>(List()); }

void CUserListDlg::onCaptionButton(int action, const QPoint& globalPos)
{
    switch (action) {
    case ACTION_MENU:
        UserList()->showMenu(globalPos);
        break;
    case ACTION_HIDE:
        hideByButton(WM_HUB_USER_LIST_HIDDEN);
        break;
    default:
        break;
    }
}

} // namespace kvo::comm
