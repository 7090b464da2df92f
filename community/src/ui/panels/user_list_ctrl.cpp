/*
 * Shows the people in core_.state.roomUsers and draws up to seven status icons in the first column
 * in place of its text. The user menu acts on the selected row's id. Icons and bold text are
 * worked out from the state at draw time, so they follow changes in connections, blocks and flags
 * without a refill. Commands pass the chosen id to free functions on CommCore, and refreshRoom
 * reloads the current room before refilling. showUserInfo is also declared for use outside this
 * class.
 */
#include "panels/user_list_ctrl.h"
#include "operations/list_choices.h"

#include "comm_icons.h"
#include "comm_message.h"
#include "comm_protocol.h"
#include "comm_requests.h"
#include "kvo/comm_messages.h"
#include "kvo/prompter.h"
#include "panels/list_menus.h"
#include "pending_connects.h"
#include "room_operations.h"
#include "sort_keys.h"

#include <QMenu>
#include <QPainter>

namespace kvo::comm {
namespace {

constexpr int kControlId = 800011;
constexpr int kCountryColumn = 3;
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;

} // namespace

void showUserInfo(CommDialogs& dialogs, std::string_view userId)
{
    // An id that fails the forbidden-character check is dropped without opening a dialog.
    if (CheckForbiddenCharacters(userId, {}, false))
        return;
    // When the user info dialog returns true, the own info dialog follows.
    if (dialogs.userInfo(userId))
        dialogs.ownInfo();
}

CUserListCtrl::CUserListCtrl(CommCore& core, PanelDialogs& dialogs, QWidget* parent)
    : CCommListCtrl(core, kControlId, parent)
    , dialogs_(dialogs)
{
    // Seven columns; the last is zero wide and holds the gender letter at kGenderColumn.
    setColumns({{"INFO", 110}, {"ID", 80}, {"ALIAS", 80}, {"COUNTRY", 80}, {"CITY", 80}, {"LANGUAGE", 80}, {"", 0}},
               kCountryColumn, false);
}

void CUserListCtrl::fill()
{
    clear();
    for (const RoomUserRecord& user : core_.state.roomUsers) {
        const auto& f = user.field;
        // Fields 0 and 1 joined make the two media letters of INFO. Field 2 is the id, 5 the
        // alias, 7 the country, 8 the city, 9 the language and 6 the gender.
        addRow({f[0] + f[1], f[2], f[5], f[7], f[8], f[9], f[6]});
    }
    const ColumnSort sort = refillSort(SortedList::User, core_.state.userSortKey);
    sortRows(sort.column, sort.numeric);
    focusRow(0, true);
}

std::string CUserListCtrl::selectedId() const { return cellText(selectedRow(), kIdColumn); }

std::array<int, 7> CUserListCtrl::rowIcons(int row) const
{
    std::array<int, 7> icons;
    icons.fill(-1);
    const CommState& s = core_.state;
    const std::string media = cellText(row, 0);
    // With fewer than two letters, the camera and microphone slots stay empty. Only an exact Y
    // shows the present icon; any other letter shows the absent one.
    if (media.size() >= 2) {
        icons[0] = media[0] == 'Y' ? kIconCamera : kIconNoCamera;
        icons[1] = media[1] == 'Y' ? kIconMicrophone : kIconNoMicrophone;
    }
    const std::string gender = cellText(row, kGenderColumn);
    if (!gender.empty())
        icons[2] = gender == "M" ? kIconMan : kIconWoman;
    const std::string id = cellText(row, kIdColumn);
    // Without an id, the state-based slots 3 to 6 are skipped.
    if (id.empty())
        return icons;
    // The captain mark shows only while the own status is in a room.
    if (s.status == COMM_STATUS_IN_ROOM && s.isCaptainOfCurrentRoom(id))
        icons[3] = kIconCaptain;
    if (s.isBlocked(id))
        icons[4] = kIconBlocked;
    // For the own row, the local reject and away flags decide; for others, the state is asked
    // whether they are connected and reject messages or are away. The id is compared without
    // regard to case.
    const bool own = equalsNoCase(id, s.userId);
    if (own ? s.rejectFlag != 0 : s.isConnectedAndRejectsMessages(id))
        icons[5] = kIconRejectsMessages;
    if (own ? s.awayFlag != 0 : s.isConnectedAndAway(id))
        icons[6] = kIconAway;
    return icons;
}

void CUserListCtrl::drawFirstColumn(QPainter& painter, const QRect& cell, int row) const
{
    const std::array<int, 7> icons = rowIcons(row);
    // Slot i is drawn i icon widths from the cell's left, so an empty slot leaves its gap and
    // every icon keeps its place.
    for (std::size_t i = 0; i < icons.size(); ++i)
        if (icons[i] >= 0)
            painter.drawPixmap(cell.left() + static_cast<int>(i) * kUserStatusIconWidth, cell.top(),
                               userStatusIcon(icons[i]));
}

// Connected people are drawn bold.
bool CUserListCtrl::rowBold(int row) const { return core_.state.isConnected(cellText(row, kIdColumn)); }

void CUserListCtrl::onHeaderClicked(int section)
{
    if (const auto sort = headerClickSort(SortedList::User, section, &core_.state.userSortKey))
        sortRows(sort->column, sort->numeric);
}

bool CUserListCtrl::onEnterCommand()
{
    runCommand(ID_CONNECT);
    return true;
}

std::unique_ptr<QMenu> CUserListCtrl::buildMenu(const QPoint&)
{
    const int row = selectedRow();
    // Enabled items and labels come from userMenuState, given whether a row is selected and its
    // id.
    const UserMenuState m = userMenuState(core_.state, row >= 0, selectedId());
    auto menu = std::make_unique<QMenu>(QStringLiteral("User List"), this);
    addCommand(*menu, ID_CONNECT, QStringLiteral("Connect"), m.connect);
    addCommand(*menu, ID_CONNECT_ALL, QStringLiteral("Connect to All"), m.connectAll);
    // The same command reads Accept or Reject according to the state.
    addCommand(*menu, ID_REJECT, m.rejectReadsAccept ? QStringLiteral("Accept Connection") : QStringLiteral("Reject Connection"),
               m.reject);
    QAction* away = addCommand(*menu, ID_AWAY, QStringLiteral("I'm not at my desk"), m.away);
    // The away item is checked to match the current away flag; choosing it only posts a toggle to
    // the hub.
    away->setCheckable(true);
    away->setChecked(m.awayChecked);
    menu->addSeparator();
    addCommand(*menu, ID_ADD_FRIEND, QStringLiteral("Add to my friend list..."), true);
    addCommand(*menu, ID_USER_INFO, QStringLiteral("User Info..."), m.userInfo);
    addCommand(*menu, ID_SEARCH_USER, QStringLiteral("Search User..."), true);
    addCommand(*menu, ID_REFRESH, QStringLiteral("Refresh"), true);
    menu->addSeparator();
    addCommand(*menu, ID_SEND_MAIL, QStringLiteral("Send Mail..."), m.sendMail);
    addCommand(*menu, ID_SEND_MESSAGE, QStringLiteral("Send Message..."), m.sendMessage);
    menu->addSeparator();
    addCommand(*menu, ID_FORCE_OUT, QStringLiteral("Force Out..."), m.forceOut);
    addCommand(*menu, ID_HAND_OVER, QStringLiteral("Handover of the Room Ownership..."), m.handOver);
    addCommand(*menu, ID_HIDE_ROOM, QStringLiteral("Make this room hidden..."), m.hideRoom);
    return menu;
}

void CUserListCtrl::refreshRoom()
{
    refreshCurrentRoom(core_);
    fill();
}

void CUserListCtrl::runCommand(int commandId)
{
    const CommState& s = core_.state;
    const bool selected = selectedRow() >= 0;
    // Read once; the id is empty when nothing is selected.
    const std::string id = selectedId();
    switch (commandId) {
    case ID_CONNECT:
        // Connect checks for a non-empty id rather than for a selected row.
        if (!id.empty())
            connectToMember(core_, id);
        break;
    case ID_CONNECT_ALL:
        connectToAll(core_);
        break;
    case ID_REJECT:
        if (selected) {
            askHubToBlock(core_, id);
        }
        break;
    case ID_AWAY:
        core_.post(WM_HUB_AWAY_TOGGLED);
        break;
    case ID_ADD_FRIEND:
        // The selected id is passed unless it is the user's own (compared without case); otherwise
        // an empty id is passed.
        addFriend(core_, selected && !equalsNoCase(id, s.userId) ? std::string_view(id) : std::string_view());
        break;
    case ID_USER_INFO:
        if (selected)
            showUserInfo(dialogs_, id);
        break;
    case ID_SEARCH_USER:
        // The search dialog's text is used only when the dialog returned a value that is not
        // empty.
        if (const auto typed = dialogs_.searchUser(); typed && !typed->empty())
            showUserInfo(dialogs_, *typed);
        break;
    case ID_REFRESH:
        refreshRoom();
        break;
    case ID_SEND_MAIL:
    case ID_SEND_MESSAGE:
        if (selected) {
            (commandId == ID_SEND_MAIL ? sendMailTo : sendMessageTo)(core_, id);
        }
        break;
    case ID_FORCE_OUT:
        if (selected)
            forceOut(core_, id, true);
        break;
    case ID_HAND_OVER:
        if (selected) {
            // After the handover, the room is reloaded and the list refilled.
            handOverOwnership(core_, id, true);
            refreshRoom();
        }
        break;
    case ID_HIDE_ROOM:
        // Anything but an explicit No goes on to deleteRoom on the core.
        if (ShowCommMessage("Are you sure you want to make this room hidden?\nAfter then, nobody can see this room from "
                            "outside.",
                            kQuestion) != IDNO)
            deleteRoom(core_);
        break;
    default:
        break;
    }
}

} // namespace kvo::comm
