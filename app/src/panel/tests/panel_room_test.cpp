// Two programs meet in a room: this process runs the hub with its login sequence and the main
// panel over the real community library and kernels; a community driver (a real client in its
// own process) is the other program. Both log in to the directory server fake and enter the
// same room; the panel's pane for the peer shows who came and clears when the peer leaves.
// Loopback addresses 127.190.0.x: the fake and this program on .1 and the peer on .3; with the
// real media libraries on .4 and .5.
#include "hub/tests/app_test_app.h"
#include "hub/tests/hub_fakes.h"

#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"
#include "hub/qt_hub_windows.h"
#include "libraries/library_ports.h"
#include "panel/hub_panel_host.h"
#include "panel/main_panel_wnd.h"
#include "panel/tests/panel_fakes.h"

#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvoAudio.h"
#include "kvoCKernel.h"
#include "kvoComm.h"
#include "kvoText.h"
#include "kvoVideo.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace kvo::app::test {
namespace {

// The upper bound for every poll in this file; each waitUntil returns false once it passes instead
// of hanging the test.
constexpr auto kWait = std::chrono::seconds(30);

// Every write and read reports Unavailable, so the hub gets no stored secret back; remove reports
// Ok so clearing a secret does not count as a failure.
class NullSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

// Built once by the static lambda and returned by reference, so every fixture shares one table:
// the quiet defaults plus the community library's startup, parent window and cleanup hooks.
const LibraryTable& communityOnly()
{
    static const LibraryTable table = [] {
        LibraryTable t = quietLibraryTable();
        // The number of remote clients comes from the real community library, not from the quiet
        // defaults.
        t.getMaxRemoteClientCount = BvComm_GetMaxRemoteClientCount;
        t.libraries[kComm] = {"kvoComm", BvComm_Startup, BvComm_SetUIParenthWnd, [] { BvComm_Cleanup(); }};
        return t;
    }();
    return table;
}

// The community with the video, voice and text chat libraries the panes draw and speak through.
const LibraryTable& withMedia()
{
    static const LibraryTable table = [] {
        // Starts from a copy of the community-only table, so adding the three media libraries here
        // leaves communityOnly() unchanged.
        LibraryTable t = communityOnly();
        t.libraries[kVideo] = {"kvoVideo", BvVideo_Startup, BvVideo_SetUIParenthWnd, [] { BvVideo_Cleanup(); }};
        t.libraries[kAudio] = {"kvoAudio", BvAudio_Startup, BvAudio_SetUIParenthWnd, [] { BvAudio_Cleanup(); }};
        t.libraries[kText] = {"kvoText", kvoText_Startup, kvoText_SetUIParenthWnd, [] { kvoText_Cleanup(); }};
        return t;
    }();
    return table;
}

// The panel's calls: the community's go to the real library; every call is recorded, and the
// five selective-send calls reach the voice library as well.
class CommunityComm final : public test::FakeComm {
public:
    using FakeComm::FakeComm;
    // Status is read straight from the library, so the panel sees the same value meetInTheRoom
    // polls.
    int getCurStatus() override { return BvComm_GetCurStatus(); }
    void setPeerStatus(const RemoteClientStatusTable& t) override
    {
        // The call is recorded first and then forwarded, so the recorded list holds it even if the
        // library does nothing with it.
        FakeComm::setPeerStatus(t);
        BvComm_SetRmtClntCnctStatus(&t);
    }
    void disconnectPeer(int s, int b) override
    {
        FakeComm::disconnectPeer(s, b);
        BvComm_RmtClntDisConnect(s, b);
    }
    int getNetTrafficLevel(int s) override { return BvComm_GetNetTrafficLevel(s); }
};

// The voice port: the call is recorded through FakeAudio and then forwarded to the real voice
// library with the same slot and on/off value.
class SelectiveAudio final : public test::FakeAudio {
public:
    using FakeAudio::FakeAudio;
    void setSelectiveSendInfo(int s, int o) override
    {
        FakeAudio::setSelectiveSendInfo(s, o);
        BvAudio_SetSelectiveSendInfo(s, o);
    }
};

// Bundles the recording fakes with the two forwarding ports. calls aliases fakes.calls, so comm,
// audio and every fake port append to one list; fakes must stay declared before calls, comm and
// audio because their initializers read it.
class CommunityPanelPorts {
public:
    test::FakeLibraryPorts fakes;
    std::vector<std::string>& calls = fakes.calls;
    CommunityComm comm{calls};
    SelectiveAudio audio{calls};
    // Only comm and audio are replaced; video, text, board and the remaining ports are the plain
    // fakes.
    LibraryPorts ports()
    {
        return {comm, audio, fakes.video, fakes.text, fakes.board, fakes.wescort, fakes.acsry, fakes.head, fakes.midi};
    }
    std::vector<std::string> callsOf(const std::string& prefix) const { return fakes.callsOf(prefix); }
};

class PanelWindowsFactory final : public QtHubWindows {
public:
    using QtHubWindows::QtHubWindows;
    // Downloads are answered with 0 at once, so nothing is fetched during the test.
    int download(const std::string&, const std::string&) override { return 0; }
};

// The list control of the community's panels with a row that has a cell beginning with text.
QTreeWidgetItem* findRow(const QString& text, QTreeWidget** owner)
{
    // Every live widget of the application is scanned; the first top-level row with any cell
    // starting with the text wins, and owner is written only on a match.
    for (QWidget* w : QApplication::allWidgets()) {
        auto* tree = qobject_cast<QTreeWidget*>(w);
        if (!tree)
            continue;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            for (int c = 0; c < item->columnCount(); ++c)
                if (item->text(c).startsWith(text)) {
                    *owner = tree;
                    return item;
                }
        }
    }
    return nullptr;
}

