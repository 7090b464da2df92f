// The list panels on the screen: placement and sizes, caption buttons, transparency, the saved
// rectangle, the lists' rows, icons, sorting and commands, driven through the community's
// operations with the kernels and the directory server faked.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "kvo/comm_messages.h"
#include "kvo/server_protocol.h"
#include "notice_handlers.h"
#include "panels/comm_list_ctrl.h"
#include "panels/friend_list_ctrl.h"
#include "panels/friend_list_dlg.h"
#include "panels/list_column_sorter.h"
#include "panels/panel_button.h"
#include "panels/panel_geometry.h"
#include "panels/room_list_ctrl.h"
#include "panels/room_list_dlg.h"
#include "panels/top_room_list_ctrl.h"
#include "panels/top_room_list_dlg.h"
#include "panels/user_list_ctrl.h"
#include "panels/user_list_dlg.h"
#include "room_operations.h"

#include <QHeaderView>
#include <QMenu>
#include <QScreen>

namespace kvo::comm::test {
namespace {

// Installs the fake dialogs and the widget panels on the core for one test. The destructor clears
// the menu runner and both core pointers before the members are destroyed, so neither the core nor
// CCommListCtrl keeps a pointer into a finished fixture.
class PanelTest : public UiFixture {
protected:
    PanelTest()
    {
        core.setDialogs(&dialogs);
        core.setPanelHost(&panels);
    }
    ~PanelTest() override
    {
        CCommListCtrl::setMenuRunner(nullptr);
        core.setPanelHost(nullptr);
        core.setDialogs(nullptr);
    }

    // Numbers the top rooms from 1 upward, with i * 3 users each and "Y" only on entry 2. For
    // example, topRooms(3) gives Top 1 with 3 users, Top 2 with 6 and Top 3 with 9, which is why
    // the cell later reads "Top 2(6)".
    void topRooms(int count)
    {
        core.state.topRooms.clear();
        for (int i = 1; i <= count; ++i)
            core.state.topRooms.push_back({i, "Top " + std::to_string(i), i == 2 ? "Y" : "N", i * 3});
    }
    static RoomRecord room(int index, std::string kind, std::string name, std::string max, std::string current,
                           std::string captain, std::string creator)
    {
        // Fills the record in its aggregate order: kind, a fixed "0", name, maximum, current
        // users, captain, index, creator.
        return {std::move(kind), "0", std::move(name), std::move(max), std::move(current), std::move(captain), index,
                std::move(creator)};
    }
    static RoomUserRecord user(std::string camera, std::string audio, std::string id, std::string gender,
                               std::string country = "KR")
    {
        RoomUserRecord u;
        // Ten fields with the id at position 2 and the alias built as id + " alias"; the user
        // list's id and country columns are read from this layout.
        u.field = {camera, audio, id, "10.0.0.1", "198.51.100.1", id + " alias", gender, country, "Seoul", "ko"};
        return u;
    }

    CListPanel* panel(PanelKind kind) { return panels.panel(kind); }
    template <class List>
    List* list(PanelKind kind)
    {
        // The static_cast relies on the caller naming the list class that the panel of that kind
        // actually holds.
        return static_cast<List*>(panel(kind)->List());
    }
    std::vector<std::string> column(CCommListCtrl* l, int c)
    {
        std::vector<std::string> out;
        for (int row = 0; row < l->rowCount(); ++row)
            out.push_back(l->cellText(row, c));
        return out;
    }
    static void clickHeader(CCommListCtrl* l, int section)
    {
        // Clicks 5 px to the right of the section's left edge in header viewport coordinates,
        // which lands inside the section as long as it is wider than that.
        QTest::mouseClick(l->header()->viewport(), Qt::LeftButton, {},
                          QPoint(l->header()->sectionViewportPosition(section) + 5, 5));
    }
    static QAction* menuAction(QMenu& menu, int id)
    {
        // Returns the first non-separator action whose data equals the command id, or nullptr when
        // the menu has none.
        for (QAction* a : menu.actions())
            if (a->data().toInt() == id && !a->isSeparator())
                return a;
        return nullptr;
    }

