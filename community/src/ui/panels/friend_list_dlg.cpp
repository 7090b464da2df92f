/*
 * Builds the friend panel from five caption buttons and a friend list, then fetches the friends
 * from the server right away. The list's level callback goes to SetButtonLevel, so Invite and
 * Delete Friend follow the selection. Invite and Delete run the list's own menu commands, so they
 * need a selected row just as the menu does. closePanel hides the window, schedules its deletion
 * and runs the closed callback at most once.
 */
#include "panels/friend_list_dlg.h"

#include "comm_pictures.h"
#include "panels/friend_list_ctrl.h"
#include "panels/panel_button.h"
#include "room_operations.h"

namespace kvo::comm {
namespace {

constexpr int kTemplate = 16054;
constexpr int kButtonBase = 800600;

} // namespace

CFriendListDlg::CFriendListDlg(CommCore& core, PanelDialogs& dialogs, std::function<void()> closed)
    : CListPanel(core, dialogs, PanelKind::Friend, kTemplate, comm_pictures::kFriendTitle)
    , closed_(std::move(closed))
{
    // Each offset is counted from the panel's right edge, so Exit, at 12, stands rightmost and
    // Invite, at 117, leftmost.
    addCaptionButton(ACTION_INVITE, kButtonBase, comm_pictures::kInviteButton, "Invite", 117);
    addCaptionButton(ACTION_ADD, kButtonBase, comm_pictures::kAddFriendButton, "Add Friend", 92);
    addCaptionButton(ACTION_DELETE, kButtonBase, comm_pictures::kDeleteFriendButton, "Delete Friend", 67);
    addCaptionButton(ACTION_REFRESH, kButtonBase, comm_pictures::kRefreshButton, "Refresh", 42);
    addCaptionButton(ACTION_EXIT, kButtonBase, comm_pictures::kCloseButton, "Exit", 12);
    // The list is a child of the panel, so the callback that captures this cannot outlive it.
    auto* list = new CFriendListCtrl(core, [this](int level) { SetButtonLevel(level); }, this);
    setList(list);
    // Both buttons start disabled. The fill that refreshFromServer ends with then reports the real
    // level.
    SetButtonLevel(0);
    list->refreshFromServer();
}

CFriendListCtrl* CFriendListDlg::FriendList() const { return static_cast<CFriendListCtrl*>(List()); }

void CFriendListDlg::SetButtonLevel(int level)
{
    if (CPanelButton* invite = CaptionButton(ACTION_INVITE))
        invite->setEnabled(level >= 2);
    if (CPanelButton* remove = CaptionButton(ACTION_DELETE))
        remove->setEnabled(level >= 1);
}

void CFriendListDlg::onCaptionButton(int action, const QPoint&)
{
    CFriendListCtrl* list = FriendList();
    switch (action) {
    case ACTION_INVITE:
        list->runCommand(CFriendListCtrl::ID_INVITE);
        break;
    case ACTION_ADD:
        // Adding a friend needs no selected row, so it is called directly.
        addFriend(core_, {});
        break;
    case ACTION_DELETE:
        list->runCommand(CFriendListCtrl::ID_DELETE_FRIEND);
        break;
    case ACTION_REFRESH:
        list->refreshFromServer();
        break;
    case ACTION_EXIT:
        closePanel();
        break;
    default:
        break;
    }
}

void CFriendListDlg::closePanel()
{
    hide();
    // The panel may be ending from inside one of its own buttons: it goes once that returns.
    deleteLater();
    // closed_ is cleared before it runs, so a second Exit, Enter or Escape before the deletion
    // cannot call it again.
    if (auto closed = std::exchange(closed_, nullptr))
        closed();
}

} // namespace kvo::comm