// Waits for the row, selects it and presses Return in its list, so the panel acts as if the user
// entered it.
bool enterRow(const QString& text)
{
    QTreeWidget* tree = nullptr;
    if (!kvo::test::waitUntil([&] { return findRow(text, &tree) != nullptr; }, kWait)) {
        // On timeout, the first two columns of every list's rows go to stderr so the log shows
        // what was offered instead.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* t = qobject_cast<QTreeWidget*>(w))
                for (int i = 0; i < t->topLevelItemCount(); ++i)
                    std::cerr << "row: " << t->topLevelItem(i)->text(0).toStdString() << "|"
                              << t->topLevelItem(i)->text(1).toStdString() << "\n";
        return false;
    }
    // Searched again because the wait's lambda kept only the list, not the row.
    QTreeWidgetItem* item = findRow(text, &tree);
    tree->setCurrentItem(item);
    QTest::keyClick(tree, Qt::Key_Return);
    return true;
}

// Fixture for one room meeting: each test gets a fresh home folder, a fake directory server on its
// own loopback address, a hub with its login sequence and a peer process started on demand.
// Members are built in declaration order, so every environment override exists before the server,
// hub and panel ports are constructed, and all are undone in reverse order after TearDown.
class TwoProgramsInARoom : public ::testing::Test {
protected:
    // block: the loopback block's host numbers of the fake (shared with this program) and the peer.
    TwoProgramsInARoom(int own = 1, int peer = 3, const LibraryTable& table = communityOnly(),
                       std::optional<LibraryPorts> panelLibraries = std::nullopt)
        : bind_("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(190, own)), own_(kvo::test::loopbackAddress(190, own)),
          peerAddress_(kvo::test::loopbackAddress(190, peer)),
          hub_(table, prompter_, secrets_, HubPorts{realLibraryPorts(), windows_, shell_}),
          panelLibs_(panelLibraries ? *panelLibraries : libs_.ports())
    {
    }
    // Order matters: the directory gets its users and the Meeting room before the server starts,
    // and the config file names the server before the hub is created, so the login sequence finds
    // it.
    void SetUp() override
    {
        appTestApp();
        setPrompter(&prompter_);
        copyMissingAssets("system/skin/");
        directory_.seedDemo();
        directory_.addUser("alice", "pass", "Alice");
        directory_.addUser("bob", "pass", "Bob");
        fake::CommunityDirectory::Room meeting;
        meeting.topRoom = 1;
        // Top room 1 and index 5 are the numbers the peer is later given with --top-room and
        // --room.
        meeting.index = 5;
        meeting.name = "Meeting";
        meeting.captain = "alice";
        directory_.addRoom(meeting);
        // Port 0 lets the system pick a free port; server_.address() then reports the bound
        // address written into the config file.
        ASSERT_TRUE(server_.start(own_ + ":0"));
        ensureDirectory(GetProgramPath(FOLDER_CONFIG));
        writeProfileString("Init", "server 1", "Fake," + server_.address(),
                           GetProgramPath(FOLDER_CONFIG) + "kavuno_server.ini");
        windows_.setHub(&hub_);
        // The hub asks for the main panel through this factory; the created panel is kept in
        // panel_, which logIn polls to know the login finished.
        windows_.setPanelFactory([this](int) -> QWidget* {
            auto* panel = new CMainPanelWnd(QString::fromStdString(GetProgramPath(FOLDER_SKIN)), panelLibs_, host_);
            if (!panel->Create(nullptr, kMainPanelId)) {
                delete panel;
                return nullptr;
            }
            panel->show();
            panel_ = panel;
            return panel;
        });
        shell_.setHub(hub_.hwnd());
        // A created hub must report 1 and show the login window before any test step runs.
        ASSERT_EQ(hub_.create(), 1);
        ASSERT_NE(windows_.loginWindow(), nullptr);
        kvo::test::pumpPosted();
    }
    // The peer is told to quit and released before the hub is destroyed and the server stopped, so
    // it does not outlive the room it is in.
    void TearDown() override
    {
        if (peer_)
            peer_->send("quit");
        peer_.reset();
        hub_.destroy();
        server_.stop();
        setPrompter(nullptr);
    }
    // Types the credentials, submits with Return, dismisses the announcement and waits for the
    // panel factory to run.
    void logIn()
    {
        CLoginWnd& login = *windows_.loginWindow();
        login.UserIdEdit()->clear();
        QTest::keyClicks(login.UserIdEdit(), "alice");
        login.PasswordEdit()->clear();
        QTest::keyClicks(login.PasswordEdit(), "pass");
        QTest::keyClick(login.PasswordEdit(), Qt::Key_Return);
        const bool announced = kvo::test::waitUntil([&] { return windows_.announcementWindow() != nullptr; }, kWait);
        // If no announcement came, every question the scripted prompter was asked is printed to
        // explain why.
        if (!announced)
            for (const auto& asked : prompter_.asked())
                std::cerr << "asked: " << asked.text << "\n";
        ASSERT_TRUE(announced) << "no announcement after the login";
        QTest::mouseClick(windows_.announcementWindow()->Button(), Qt::LeftButton);
        ASSERT_TRUE(kvo::test::waitUntil([&] { return panel_ != nullptr; }, kWait)) << "no main panel";
    }
    // The slot whose pane shows the user, or -1.
    int paneOf(const std::string& userId)
    {
        // The first connected pane whose peer id matches is returned; unconnected panes are
        // skipped even if they still hold an id.
        for (int slot = 0; slot < kRemotePaneCount; ++slot)
            if (panel_->Logic().pane(slot).connected() && panel_->Logic().pane(slot).peerUserId() == userId)
                return slot;
        return -1;
    }

    // Alice logs in through the login window and enters the room; bob, the community driver,
    // follows her in. The slot of bob's pane.
    int meetInTheRoom()
    {
        logIn();
        // A failed ASSERT inside logIn only returns from logIn, so the missing panel is checked
        // here to stop before the room lists.
        if (!panel_)
            return -1;
        EXPECT_TRUE(enterRow(QStringLiteral("Lobby"))) << "no top room list";
        EXPECT_TRUE(enterRow(QStringLiteral("Meeting"))) << "no room list";
        // The peer is started only after the community library reports status 2, which the failure
        // message takes as alice being in the room, so bob always arrives second.
        if (!kvo::test::waitUntil([] { return BvComm_GetCurStatus() == 2; }, kWait)) {
            ADD_FAILURE() << "alice is not in the room";
            return -1;
        }
        // The peer logs in as bob from its own bind address with alias Bobby, which the tests
        // later expect in the pane, and enters the same top room and room as alice.
        peer_ = std::make_unique<kvo::test::ChildProcess>(
            "community_driver",
            std::vector<std::string>{"--server", server_.address(), "--bind", peerAddress_, "--user", "bob",
                                     "--password", "pass", "--alias", "Bobby", "--top-room", "1", "--room", "5"},
            std::map<std::string, std::string>{{"KAVUNO_INTERVALS", kvo::test::scaledIntervals("peer.heartbeat_period=50,peer.watchdog_cycle=50")}});
        if (!kvo::test::waitUntil([&] { return paneOf("bob") >= 0; }, kWait)) {
            ADD_FAILURE() << "no pane shows bob";
            return -1;
        }
        // The wait's lambda kept no result, so the slot is looked up once more.
        return paneOf("bob");
    }

    // The temporary home and the backend overrides come first so they are set before the server,
    // hub and panel read them.
    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    kvo::test::ScopedEnv videoBackend_{"KAVUNO_VIDEO_BACKEND", "virtual"};
    kvo::test::ScopedEnv waveBackend_{"KAVUNO_WAVE_BACKEND", "none"};
    kvo::test::ScopedEnv bind_;
    std::string own_, peerAddress_;
    ScriptedPrompter prompter_;
    NullSecrets secrets_;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    // The windows factory gets the real community port, while the panel gets panelLibs_.
    PanelWindowsFactory windows_{realLibraryPorts().comm};
    // The shell asks for the panel widget only when it needs it, so it can be created before the
    // panel exists.
    QtHubShell shell_{[this]() -> QWidget* { return windows_.panelWidget(); }};
    CHubWnd hub_;
    HubPanelHost host_{hub_, shell_};
    CommunityPanelPorts libs_;
    LibraryPorts panelLibs_;
    // A QPointer becomes null if the panel is deleted, so checks against panel_ never touch a
    // freed window.
    QPointer<CMainPanelWnd> panel_;
    std::unique_ptr<kvo::test::ChildProcess> peer_;
};


TEST_F(TwoProgramsInARoom, EachPaneShowsItsPeerAndClearsWhenThePeerLeaves)
{
    const int slot = meetInTheRoom();
    ASSERT_GE(slot, 0);
    // The alias the video library writes into the pane.
    char alias[KVO_ALIAS_SIZE] = {};
    // Polls the kernel for the slot's alias until it equals the Bobby passed to the peer; the
    // buffer is printed on failure.
    EXPECT_TRUE(kvo::test::waitUntil(
        [&] {
            BvCKernel_GetRemoteClientUserAlias(slot, alias);
            return std::string(alias) == "Bobby";
        },
        kWait))
        << "the alias is " << alias;
    CRemoteVideoWnd* pane = panel_->RemotePane(slot);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->Button(3)->isEnabled()) << "the pane's buttons follow the connection";
    EXPECT_FALSE(libs_.callsOf("textShowMessage(bob : enter..[").empty()) << "the entry line goes to the chat";
    // The peer sees this program connected as well.
    ASSERT_TRUE(kvo::test::waitUntil(
        [&] {
            // Every JSON line the peer has written so far is scanned for a connected peer event
            // about alice.
            for (const QJsonObject& line : peer_->lines())
                if (line.value("event").toString() == "peer" && line.value("userId").toString() == "alice" &&
                    line.value("connected").toBool())
                    return true;
            return false;
        },
        kWait))
        << "bob never saw alice";

