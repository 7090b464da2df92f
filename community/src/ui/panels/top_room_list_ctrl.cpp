/*
 * Lists the top rooms from core_.state with their index, name plus user count, and a hidden access
 * value. Enter, the menu and row changes become calls on CommCore. Each refill also chooses the
 * top room of the first sorted row, so the state follows the top of the fresh list. Enter uses the
 * top room chosen in state, and Logout disconnects before posting WM_HUB_LOGOUT.
 */
#include "panels/top_room_list_ctrl.h"
#include "operations/list_choices.h"

#include "comm_protocol.h"
#include "kvo/comm_messages.h"
#include "login.h"
#include "panels/list_menus.h"
#include "room_operations.h"
#include "sort_keys.h"

#include <QMenu>

#include <cstdio>

namespace kvo::comm {
namespace {

constexpr int kControlId = 800013;
constexpr int kNameColumn = 1;
constexpr int kAccessColumn = 2;
// A member top room stands out on light grey.
const QColor kMemberRow(230, 230, 230);

} // namespace

CTopRoomListCtrl::CTopRoomListCtrl(CommCore& core, QWidget* parent)
    : CCommListCtrl(core, kControlId, parent)
{
    // The access column stays hidden: it only tells the rows apart.
    setColumns({{"SL.NO", 60}, {"NAME(CURRENT USER)", 200}, {"CAPTAIN", 0}}, kNameColumn, true);
}

void CTopRoomListCtrl::fill()
{
    clear();
    for (const TopRoomRecord& top : core_.state.topRooms) {
        char name[32];
        // The user count is appended in parentheses, so a room with 12 users reads "Name(12)"; 32
        // bytes holds any int.
        std::snprintf(name, sizeof name, "(%d)", top.userCount);
        addRow({std::to_string(top.index), top.name + name, top.access});
    }
    const ColumnSort sort = refillSort(SortedList::TopRoom, core_.state.topRoomSortKey);
    sortRows(sort.column, sort.numeric);
    focusRow(0, true);
    // The choice is made only when there is a row, and after sorting, so it is the top row as
    // shown.
    if (rowCount() > 0)
        chooseTopRoom(core_, CReplyFieldList::ReadNumber(cellText(0, 0)));
}

QColor CTopRoomListCtrl::rowBackground(int row) const
{
    // Rows whose hidden access cell equals ACCESS_MEMBER get the grey background; the others keep
    // the base colour.
    return cellText(row, kAccessColumn) == ACCESS_MEMBER ? kMemberRow : CCommListCtrl::rowBackground(row);
}

void CTopRoomListCtrl::onRowChanged(int row)
{
    // The top room number is read from column 0, which holds the index as text.
    chooseTopRoom(core_, CReplyFieldList::ReadNumber(cellText(row, 0)));
}

void CTopRoomListCtrl::onHeaderClicked(int section)
{
    if (const auto sort = headerClickSort(SortedList::TopRoom, section, &core_.state.topRoomSortKey))
        sortRows(sort->column, sort->numeric);
}

bool CTopRoomListCtrl::onEnterCommand()
{
    enterTopRoom();
    return true;
}

std::unique_ptr<QMenu> CTopRoomListCtrl::buildMenu(const QPoint&)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Top Room List"), this);
    const TopRoomMenuState state = topRoomMenuState(selectedRow() >= 0);
    addCommand(*menu, ID_ENTER, QStringLiteral("Enter"), state.enter);
    addCommand(*menu, ID_LOGOUT, QStringLiteral("Logout"), true);
    return menu;
}

void CTopRoomListCtrl::runCommand(int commandId)
{
    if (commandId == ID_ENTER)
        enterTopRoom();
    else if (commandId == ID_LOGOUT)
        logout();
}

void CTopRoomListCtrl::enterTopRoom()
{
    // Nothing happens until a top room has been chosen (index 0 or more).
    if (core_.state.topRoomIndex >= 0)
        enterTopRoomCommand(core_, core_.state.topRoomIndex);
}

void CTopRoomListCtrl::logout()
{
    // The server connection is dropped before the hub is told of the logout.
    disconnectFromServer(core_);
    core_.post(WM_HUB_LOGOUT);
}

} // namespace kvo::comm