    FakePanelDialogs dialogs;
    // Declared after dialogs so the reference it takes is to an already-built member, since
    // members are initialised in declaration order.
    WidgetPanels panels{core, dialogs};
};

TEST_F(PanelTest, PanelsArePlacedOnTheScreenAndKeepTheirSmallestSize)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        PanelKind kind;
        int topRoomCount;
    } cases[] = {{PanelKind::TopRoom, 15}, {PanelKind::TopRoom, 16}, {PanelKind::User, 3},
                 {PanelKind::Room, 3},     {PanelKind::Friend, 3}};
    // Each panel opens at its own place whether or not another window of the program stands
    // there, with room enough elsewhere on the screen.
    for (const bool covered : {false, true}) {
        for (const Case& c : cases) {
            topRooms(c.topRoomCount);
            // panelPlacement returns a rectangle relative to the available area, which is then
            // moved by the area's origin. 15 and 16 top rooms are both tried because the top-room
            // panel's placement takes the room count.
            const PanelRect want = panelPlacement(c.kind, area.width(), area.height(), core.state.topRooms.size());
            const QRect place(area.x() + want.left, area.y() + want.top, want.right - want.left, want.bottom - want.top);
            QWidget other;
            // The other window covers the expected place, inset 20 px on each side. In the covered
            // pass it is shown, and the panel must still open exactly there.
            other.setGeometry(place.adjusted(20, 20, -20, -20));
            if (covered)
                other.show();
            ASSERT_TRUE(panels.create(c.kind));
            const QRect got = panel(c.kind)->geometry();
            EXPECT_EQ(got, place) << int(c.kind) << " with " << c.topRoomCount << " top rooms"
                                  << (covered ? ", another window open there" : "");
            EXPECT_EQ(panel(c.kind)->minimumSize(), QSize(minimumPanelWidth(c.kind), minimumPanelHeight(c.kind)));
            EXPECT_TRUE(panel(c.kind)->isVisible());
            EXPECT_TRUE(panel(c.kind)->windowFlags() & Qt::FramelessWindowHint);
            panels.destroy(c.kind);
        }
    }
    // Worked value: on an 800 by 740 area with 16 top rooms, the top-room panel is 350 px tall.
    EXPECT_EQ(panelPlacement(PanelKind::TopRoom, 800, 740, 16).bottom - panelPlacement(PanelKind::TopRoom, 800, 740, 16).top, 350);
}

TEST_F(PanelTest, ListAndButtonsFollowTheSize)
{
    topRooms(3);
    createTopRoomPanel(core);
    CListPanel* p = panel(PanelKind::TopRoom);
    ASSERT_NE(p, nullptr);
    // Creating the top-room panel is expected to leave the status at 1.
    EXPECT_EQ(core.state.status, 1);
    p->resize(500, 320);
    // At 500 by 320 the list keeps 12 px at the left and right, 33 px above and 12 px below,
    // giving 476 by 275.
    EXPECT_EQ(p->List()->geometry(), QRect(12, 33, 500 - 24, 320 - 45));
    struct Case {
        int action;
        int frameWidth;
        int rightOffset;
        int controlId;
    } cases[] = {{0, 30, 72, 800300}, {1, 30, 42, 800301}, {2, 24, 12, 800302}};
    // Each frame's left edge is width - frame width - offset. For action 0 that is 500 - 30 - 72 =
    // 398, for action 1 it is 500 - 30 - 42 = 428, and for action 2 it is 500 - 24 - 12 = 464, all
    // 6 px from the top.
    for (const Case& c : cases) {
        CPanelButton* b = p->CaptionButton(c.action);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->FrameWidth(), c.frameWidth);
        // The frame stands at (width - frame width - offset, 6); the button is its shape in it.
        const QImage strip = skin::loadBitmapResource(b->BitmapId());
        // The button is expected to cover only the bounding box of the opaque shape in the first
        // frame of its bitmap strip (frame width by 21), not the whole frame.
        const QRect shape = CBitmapRegion::BitmapToRegion(strip.copy(0, 0, c.frameWidth, 21)).boundingRect();
        EXPECT_EQ(b->geometry(), shape.translated(500 - c.frameWidth - c.rightOffset, 6)) << c.action;
        EXPECT_EQ(b->ControlId(), c.controlId);
    }
    EXPECT_EQ(p->CaptionButton(1)->toolTip(), QStringLiteral("Hide"));
}