    // Cleared so the following checks see only the calls caused by the button click.
    libs_.calls.clear();
    QTest::mouseClick(pane->Button(3), Qt::LeftButton);
    // For slot 2 this is "(2,1)": the slot followed by 1 for switching the selective send on.
    const std::string on = "(" + std::to_string(slot) + ",1)";
    EXPECT_EQ(libs_.callsOf("audioSetSelectiveSendInfo"), std::vector<std::string>{"audioSetSelectiveSendInfo" + on});
    EXPECT_EQ(libs_.callsOf("wescortSetSelectiveSendInfo"), std::vector<std::string>{"wescortSetSelectiveSendInfo" + on});
    // The click also sets the slot's flag 15 in the hub's peer status table to 1.
    EXPECT_EQ(hub_.state().peerStatus.slot[slot].flags[kvoStatusSendFlag(15)], 1);
    // Posted events are handled first so the screenshot shows the panel after the click.
    kvo::test::pumpPosted();
    panel_->grab().save(kvo::test::screenshotPath("app_main_panel_peer_in_room.png"));

    peer_->send("quit");
    // The pane clears only after bob's departure reaches this program, so it is polled rather than
    // checked once.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !panel_->Logic().pane(slot).connected(); }, kWait))
        << "the pane still shows bob after he left";
    EXPECT_TRUE(panel_->Logic().pane(slot).peerUserId().empty());
    EXPECT_FALSE(panel_->Logic().pane(slot).whisper());
    EXPECT_FALSE(pane->Button(3)->isEnabled());
    // The last recorded call switches the same slot off, for slot 2
    // "audioSetSelectiveSendInfo(2,0)".
    EXPECT_EQ(libs_.callsOf("audioSetSelectiveSendInfo").back(), "audioSetSelectiveSendInfo(" + std::to_string(slot) + ",0)");
    EXPECT_FALSE(libs_.callsOf("textShowMessage(bob : leave").empty());
}

