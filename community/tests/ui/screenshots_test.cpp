// Pictures of the panels with a few rows and of the registration and room dialogs, left in
// <build>/screenshots/ for people to look at.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "dialogs/login_dlg.h"
#include "dialogs/own_info_dlg.h"
#include "dialogs/register_dlg.h"
#include "dialogs/room_edit_dlg.h"
#include "dialogs/room_info_dlg.h"
#include "dialogs/user_info_dlg.h"
#include "panels/comm_list_ctrl.h"
#include "panels/list_panel.h"
#include "room_operations.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace kvo::comm::test {
namespace {

// Fills the shared community state with a handful of rooms, users, friends and two peers, so that
// each panel and dialog has rows to draw before it is pictured.
class Screenshots : public UiFixture {
protected:
    Screenshots()
    {
        // The core keeps these pointers. The destructor clears them because the dialogs and
        // panels, being members of this class, are destroyed before the core of the base fixture.
        core.setDialogs(&dialogs);
        core.setPanelHost(&panels);
        CommState& s = core.state;
        s.topRooms = {{1, "Lobby", "N", 12}, {2, "Members", "Y", 3}, {3, "Staff only", "0", 0}, {4, "Music", "N", 7},
                      {5, "Games", "X", 21}};
        s.topRoomIndex = 1;
        s.roomIndex = 4;
        s.rooms = {{"2", "0", "Tea room", "10", "3", "mira", 4, "mira"},
                   {"0", "0", "Secret garden", "6", "2", "jonas", 7, "jonas"},
                   {"1", "0", "Welcome hall", "10", "10", "admin", 2, "admin"},
                   {"2", "0", "Late night jazz", "8", "0", "me", 11, "me"}};
        s.status = 2;
        // The current room is a copy of the first room, the tea room.
        s.currentRoom.room = s.rooms[0];
        // Builds a user record whose two addresses are the same for everyone; only the other eight
        // fields vary.
        auto user = [](const char* camera, const char* audio, const char* id, const char* alias, const char* gender,
                       const char* country, const char* city, const char* language) {
            RoomUserRecord u;
            u.field = {camera, audio, id, "10.0.0.1", "198.51.100.1", alias, gender, country, city, language};
            return u;
        };
        // Theo's alias carries markup tags, so the pictures show how the panels draw such a name.
        s.roomUsers = {user("Y", "Y", "mira", "Mira", "F", "Korea", "Seoul", "Korean"),
                       user("Y", "N", "jonas", "Jonas", "M", "Germany", "Hamburg", "German"),
                       user("N", "Y", "sofia", "Sofia", "F", "Chile", "Santiago", "Spanish"),
                       user("Y", "Y", "theo", "<b>Theo</b>", "M", "France", "Lyon", "French"),
                       user("Y", "Y", "me", "Me", "M", "Korea", "Busan", "Korean")};
        s.blocked = {"sofia"};
        peer.connectSlot(0, "mira");
        peer.connectSlot(1, "theo");
        s.peerStatus = peer.table;
        // The flags are set only on the state's copy of the peer table; the fake peer's own table
        // keeps them clear.
        s.peerStatus.slot[1].flags[kvoStatusPeerFlag(17)] = 1;
        s.peerStatus.slot[1].flags[kvoStatusPeerFlag(16)] = 1;
        s.awayFlag = 1;
        s.userSortKey = 0;
        s.friends = {{"mira", "from the choir"}, {"jonas", "work"}, {"lena", "school friend"}};
        s.loginAlarms = {"mira", "jonas"};
        s.countries = {"Chile", "France", "Germany", "Korea"};
        s.languages = {"English", "French", "Korean", "Spanish"};
        // Friend list and online-friends requests get a scripted failed reply. The friend panel
        // below is still expected to have more than two rows, which the three friends above give
        // it.
        server.reply(SRV_FRIEND_LIST, SUB_REQUEST, SRV_STATUS_FAILED);
        server.reply(SRV_ONLINE_FRIENDS, SUB_REQUEST, SRV_STATUS_FAILED);
    }
    ~Screenshots() override
    {
        core.setPanelHost(nullptr);
        core.setDialogs(nullptr);
    }