TEST_F(PanelTest, CaptionButtonActsOnlyWhenReleasedOverItself)
{
    topRooms(2);
    createTopRoomPanel(core);
    CListPanel* p = panel(PanelKind::TopRoom);
    CPanelButton* hide = p->CaptionButton(CTopRoomListDlg::ACTION_HIDE);
    QTest::mousePress(hide, Qt::LeftButton, {}, QPoint(5, 5));
    // The release lands outside the button, so nothing happens: the panel stays visible and no
    // hidden notice is sent.
    QTest::mouseRelease(hide, Qt::LeftButton, {}, QPoint(-20, 40));
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(hub.count(WM_HUB_TOP_ROOM_LIST_HIDDEN), 0u);

    QTest::mousePress(hide, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(hide, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(hub.count(WM_HUB_TOP_ROOM_LIST_HIDDEN), 1u);
    // Hiding only makes the panel invisible; the core still holds it, so showPanel can bring the
    // same panel back.
    EXPECT_TRUE(core.hasPanel(PanelKind::TopRoom)) << "hiding keeps the panel";
    showPanel(core, PanelKind::TopRoom, SW_SHOW);
    EXPECT_TRUE(isPanelVisible(core, PanelKind::TopRoom));
}

TEST_F(PanelTest, ExitLogsOutEvenOutsideARoom)
{
    topRooms(2);
    core.state.loggedIn = true;
    createTopRoomPanel(core);
    CPanelButton* exit = panel(PanelKind::TopRoom)->CaptionButton(CTopRoomListDlg::ACTION_EXIT);
    // Exit is expected to send one logout request, drop the server connection and post one logout
    // notice, even though the status is 1 (outside a room).
    QTest::mouseClick(exit, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(server.sentWith(SRV_LOGOUT).size(), 1u);
    EXPECT_FALSE(server.connected);
    EXPECT_EQ(hub.count(WM_HUB_LOGOUT), 1u);
}

TEST_F(PanelTest, HideAndGoToTopRoomButtonsOfTheOtherPanels)
{
    struct Case {
        PanelKind kind;
        int action;
        uint32_t notice;
        bool hides;
    } cases[] = {
        {PanelKind::Room, CRoomListDlg::ACTION_HIDE, WM_HUB_ROOM_LIST_HIDDEN, true},
        {PanelKind::Room, CRoomListDlg::ACTION_GO_TOP_ROOM, WM_HUB_GO_TOP_ROOM, false},
        {PanelKind::User, CUserListDlg::ACTION_HIDE, WM_HUB_USER_LIST_HIDDEN, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(panels.create(c.kind));
        QTest::mouseClick(panel(c.kind)->CaptionButton(c.action), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_EQ(hub.count(c.notice), 1u) << c.notice;
        // Hide buttons leave the panel invisible, while Go to Top Room leaves it shown.
        EXPECT_EQ(panel(c.kind)->isVisible(), !c.hides);
        panels.destroy(c.kind);
    }
}

TEST_F(PanelTest, TransparencyAtCreationMakesAHundredOrMoreOpaque)
{
    struct Case {
        unsigned percent;
        int applied;
        double opacity;
    } cases[] = {{50, 1, 127 / 255.0}, {100, 1, 1.0}, {150, 1, 1.0}, {255, 1, 1.0}, {0, 1, 1.0}, {50, 0, 1.0}};
    for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User}) {
        // Each panel reads its own byte of panelTransparency: byte 1 for the top room, byte 2 for
        // the room and byte 3 for the user panel. So 50 for the room panel is stored as 50 << 16.
        const int byte = kind == PanelKind::TopRoom ? 1 : kind == PanelKind::Room ? 2 : 3;
        for (const Case& c : cases) {
            // Cases: 50 with transparencyApplied set gives 127/255, which is 50 % of 255 with the
            // half dropped. Values of 100 and above, and 0, give a fully opaque panel. When
            // transparencyApplied is 0, creation always gives full opacity.
            core.state.panelTransparency = c.percent << (8 * byte);
            core.state.transparencyApplied = c.applied;
            ASSERT_TRUE(panels.create(kind));
            EXPECT_NEAR(panel(kind)->windowOpacity(), c.opacity, 0.01) << int(kind) << " at " << c.percent;
            panels.destroy(kind);
        }
    }
    // And on a panel that exists: 50, 100 and 0 for the top room, room and user panels.
    core.state.transparencyApplied = 0;
    for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User}) {
        ASSERT_TRUE(panels.create(kind));
        core.markPanel(kind, true);
        panel(kind)->setWindowOpacity(0.5);
    }
    core.state.panelTransparency = 50u << 8 | 100u << 16 | 0u << 24;
    applyPanelTransparency(core);
    EXPECT_NEAR(panel(PanelKind::TopRoom)->windowOpacity(), 127 / 255.0, 0.01);
    EXPECT_NEAR(panel(PanelKind::Room)->windowOpacity(), 1.0, 0.01);
    EXPECT_NEAR(panel(PanelKind::User)->windowOpacity(), 0.5, 0.01) << "0 changes nothing";
}

TEST_F(PanelTest, DestroyedPanelLeavesItsRectangleInTheSettings)
{
    topRooms(2);
    createTopRoomPanel(core);
    panel(PanelKind::TopRoom)->setGeometry(40, 50, 330, 260);
    const QRect frame = panel(PanelKind::TopRoom)->frameGeometry();
    // destroyPanel returns 1 for a panel that existed and 0 once it is gone. The saved right and
    // bottom are left + width and top + height, one past QRect::right() and QRect::bottom().
    EXPECT_EQ(destroyPanel(core, PanelKind::TopRoom), 1);
    const PanelRect saved = core.state.settings->topRoomPanel;
    EXPECT_EQ(saved.left, frame.left());
    EXPECT_EQ(saved.top, frame.top());
    EXPECT_EQ(saved.right, frame.left() + frame.width());
    EXPECT_EQ(saved.bottom, frame.top() + frame.height());
    EXPECT_EQ(panel(PanelKind::TopRoom), nullptr);
    EXPECT_EQ(destroyPanel(core, PanelKind::TopRoom), 0);
}

TEST_F(PanelTest, TopRoomListRowsCurrentIndexAndEnter)
{
    topRooms(3);
    // Top 3 gets access "0" and is the room the user may not enter. Top 10 is added to show that
    // the number column sorts 10 after 3.
    core.state.topRooms[2].access = "0";
    core.state.topRooms.push_back({10, "Top 10", "N", 12});
    createTopRoomPanel(core);
    auto* l = list<CTopRoomListCtrl>(PanelKind::TopRoom);
    EXPECT_EQ(column(l, 0), (std::vector<std::string>{"1", "2", "3", "10"})) << "numbers, not texts";
    EXPECT_EQ(l->cellText(1, 1), "Top 2(6)");
    EXPECT_EQ(l->selectedRow(), 0);
    // The first row starts selected, and the core's topRoomIndex follows the selected row's room
    // number.
    EXPECT_EQ(core.state.topRoomIndex, 1);

    l->focusRow(2, true);
    EXPECT_EQ(core.state.topRoomIndex, 3);
    l->runCommand(CTopRoomListCtrl::ID_ENTER);
    EXPECT_EQ(told(), std::vector<std::string>{"Sorry, You have no authority to enter this top room."});
    EXPECT_EQ(hub.count(WM_HUB_ENTER_TOP_ROOM), 0u);

    l->focusRow(1, true);
    // Return on Top 2, whose access is "Y", enters it and copies the access into topRoomAccess.
    QTest::keyClick(l, Qt::Key_Return);
    EXPECT_EQ(hub.count(WM_HUB_ENTER_TOP_ROOM), 1u);
    EXPECT_EQ(core.state.topRoomAccess, "Y");

    // A text sort of the name column puts 12 users before 3.
    core.state.topRooms = {{1, "Same", "N", 3}, {2, "Same", "N", 12}};
    // After a refill, clicking the name column makes it the sort key. Its cells sort as text, so
    // '1' in "Same(12)" comes before '3' in "Same(3)".
    l->fill();
    clickHeader(l, 1);
    EXPECT_EQ(core.state.topRoomSortKey, 1);
    EXPECT_EQ(column(l, 1), (std::vector<std::string>{"Same(12)", "Same(3)"}));
}

TEST_F(PanelTest, RoomListShowsOccupancyAndSortsNumbersAsNumbersAfterARefill)
{
    core.state.topRoomIndex = 1;
    // Rooms 2, 10 and 9; room 9 carries a negative current count ("-3") to show how it is stored.
    core.state.rooms = {room(2, "2", "two", "10", "9", "a", "a"), room(10, "0", "ten", "10", "10", "b", "b"),
                        room(9, "2", "nine", "8", "-3", "c", "c")};
    ASSERT_EQ(createRoomPanel(core), 1);
    auto* l = list<CRoomListCtrl>(PanelKind::Room);
    // The start value sorts the secret rooms after the others.
    EXPECT_EQ(column(l, CRoomListCtrl::kSecretColumn), (std::vector<std::string>{"N", "N", "Y"}));
    EXPECT_EQ(core.state.rooms[static_cast<std::size_t>(core.state.roomPosition(9))].currentUsers, "0")
        << "a negative count is written back as 0";

    // Clicking the index header sorts 2, 9, 10 by number rather than as text ("10" before "2"),
    // and the refill after it keeps that order.
    clickHeader(l, 0);
    EXPECT_EQ(core.state.roomSortKey, CRoomListCtrl::kIndexColumn);
    EXPECT_EQ(column(l, CRoomListCtrl::kIndexColumn), (std::vector<std::string>{"2", "9", "10"}));
    l->fill();
    EXPECT_EQ(column(l, CRoomListCtrl::kIndexColumn), (std::vector<std::string>{"2", "9", "10"}))
        << "the index column stays numeric after a refill";

    clickHeader(l, 1);
    // The current-user column sorts numerically too: room 9's 0 (written back from -3), then 9,
    // then 10. Its cell shows current / maximum, as in "10 / 10".
    EXPECT_EQ(column(l, CRoomListCtrl::kCurrentUsersColumn), (std::vector<std::string>{"0", "9", "10"}));
    l->fill();
    EXPECT_EQ(column(l, CRoomListCtrl::kCurrentUsersColumn), (std::vector<std::string>{"0", "9", "10"}));
    EXPECT_EQ(l->cellText(2, 1), "10 / 10");

    clickHeader(l, 2);
    EXPECT_EQ(column(l, 2), (std::vector<std::string>{"nine", "ten", "two"}));
}

TEST_F(PanelTest, SorterKeepsEachRowWhole)
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    // Keys mix numbers with a text that has none. Each row's user data is its position times 100
    // and column 1 holds that position, so a row torn apart by the sort would fail the data check.
    const char* keys[] = {"10", "2", "abc", "9"};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QTreeWidgetItem(&tree, {QString::fromLatin1(keys[i]), QString::number(i)});
        item->setData(0, Qt::UserRole, i * 100);
    }
    tree.setCurrentItem(tree.topLevelItem(1));
    // Ascending: "abc" counts as 0 and comes first, then 2, 9 and 10. The current item was "2"
    // before the sort and is still "2" after it.
    CListColumnSorter(&tree, 0, true).Sort();
    QStringList order;
    for (int row = 0; row < 4; ++row) {
        const QTreeWidgetItem* item = tree.topLevelItem(row);
        order << item->text(0);
        EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), item->text(1).toInt() * 100) << "the row's own data";
    }
    EXPECT_EQ(order, (QStringList{"abc", "2", "9", "10"})) << "a text without a number counts as 0";
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("2")) << "the current row moves with its row";
    CListColumnSorter(&tree, 0, false).Sort();
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("10"));
}