// The program as it runs: the panel over the real libraries, the video library drawing the own
// picture from the virtual camera and the peer's alias into the panes.
class TheProgramInARoom : public TwoProgramsInARoom {
protected:
    // Uses hosts .4 and .5, the table with the media libraries, and the real library ports, so
    // panelLibs_ takes these instead of libs_.ports().
    TheProgramInARoom() : TwoProgramsInARoom(4, 5, withMedia(), realLibraryPorts()) {}
};

// Same meeting as the first test, but the panel talks to the real libraries, so only the pane and
// its button 4 are checked, not recorded calls.
TEST_F(TheProgramInARoom, ThePanelOverTheRealLibrariesShowsThePeerUntilItLeaves)
{
    const int slot = meetInTheRoom();
    ASSERT_GE(slot, 0);
    CRemoteVideoWnd* pane = panel_->RemotePane(slot);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->Button(4)->isEnabled());
    kvo::test::pumpPosted();
    panel_->grab().save(kvo::test::screenshotPath("app_main_panel_real_libraries.png"));
    peer_->send("quit");
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !panel_->Logic().pane(slot).connected(); }, kWait))
        << "the pane still shows bob after he left";
    EXPECT_FALSE(pane->Button(4)->isEnabled());
}

} // namespace
} // namespace kvo::app::test