    // Shows the window, waits until it is exposed, grabs it and writes the picture, then checks
    // every pixel's colour bits against the key colour, ignoring alpha. A failed assertion here
    // returns only from this helper, so the calling test goes on with its next picture.
    static void save(QWidget* window, const char* name)
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QImage shot = window->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // The file is written before the pixel scan, so a picture that shows the key colour is
        // still left on disk to look at.
        ASSERT_TRUE(shot.save(screenshotPath(QString::fromLatin1(name))));
        // The key colour never shows.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ASSERT_NE(shot.pixel(x, y) & 0xFFFFFF, 0xFF00FFu) << name << " " << x << "," << y;
    }

    FakePanelDialogs dialogs;
    FakePhotoCamera camera;
    // Declared after dialogs because members are built in declaration order and the panels take
    // the dialogs at construction.
    WidgetPanels panels{core, dialogs};
};

TEST_F(Screenshots, Panels)
{
    const struct {
        PanelKind kind;
        const char* file;
        // The row given focus before the picture is taken.
        int row;
    } shots[] = {
        {PanelKind::TopRoom, "comm_top_room_panel.png", 0},
        {PanelKind::Room, "comm_room_panel.png", 0},
        {PanelKind::User, "comm_user_panel.png", 2},
        {PanelKind::Friend, "comm_friend_panel.png", 0},
    };
    for (const auto& shot : shots) {
        ASSERT_TRUE(panels.create(shot.kind));
        CListPanel* p = panels.panel(shot.kind);
        // More than two rows, so focusing row 2 of the user panel lands on a row that exists.
        ASSERT_GT(p->List()->rowCount(), 2);
        p->List()->focusRow(shot.row, true);
        save(p, shot.file);
    }
}

TEST_F(Screenshots, Dialogs)
{
    CRegisterDlg registration(core, camera);
    control<QLineEdit>(&registration, CRegisterDlg::IDC_USER_ID)->setText(QStringLiteral("newbie"));
    control<QLineEdit>(&registration, CRegisterDlg::IDC_PASSWORD)->setText(QStringLiteral("pass1"));
    control<QLineEdit>(&registration, CRegisterDlg::IDC_VERIFY)->setText(QStringLiteral("pass1"));
    control<QLineEdit>(&registration, CRegisterDlg::IDC_NAME)->setText(QStringLiteral("New Bie"));
    control<QLineEdit>(&registration, CRegisterDlg::IDC_CITY)->setText(QStringLiteral("Busan"));
    control<QPlainTextEdit>(&registration, CRegisterDlg::IDC_INTRODUCTION)->setPlainText(QStringLiteral("Hello, I like jazz."));
    save(&registration, "comm_register_dialog.png");

    CRoomEditDlg create(core);
    control<QLineEdit>(&create, CRoomEditDlg::IDC_NAME)->setText(QStringLiteral("Late night jazz"));
    save(&create, "comm_room_create_dialog.png");

    // An update dialog built from a request for the secret garden.
    CRoomEditDlg update(core, RoomEditRequest{6, 7, 1, "me", "Secret garden", "0", "****"});
    save(&update, "comm_room_update_dialog.png");

    CRoomInfoDlg info(core.state.rooms[1]);
    save(&info, "comm_room_info_dialog.png");

    // Queued before Load, which is then required to succeed, so the picture shows the dialog
    // filled from this answer.
    server.reply(SRV_USER_INFO, SUB_REQUEST, SRV_STATUS_OK,
                 {"mira", "Mira Kim", "F", "", "", "", "", "", "", "0", "", "", "Choir singer and tea lover.", "0", "N",
                  "", "Korea", "Seoul", "Korean"});
    CUserInfoDlg user(core, camera, "mira");
    ASSERT_TRUE(user.Load());
    save(&user, "comm_user_info_dialog.png");

    // Opened with an empty settings path, over the servers the state already holds.
    CLoginDlg login(core, {});
    save(&login, "comm_login_dialog.png");
}

} // namespace
} // namespace kvo::comm::test
