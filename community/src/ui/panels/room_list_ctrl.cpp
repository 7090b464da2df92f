/*
 * Fills a list control from the rooms in core_.state and keeps the remembered sort across refills.
 * Menu commands, Enter and row changes become calls on the shared CommCore and the panel dialogs.
 * fill rebuilds every row from state, so refresh first reloads the rooms of the current top room,
 * when one is chosen, and then refills. Selecting a row chooses the room by the number in its
 * hidden index column. Room info either shows the room read-only or, when roomInfoEdits allows,
 * opens an edit request built from the room record.
 */
#include "panels/room_list_ctrl.h"
#include "operations/list_choices.h"

#include "comm_icons.h"
#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/comm_messages.h"
#include "kvo/prompter.h"
#include "panels/list_menus.h"
#include "room_operations.h"
#include "sort_keys.h"
#include "state_routines.h"

#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace kvo::comm {
namespace {

constexpr int kControlId = 800012;
constexpr int kCreatorColumn = 4;

// The room list remembers the column it sorted, and its hidden twins of the first two columns
// hold numbers: they are sorted as numbers again after every refill.
ColumnSort roomRefillSort(int remembered)
{
    // The hidden index and current-users columns hold plain numbers as text, and sorting them as
    // text would put "10" before "9", so they are switched to numeric order.
    ColumnSort sort = refillSort(SortedList::Room, remembered);
    if (sort.column == CRoomListCtrl::kIndexColumn || sort.column == CRoomListCtrl::kCurrentUsersColumn)
        sort.numeric = true;
    return sort;
}

} // namespace

CRoomListCtrl::CRoomListCtrl(CommCore& core, PanelDialogs& dialogs, QWidget* parent)
    : CCommListCtrl(core, kControlId, parent)
    , dialogs_(dialogs)
{
    // Eight columns: the last three are zero wide and hidden, and hold the secret flag, the room
    // index and the current count at kSecretColumn, kIndexColumn and kCurrentUsersColumn.
    setColumns({{"INFO", 40}, {"USER", 60}, {"NAME", 90}, {"CAPTAIN", 90}, {"CREATOR", 80}, {"", 0}, {"", 0}, {"", 0}},
               kCreatorColumn, true);
}

void CRoomListCtrl::fill()
{
    clear();
    for (RoomRecord& room : core_.state.rooms) {
        // A count that reads below zero is shown and stored as 0, and the cleaned value is written
        // back into the state record so later reads see the same number.
        const int current = std::max(CReplyFieldList::ReadNumber(room.currentUsers), 0);
        const int maximum = CReplyFieldList::ReadNumber(room.maxUsers);
        room.currentUsers = std::to_string(current);
        // Occupancy reads "current / maximum", for example "3 / 10". The hidden cells hold Y or N
        // for a secret room, the room index, and the current count again for the numeric sort.
        addRow({"", std::to_string(current) + " / " + std::to_string(maximum), room.name, room.captain, room.creator,
                room.kind == ROOM_KIND_SECRET ? "Y" : "N", std::to_string(room.index), std::to_string(current)});
    }
    const ColumnSort sort = roomRefillSort(core_.state.roomSortKey);
    sortRows(sort.column, sort.numeric);
    focusRow(0, true);
}

void CRoomListCtrl::drawFirstColumn(QPainter& painter, const QRect& cell, int row) const
{
    const std::string secret = cellText(row, kSecretColumn);
    // Only rows whose secret cell starts with Y get an icon: a value longer than one character
    // draws the lock, and a plain "Y" as fill writes it draws the key.
    if (secret.empty() || secret[0] != 'Y')
        return;
    painter.drawPixmap(cell.left(), cell.top(), roomIcon(secret.size() > 1 ? kIconLock : kIconKey));
}

void CRoomListCtrl::onRowChanged(int row)
{
    // A row of -1, meaning no selection, chooses nothing.
    if (row >= 0)
        chooseRoom(core_, CReplyFieldList::ReadNumber(cellText(row, kIndexColumn)));
}