TEST_F(PanelTest, RoomInfoEditsAnEmptyRoomOfOnesOwnAndShowsAnyOther)
{
    core.state.topRoomIndex = 1;
    // An empty room ("0" users) whose captain and creator are both "me", so Room Info opens the
    // edit dialog.
    core.state.rooms = {room(4, "0", "mine", "6", "0", "me", "me")};
    ASSERT_EQ(createRoomPanel(core), 1);
    auto* l = list<CRoomListCtrl>(PanelKind::Room);
    dialogs.editAnswer = true;
    // Queued for the room list request that a confirmed update sends to refresh the list.
    server.reply(SRV_ROOM_LIST, SUB_REQUEST, SRV_STATUS_OK, {"1", "0", "mine", "6", "0", "me", "4", "0", "me"});
    l->runCommand(CRoomListCtrl::ID_ROOM_INFO);
    ASSERT_EQ(dialogs.edited.size(), 1u);
    // The edit request is expected to carry the password as "****", the room's maximum as a number
    // and the room's index.
    EXPECT_EQ(dialogs.edited[0].password, "****");
    EXPECT_EQ(dialogs.edited[0].maxUsers, 6);
    EXPECT_EQ(dialogs.edited[0].roomIndex, 4);
    EXPECT_EQ(server.sentWith(SRV_ROOM_LIST).size(), 1u) << "an update refreshes the list";

    // With one user inside, the same command only shows the room's information, and the edit count
    // stays at one.
    core.state.rooms[0].currentUsers = "1";
    l->runCommand(CRoomListCtrl::ID_ROOM_INFO);
    EXPECT_EQ(dialogs.edited.size(), 1u);
    ASSERT_EQ(dialogs.roomInfoShown.size(), 1u);
    EXPECT_EQ(dialogs.roomInfoShown[0].name, "mine");

    // Create Room... asks the hub to enter the new room only when it was made.
    l->runCommand(CRoomListCtrl::ID_CREATE_ROOM);
    EXPECT_EQ(hub.count(WM_HUB_ENTER_ROOM), 0u);
    dialogs.createAnswer = true;
    l->runCommand(CRoomListCtrl::ID_CREATE_ROOM);
    EXPECT_EQ(hub.count(WM_HUB_ENTER_ROOM), 1u);
}

