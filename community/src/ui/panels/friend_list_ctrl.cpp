/*
 * Lists the friends kept in the community state, one row each with an empty status cell, the
 * friend's id and his comment. The status cell gets an online or offline mark and an online
 * friend's row is drawn bold, both read from the state's login alarm for the row's id. Each change
 * of focus or selection, and each fill, works out the panel's button level through
 * friendButtonLevel and hands it to the buttonLevel callback. The context menu is enabled for the
 * row under the click, while its commands act on the selected row's id.
 */
#include "panels/friend_list_ctrl.h"
#include "operations/list_choices.h"

#include "comm_icons.h"
#include "kvo/comm_messages.h"
#include "panels/list_menus.h"
#include "room_operations.h"
#include "state_routines.h"

#include <QHeaderView>
#include <QMenu>
#include <QPainter>

namespace kvo::comm {
namespace {

constexpr int kControlId = 800016;
constexpr int kCommentColumn = 2;
// The online mark stands in the middle of its column.
constexpr int kIconOffset = 26;

} // namespace

CFriendListCtrl::CFriendListCtrl(CommCore& core, std::function<void(int)> buttonLevel, QWidget* parent)
    : CCommListCtrl(core, kControlId, parent)
    , buttonLevel_(std::move(buttonLevel))
{
    // Only the comment column stretches: it takes the width left after the 60 and 100 pixel
    // columns, again on every resize.
    setColumns({{"STATUS", 60}, {"ID", 100}, {"Comment", 160}}, kCommentColumn, true);
    // Friends are listed as the server keeps them.
    header()->setSectionsClickable(false);
}

void CFriendListCtrl::fill()
{
    clear();
    // The status cell stays empty because drawFirstColumn paints the mark there.
    for (const FriendRecord& f : core_.state.friends)
        addRow({"", f.userId, f.comment});
    // The first row gets the focus but not the selection.
    focusRow(0, false);
    // The rows were rebuilt, so the callback hears the level for the new selection.
    updateButtonLevel();
}

void CFriendListCtrl::refreshFromServer()
{
    loadFriends(core_);
    loadOnlineFriends(core_);
    fill();
}

std::string CFriendListCtrl::selectedId() const { return cellText(selectedRow(), kIdColumn); }

// With row -1, cellText gives an empty id.
bool CFriendListCtrl::isOnline(int row) const { return core_.state.isLoginAlarm(cellText(row, kIdColumn)); }

void CFriendListCtrl::drawFirstColumn(QPainter& painter, const QRect& cell, int row) const
{
    // The mark is moved kIconOffset pixels right of the cell's left edge and keeps the cell's top.
    painter.drawPixmap(cell.left() + kIconOffset, cell.top(), userStatusIcon(isOnline(row) ? kIconOnline : kIconOffline));
}

bool CFriendListCtrl::rowBold(int row) const { return isOnline(row); }

void CFriendListCtrl::onRowChanged(int) { updateButtonLevel(); }

void CFriendListCtrl::onSelectionChanged() { updateButtonLevel(); }

void CFriendListCtrl::updateButtonLevel()
{
    const int row = selectedRow();
    // With no selection the row is -1 and the id is empty, but friendButtonLevel returns 0 before
    // it looks at the id.
    if (buttonLevel_)
        buttonLevel_(friendButtonLevel(core_.state, row >= 0, cellText(row, kIdColumn)));
}

std::unique_ptr<QMenu> CFriendListCtrl::buildMenu(const QPoint& globalPos)
{
    const QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(globalPos));
    // The menu follows the row under the point, not the selection. Off every row the id is empty
    // and only Add Friend and Refresh stay enabled. The const_cast only meets
    // indexOfTopLevelItem's non-const parameter.
    const std::string id = item ? cellText(indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)), kIdColumn) : std::string();
    const FriendMenuState m = friendMenuState(core_.state, item != nullptr, id);
    auto menu = std::make_unique<QMenu>(QStringLiteral("Friend"), this);
    addCommand(*menu, ID_ADD_FRIEND, QStringLiteral("Add Friend..."), true);
    addCommand(*menu, ID_DELETE_FRIEND, QStringLiteral("Delete Friend..."), m.remove);
    addCommand(*menu, ID_INVITE, QStringLiteral("Invite..."), m.invite);
    addCommand(*menu, ID_REFRESH, QStringLiteral("Refresh"), true);
    menu->addSeparator();
    addCommand(*menu, ID_SEND_MESSAGE, QStringLiteral("Send Message..."), m.sendMessage);
    addCommand(*menu, ID_SEND_MAIL, QStringLiteral("Send Mail...."), m.sendMail);
    return menu;
}

void CFriendListCtrl::runCommand(int commandId)
{
    // An empty id means no row is selected. Delete, Invite and the two Send commands then do
    // nothing.
    const std::string id = selectedId();
    switch (commandId) {
    case ID_ADD_FRIEND:
        addFriend(core_, {});
        break;
    case ID_DELETE_FRIEND:
        if (!id.empty())
            deleteFriend(core_, id);
        break;
    case ID_INVITE:
        if (!id.empty())
            inviteUser(core_, id);
        break;
    case ID_REFRESH:
        refreshFromServer();
        break;
    case ID_SEND_MESSAGE:
    case ID_SEND_MAIL:
        if (!id.empty()) {
            (commandId == ID_SEND_MAIL ? sendMailTo : sendMessageTo)(core_, id);
        }
        break;
    default:
        break;
    }
}

} // namespace kvo::comm