void CRoomListCtrl::onHeaderClicked(int section)
{
    // headerClickSort is given roomSortKey, which fill reads back through roomRefillSort; it
    // returns nothing when the click should not re-sort.
    if (const auto sort = headerClickSort(SortedList::Room, section, &core_.state.roomSortKey))
        sortRows(sort->column, sort->numeric);
}

bool CRoomListCtrl::onEnterCommand()
{
    // Enter in the list acts the same as the Enter menu command.
    runCommand(ID_ENTER);
    return true;
}

std::unique_ptr<QMenu> CRoomListCtrl::buildMenu(const QPoint&)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Room List"), this);
    // Which items are enabled depends on the state and on whether a row is selected.
    const RoomMenuState state = roomMenuState(core_.state, selectedRow() >= 0);
    addCommand(*menu, ID_ENTER, QStringLiteral("Enter"), state.enter);
    addCommand(*menu, ID_ROOM_INFO,
               state.infoUpdates ? QStringLiteral("Update Room Infomation...") : QStringLiteral("Room Infomation..."),
               state.info);
    addCommand(*menu, ID_CREATE_ROOM, QStringLiteral("Create Room..."), true);
    addCommand(*menu, ID_DELETE_ROOM, QStringLiteral("Delete Room..."), state.remove);
    menu->addSeparator();
    addCommand(*menu, ID_REFRESH, QStringLiteral("Refresh"), true);
    addCommand(*menu, ID_GO_TOP_ROOM, QStringLiteral("Go to Top Room"), true);
    return menu;
}

void CRoomListCtrl::runCommand(int commandId)
{
    switch (commandId) {
    case ID_ENTER:
        core_.post(WM_HUB_ENTER_ROOM);
        break;
    case ID_ROOM_INFO:
        roomInfo();
        break;
    case ID_CREATE_ROOM:
        createRoom();
        break;
    case ID_DELETE_ROOM:
        deleteRoom();
        break;
    case ID_REFRESH:
        refresh();
        break;
    case ID_GO_TOP_ROOM:
        core_.post(WM_HUB_GO_TOP_ROOM);
        break;
    default:
        break;
    }
}

void CRoomListCtrl::roomInfo()
{
    const CommState& s = core_.state;
    // Works on the room chosen in the state (roomIndex), not on the selected row; when that room
    // is not in the rooms list, nothing happens.
    const int position = s.roomPosition(s.roomIndex);
    if (position < 0)
        return;
    const RoomRecord room = s.rooms[static_cast<std::size_t>(position)];
    // When roomInfoEdits does not allow editing, the read-only info dialog is shown instead.
    if (!roomInfoEdits(s, room)) {
        dialogs_.roomInfo(room);
        return;
    }
    RoomEditRequest request;
    request.maxUsers = CReplyFieldList::ReadNumber(room.maxUsers);
    request.roomIndex = room.index;
    request.topRoomIndex = s.topRoomIndex;
    request.captain = room.captain;
    request.name = room.name;
    request.kind = room.kind;
    // A secret room gets a masked placeholder password in the request, not the real one.
    if (room.kind == ROOM_KIND_SECRET)
        request.password = "****";
    // The list is reloaded only when the edit dialog reports success.
    if (dialogs_.editRoom(request))
        refresh();
}

void CRoomListCtrl::createRoom()
{
    // After a successful create, the hub is asked to enter a room.
    if (dialogs_.createRoom())
        core_.post(WM_HUB_ENTER_ROOM);
}

void CRoomListCtrl::deleteRoom()
{
    // Anything but an explicit No goes on to delete the room.
    if (ShowCommMessage("Will you delete the room selected?", MB_YESNO | MB_ICONQUESTION) != IDNO)
        kvo::comm::deleteRoom(core_);
}

void CRoomListCtrl::refresh()
{
    // Without a chosen top room (index below 0) nothing is loaded, and the list is refilled from
    // the rooms already in state.
    if (core_.state.topRoomIndex >= 0)
        loadRooms(core_, core_.state.topRoomIndex);
    fill();
}

} // namespace kvo::comm