TEST_F(PanelTest, RoomMenuNamesTheInformationItemAndGreysDeleteForACaptainWhoDidNotCreateIt)
{
    core.state.topRoomIndex = 1;
    // "me" is captain but "bob" created the room and two users are in it, so Delete is greyed
    // while Enter stays available.
    core.state.rooms = {room(4, "2", "r", "6", "2", "me", "bob")};
    ASSERT_EQ(createRoomPanel(core), 1);
    auto* l = list<CRoomListCtrl>(PanelKind::Room);
    auto menu = l->buildMenu(QPoint());
    EXPECT_EQ(menuAction(*menu, CRoomListCtrl::ID_ROOM_INFO)->text(), QStringLiteral("Room Infomation..."));
    EXPECT_FALSE(menuAction(*menu, CRoomListCtrl::ID_DELETE_ROOM)->isEnabled());
    EXPECT_TRUE(menuAction(*menu, CRoomListCtrl::ID_ENTER)->isEnabled());
    EXPECT_EQ(menuAction(*menu, CRoomListCtrl::ID_GO_TOP_ROOM)->text(), QStringLiteral("Go to Top Room"));

    // The Menu caption button runs the same menu; here the user picks Go to Top Room.
    CCommListCtrl::setMenuRunner([](QMenu& m, const QPoint&) { return menuAction(m, CRoomListCtrl::ID_GO_TOP_ROOM); });
    QTest::mouseClick(panel(PanelKind::Room)->CaptionButton(CRoomListDlg::ACTION_MENU), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(hub.count(WM_HUB_GO_TOP_ROOM), 1u);
}

TEST_F(PanelTest, UserListIconsPerRow)
{
    CommState& s = core.state;
    s.status = 2;
    s.roomIndex = 5;
    s.currentRoom.room = room(5, "2", "r", "9", "4", "cap", "cap");
    s.rooms = {s.currentRoom.room};
    // The blocked list holds "BLOCKED" and the row id is "blocked", so the match ignores case.
    // rejectFlag 1 and awayFlag 0 are the user's own flags, which the own row "me" shows.
    s.blocked = {"BLOCKED"};
    s.rejectFlag = 1;
    s.awayFlag = 0;
    peer.connectSlot(0, "busy");
    // peerStatus is copied from the fake peer table, and flags 16 and 17 are then set on that copy
    // for "busy" only.
    s.peerStatus = peer.table;
    s.peerStatus.slot[0].flags[kvoStatusPeerFlag(16)] = 1;
    s.peerStatus.slot[0].flags[kvoStatusPeerFlag(17)] = 1;
    s.userSortKey = 0; // keep the stored order
    s.roomUsers = {user("Y", "N", "cap", "M"), user("", "", "quiet", ""), user("N", "Y", "blocked", "F"),
                   user("Y", "Y", "busy", "M"), user("Y", "Y", "me", "F")};
    ASSERT_EQ(createUserPanel(core), 1);
    auto* l = list<CUserListCtrl>(PanelKind::User);
    struct Case {
        const char* id;
        std::array<int, 7> icons;
        bool bold;
    } cases[] = {
        {"cap", {0, 3, 4, 6, -1, -1, -1}, false},
        {"quiet", {-1, -1, -1, -1, -1, -1, -1}, false},
        {"blocked", {1, 2, 5, -1, 7, -1, -1}, false},
        {"busy", {0, 2, 4, -1, -1, 8, 9}, true},
        // The own row: never bold, its marks from the own flags.
        {"me", {0, 2, 5, -1, -1, 8, -1}, false},
    };
    // Reading the table, the seven icon positions come from these sources in order: camera (Y 0, N
    // 1), audio (Y 2, N 3), gender (M 4, F 5), captain 6, blocked 7, flag 16 or the own reject
    // flag 8, and flag 17 9. -1 means no icon, as for "quiet", whose fields are empty.
    for (const Case& c : cases) {
        int row = -1;
        for (int r = 0; r < l->rowCount(); ++r)
            if (l->cellText(r, CUserListCtrl::kIdColumn) == c.id)
                row = r;
        ASSERT_GE(row, 0) << c.id;
        EXPECT_EQ(l->rowIcons(row), c.icons) << c.id;
    }
    // Outside a room nobody wears the captain's mark.
    s.status = 1;
    // Row 0 is "cap" because userSortKey 0 keeps the stored order; with status 1 its captain
    // position becomes -1.
    EXPECT_EQ(l->rowIcons(0)[3], -1);
}

TEST_F(PanelTest, UserListKeepsItsSortAcrossARoomUsersPushAndShowsTextsAsTheyCame)
{
    core.state.status = 2;
    core.state.roomUsers = {user("Y", "Y", "bob", "M", "Norway"), user("Y", "Y", "amy", "F", "Chile")};
    ASSERT_EQ(createUserPanel(core), 1);
    auto* l = list<CUserListCtrl>(PanelKind::User);
    // With rows given as bob then amy, the list shows amy first, sorted by id.
    EXPECT_EQ(column(l, CUserListCtrl::kIdColumn), (std::vector<std::string>{"amy", "bob"}));
    clickHeader(l, 3);
    EXPECT_EQ(core.state.userSortKey, 3);

    // Three users, ten fields each, in the same layout as user(); zed's alias holds markup on
    // purpose.
    server.push(server::PUSH_ROOM_USERS.code, server::PUSH_ROOM_USERS.sub, {"Y", "Y", "zed", "1", "2", "<b>Zed</b>", "M", "Austria", "Graz", "de",
                          "Y", "Y", "amy", "1", "2", "amy", "F", "Chile", "x", "es",
                          "Y", "Y", "bob", "1", "2", "bob", "M", "Norway", "y", "no"});
    handleServerNotice(core, server::WM_COMMMNGR_ROOM_USERS);
    // After the push is handled, the country sort chosen by the header click still holds.
    EXPECT_EQ(column(l, 3), (std::vector<std::string>{"Austria", "Chile", "Norway"}));
    EXPECT_EQ(l->cellText(0, 2), "<b>Zed</b>") << "an alias is text, never markup";
}

TEST_F(PanelTest, UserListCommands)
{
    CommState& s = core.state;
    s.loggedIn = true;
    s.status = 2;
    s.topRoomIndex = 1;
    s.roomIndex = 5;
    s.captain = 1;
    s.roomUsers = {user("Y", "Y", "bob", "M"), user("Y", "Y", "me", "M")};
    ASSERT_EQ(createUserPanel(core), 1);
    auto* l = list<CUserListCtrl>(PanelKind::User);
    l->focusRow(0, true);
    ASSERT_EQ(l->selectedId(), "bob");

    l->runCommand(CUserListCtrl::ID_SEND_MAIL);
    EXPECT_EQ(s.selectedUserId, "bob");
    EXPECT_EQ(hub.count(WM_HUB_SEND_MAIL_TO_SELECTED), 1u);
    l->runCommand(CUserListCtrl::ID_REJECT);
    EXPECT_EQ(s.blockRequestId, "bob");
    EXPECT_EQ(hub.count(WM_HUB_BLOCK_SELECTED_USER), 1u);
    l->runCommand(CUserListCtrl::ID_USER_INFO);
    EXPECT_EQ(dialogs.userInfoShown, std::vector<std::string>{"bob"});
    l->runCommand(CUserListCtrl::ID_ADD_FRIEND);
    EXPECT_EQ(dialogs.addFriendAskedWith, std::vector<std::string>{"bob"});

    // Handover answered No: no request, but the room is still fetched again.
    prompter.scriptMessageBox(IDNO);
    l->runCommand(CUserListCtrl::ID_HAND_OVER);
    EXPECT_TRUE(server.sentWith(SRV_HAND_OVER_OWNER).empty());
    EXPECT_EQ(server.sentWith(SRV_ENTER_ROOM).size(), 1u);
    EXPECT_EQ(told().back(), "Will you surrender your room ownership to (bob) ?");

    // Enter connects to the selected member, unless he is being asked already.
    QTest::keyClick(l, Qt::Key_Return);
    // Enter on bob's row arms the connect queue timer and sends at least one connect request. The
    // second Enter sends none while that attempt is pending.
    EXPECT_EQ(timer.armed.count(CONNECT_QUEUE_TIMER), 1u) << "bob's attempt paces the queue";
    // Through the relay; the server names none here, and bob is asked to connect back.
    const std::size_t asked = server.sentWith(SRV_CONNECT).size();
    EXPECT_GE(asked, 1u);
    QTest::keyClick(l, Qt::Key_Return);
    EXPECT_EQ(server.sentWith(SRV_CONNECT).size(), asked) << "asked again while his attempt waits for its outcome";

    auto menu = l->buildMenu(QPoint());
    // The menu is built again after bob is blocked, because each build reads the state at that
    // moment.
    s.blocked = {"bob"};
    menu = l->buildMenu(QPoint());
    EXPECT_EQ(menuAction(*menu, CUserListCtrl::ID_REJECT)->text(), QStringLiteral("Accept Connection"));
    EXPECT_FALSE(menuAction(*menu, CUserListCtrl::ID_CONNECT)->isEnabled());
}

TEST_F(PanelTest, FriendPanelFetchesItsFriendsFollowsTheSelectionAndEndsItself)
{
    core.state.status = 2;
    core.state.roomUsers = {user("Y", "Y", "inroom", "M")};
    // The friend list reply gives three rows whose ids are Pal, inroom and far. The online reply
    // names "pal" and "INROOM" in other letters.
    server.reply(SRV_FRIEND_LIST, SUB_REQUEST, SRV_STATUS_OK, {"1", "3", "Pal", "old friend", "inroom", "here", "far", "away"});
    server.reply(SRV_ONLINE_FRIENDS, SUB_REQUEST, SRV_STATUS_OK, {"2", "pal", "INROOM"});
    ASSERT_EQ(createFriendPanel(core), 1);
    auto* p = static_cast<CFriendListDlg*>(panel(PanelKind::Friend));
    auto* l = p->FriendList();
    EXPECT_EQ(column(l, 1), (std::vector<std::string>{"Pal", "inroom", "far"}));
    // Row 0 has the focus but no selection, so both caption buttons start disabled.
    EXPECT_EQ(l->focusedRow(), 0) << "row 0 has the focus";
    EXPECT_EQ(l->selectedRow(), -1) << "but is not selected";
    CPanelButton* invite = p->CaptionButton(CFriendListDlg::ACTION_INVITE);
    CPanelButton* remove = p->CaptionButton(CFriendListDlg::ACTION_DELETE);
    EXPECT_FALSE(invite->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(p->geometry().topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());

    struct Case {
        int row;
        bool invite, remove;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, true}};
    // Invite follows the friend menu's rule. Row 0 (Pal) is online and outside the room, so it can
    // be invited. Row 1 is online but already in the room, and row 2 is offline, so neither can.
    // Delete needs only a selected row.
    for (const Case& c : cases) {
        l->focusRow(c.row, true);
        EXPECT_EQ(invite->isEnabled(), c.invite) << c.row;
        EXPECT_EQ(remove->isEnabled(), c.remove) << c.row;
    }
    EXPECT_TRUE(l->isOnline(0)) << "ids compare without regard to case";
    EXPECT_FALSE(l->isOnline(2));

    QTest::mouseClick(p->CaptionButton(CFriendListDlg::ACTION_EXIT), Qt::LeftButton, {}, QPoint(3, 3));
    // Exit drops the panel from the core at once. The widget itself goes away later, so the test
    // waits up to 5 s for the panel slot to empty before making a new panel.
    EXPECT_FALSE(core.hasPanel(PanelKind::Friend));
    QTRY_VERIFY_WITH_TIMEOUT(panel(PanelKind::Friend) == nullptr, 5000);
    ASSERT_EQ(createFriendPanel(core), 1) << "a new friend panel can be made";
    // Escape ends the friend panel just as Exit does.
    QTest::keyClick(panel(PanelKind::Friend), Qt::Key_Escape);
    EXPECT_FALSE(core.hasPanel(PanelKind::Friend));
}

TEST_F(PanelTest, FriendMenuWithoutFriends)
{
    server.reply(SRV_FRIEND_LIST, SUB_REQUEST, SRV_STATUS_OK, {"0", "0"});
    server.reply(SRV_ONLINE_FRIENDS, SUB_REQUEST, SRV_STATUS_OK, {"0"});
    ASSERT_EQ(createFriendPanel(core), 1);
    auto* l = static_cast<CFriendListDlg*>(panel(PanelKind::Friend))->FriendList();
    auto menu = l->buildMenu(l->viewport()->mapToGlobal(QPoint(20, 20)));
    // With no friends and no row, every item that needs a selected friend is greyed, and only Add
    // Friend and Refresh stay enabled.
    for (int id : {CFriendListCtrl::ID_DELETE_FRIEND, CFriendListCtrl::ID_INVITE, CFriendListCtrl::ID_SEND_MESSAGE,
                   CFriendListCtrl::ID_SEND_MAIL})
        EXPECT_FALSE(menuAction(*menu, id)->isEnabled()) << id;
    EXPECT_TRUE(menuAction(*menu, CFriendListCtrl::ID_ADD_FRIEND)->isEnabled());
    EXPECT_TRUE(menuAction(*menu, CFriendListCtrl::ID_REFRESH)->isEnabled());
}

} // namespace
} // namespace kvo::comm::test

namespace kvo::comm::test {
namespace {

class CommUiTest : public UiFixture {};

TEST_F(CommUiTest, PutsThePanelsAndDialogsInPlaceForItsLifetime)
{
    core.state.topRooms = {{1, "Lobby", "N", 2}};
    {
        // While it lives, CommUi installs its own panels and dialogs on the core, and panels
        // created through the core operations belong to it.
        CommUi ui(core, std::make_unique<FakePhotoCamera>());
        EXPECT_EQ(&core.panels(), &ui.panels());
        EXPECT_EQ(&core.dialogs(), &ui.dialogs());
        createTopRoomPanel(core);
        ASSERT_NE(ui.panels().panel(PanelKind::TopRoom), nullptr);
        EXPECT_TRUE(isPanelVisible(core, PanelKind::TopRoom));
    }
    // When it ends, the core loses its panels, its panel and dialog hosts are no longer the widget
    // ones, and no list panel remains among the top-level widgets.
    EXPECT_FALSE(core.hasPanel(PanelKind::TopRoom)) << "the panels end with it";
    EXPECT_EQ(dynamic_cast<WidgetPanels*>(&core.panels()), nullptr);
    EXPECT_EQ(dynamic_cast<WidgetDialogs*>(&core.dialogs()), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return dynamic_cast<CListPanel*>(w) != nullptr; }));
}

} // namespace
} // namespace kvo::comm::test
