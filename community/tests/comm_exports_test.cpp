// The community library as the main program sees it: its exported functions over both real
// kernels, against the directory fake in this process.
#include "fake_community.h"
#include "fake_directory.h"
#include "kvo/comm_messages.h"
#include "kvo/last_error.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoComm.h"
#include "kvoSKernel.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/recording_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvo::comm;
using namespace std::chrono_literals;

// A hub that records what the community posts to it.
class RecordingHub : public kvo::test::RecordingWindow {
public:
    // True once the hub has received at least one post of that message.
    bool got(uint32_t message) const { return count(message) > 0; }
};

// Each test gets a fresh temporary home, a scripted prompter, a fake directory server on this
// process's bind address, and a started library whose UI parent is the recording hub.
class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        // Settings the library writes land under the temporary home; the clean-up test checks the
        // file there.
        setenv("KAVUNO_HOME", home_.path().toUtf8().constData(), 1);
        kvo::setPrompter(&prompter_);
        directory_.seedDemo();
        // The user that login() signs in as, with password "pw" and alias "Alice".
        directory_.addUser("alice", "pw", "Alice");
        // Port 0 is asked for, so later calls use server_.address() for the address actually
        // taken.
        ASSERT_TRUE(server_.start(std::string(std::getenv("KAVUNO_BIND_ADDRESS")) + ":0"));
        // Any other result stops the test, since every case here needs a started library.
        ASSERT_EQ(BvComm_Startup(hub_.hwnd()), 1);
        BvComm_SetUIParenthWnd(hub_.hwnd());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the library is cleaned up before the server it talks to
        // stops, and the prompter is cleared last.
        BvComm_Cleanup();
        server_.stop();
        kvo::setPrompter(nullptr);
    }
    // The library's login code: the tests expect 0 on success, -1 on a failure and -2 for an
    // outdated client.
    int login()
    {
        return BvComm_LoginToServer(server_.address().c_str(), "alice", "pw", "Alice");
    }

    QTemporaryDir home_;
    kvo::ScriptedPrompter prompter_;
    kvo::fake::FakeDirectory server_;
    // Built on server_, which must be declared above it because members are constructed in
    // declaration order.
    kvo::fake::CommunityDirectory directory_{server_};
    RecordingHub hub_;
};

// The functions a shared library defines and exports: what a program's loader can bind.
std::set<std::string> exportedFunctions(const std::string& path)
{
    // Reads the whole file and walks its ELF64 section headers. Whenever an offset would reach
    // past the file's end, the names collected so far are returned; a file that cannot be read
    // gives an empty set.
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checks that offset plus size fits without forming the sum, so a huge offset from a damaged
    // header cannot wrap. Example: a 100-byte file gives at(96, 8) false, because 8 > 100 - 96.
    auto at = [&](std::size_t offset, std::size_t size) { return offset <= file.size() && size <= file.size() - offset; };
    Elf64_Ehdr head{};
    if (!at(0, sizeof head))
        return names;
    std::memcpy(&head, file.data(), sizeof head);
    for (int i = 0; i < head.e_shnum; ++i) {
        Elf64_Shdr section{};
        const std::size_t offset = head.e_shoff + std::size_t(i) * head.e_shentsize;
        if (!at(offset, sizeof section))
            return names;
        std::memcpy(&section, file.data() + offset, sizeof section);
        // Only the dynamic symbol table holds what a loader can bind.
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings{};
        // The symbol table's sh_link is the index of its string table's section header.
        const std::size_t stringsAt = head.e_shoff + std::size_t(section.sh_link) * head.e_shentsize;
        if (!at(stringsAt, sizeof strings))
            return names;
        std::memcpy(&strings, file.data() + stringsAt, sizeof strings);
        // Steps over whole Elf64_Sym records; a partial record at the end is never read.
        for (std::size_t s = 0; s + sizeof(Elf64_Sym) <= section.sh_size; s += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            if (!at(section.sh_offset + s, sizeof symbol))
                return names;
            std::memcpy(&symbol, file.data() + section.sh_offset + s, sizeof symbol);
            // Weak ones are the standard library's template code that every user of it may
            // carry, not functions of the library's own.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL || !at(strings.sh_offset + symbol.st_name, 1))
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // strnlen stops at the file's end, so a name without a terminator is cut there instead
            // of being read past the buffer.
            names.insert(std::string(name, strnlen(name, file.size() - strings.sh_offset - symbol.st_name)));
        }
    }
    return names;
}

// Exactly the community's interface: every function of the list and nothing else.
TEST(ExportedInterface, IsExactlyTheListedFunctions)
{
    const std::set<std::string> listed = {
        "BvComm_AutoConnect", "BvComm_BlockCnctRequest", "BvComm_ChangeCaptain", "BvComm_ChangePassword",
        "BvComm_CheckValidationUser", "BvComm_Cleanup", "BvComm_ConnectToClient", "BvComm_CreateFriendList",
        "BvComm_CreateRoomList", "BvComm_CreateTopRoomList", "BvComm_CreateUserList", "BvComm_CurRoomDelete",
        "BvComm_CurRoomUpdate", "BvComm_DeleteFriendList", "BvComm_DeleteRoomList", "BvComm_DeleteTopRoomList",
        "BvComm_DeleteUserList", "BvComm_DisConnectAllClient", "BvComm_DisconnectFromServer", "BvComm_EnableAllWindow",
        "BvComm_EnterSubRoom", "BvComm_ExistFriendList", "BvComm_GetAV_USERINFO", "BvComm_GetAlarmFriendLogin",
        "BvComm_GetAlarmFriendLogout", "BvComm_GetAlias", "BvComm_GetAnnounceInfo", "BvComm_GetAudioSendBtnStatus",
        "BvComm_GetBlockCnctRequesterID", "BvComm_GetBusyUserInfo", "BvComm_GetChangedRoomName",
        "BvComm_GetCountConnectingUser", "BvComm_GetCurStatus", "BvComm_GetCurrentRoomName", "BvComm_GetFriendAlarmFile",
        "BvComm_GetFriendListenFile", "BvComm_GetInitData", "BvComm_GetLocAlias", "BvComm_GetMailCount",
        "BvComm_GetMaxRemoteClientCount", "BvComm_GetNetTrafficLevel", "BvComm_GetNewCMVersionFile",
        "BvComm_GetNewVersionFile", "BvComm_GetSelectedUserID", "BvComm_GetServerList", "BvComm_GetServerListCnt",
        "BvComm_GetUpgradeFileCount", "BvComm_IsCaptain", "BvComm_IsCreator", "BvComm_IsEventRoom",
        "BvComm_IsExistFriendList", "BvComm_IsExistSubRoomList", "BvComm_IsExistTopRoomList", "BvComm_IsExistUserList",
        "BvComm_IsFriendLoginAudio", "BvComm_IsFriendLoginMessage", "BvComm_IsMemberRoom", "BvComm_IsRoomDeleted",
        "BvComm_IsShowCommStatusDialogBox", "BvComm_IsVisibleSubRoomList", "BvComm_IsVisibleTopRoomList",
        "BvComm_IsVisibleUserList", "BvComm_LoginToServer", "BvComm_NewUserConnected", "BvComm_RedrawUserList",
        "BvComm_RemoveConnectingUser", "BvComm_RenewRmtClntCnctStatus", "BvComm_ResetConnectInfo", "BvComm_ResetTPW",
        "BvComm_RmtClntDisConnect", "BvComm_SelfInfoRetrive", "BvComm_SelfInfoUpdate", "BvComm_SendAlarmOnOff",
        "BvComm_SendUserStatusInfo", "BvComm_SetAbsent", "BvComm_SetAutoAnswer", "BvComm_SetAwayStatus",
        "BvComm_SetEnvAlarm", "BvComm_SetFirewall", "BvComm_SetInviteOnOff", "BvComm_SetMaxCnctUsers",
        "BvComm_SetMsgRejectStatus", "BvComm_SetMyMediaInfo", "BvComm_SetRefuseMessage", "BvComm_SetRmtClntCnctStatus",
        "BvComm_SetTPW", "BvComm_SetUIParenthWnd", "BvComm_SetWirelessLan", "BvComm_ShowCommStatus",
        "BvComm_ShowFriendList", "BvComm_ShowRcvBuffSize", "BvComm_ShowRoomList", "BvComm_ShowTopRoomList",
        "BvComm_ShowUserList", "BvComm_Startup", "BvComm_UserRegister",
    };
    // Guards the list itself: a duplicated name would leave the set smaller than 96.
    ASSERT_EQ(listed.size(), 96u);
    Dl_info library{};
    // dladdr on an exported function names the shared object it was loaded from, so the file
    // checked is the library this test is linked to.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&BvComm_Startup), &library), 0);
    ASSERT_NE(library.dli_fname, nullptr);
    const std::set<std::string> exported = exportedFunctions(library.dli_fname);
    std::vector<std::string> extra, missing;
    // set_difference needs sorted ranges, which std::set iteration gives. extra is what is
    // exported but not listed; missing is the reverse.
    std::set_difference(exported.begin(), exported.end(), listed.begin(), listed.end(), std::back_inserter(extra));
    std::set_difference(listed.begin(), listed.end(), exported.begin(), exported.end(), std::back_inserter(missing));
    EXPECT_TRUE(extra.empty()) << "exported but not listed: " << testing::PrintToString(extra);
    EXPECT_TRUE(missing.empty()) << "listed but not exported: " << testing::PrintToString(missing);
}

// Runs without the fixture, so the library has never been started here.
TEST(ExportsBeforeStartup, DoNothing)
{
    char buffer[64] = "untouched";
    // Before start-up these calls give fixed answers: 9, status 0, login -1, 0 with the buffer
    // left as it was, and cleanup 0.
    EXPECT_EQ(BvComm_GetMaxRemoteClientCount(), 9);
    EXPECT_EQ(BvComm_GetCurStatus(), 0);
    EXPECT_EQ(BvComm_LoginToServer("127.0.0.1:1", "a", "b", "c"), -1);
    EXPECT_EQ(BvComm_GetAlarmFriendLogin(0, buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(BvComm_Cleanup(), 0);
}

TEST_F(Exports, StartupMakesTheManagerWindowAndCleanupSavesPrivately)
{
    // Start-up should have made a child of the hub with this id, and clean-up should remove it.
    EXPECT_NE(kvo::findChildWindow(hub_.hwnd(), 800001), 0u) << "no community manager window under the hub";
    // A second start-up while running is refused with 0, and the first stays up for the clean-up
    // below.
    EXPECT_EQ(BvComm_Startup(hub_.hwnd()), 0) << "a second start-up";
    EXPECT_EQ(BvComm_Cleanup(), 1);
    EXPECT_EQ(kvo::findChildWindow(hub_.hwnd(), 800001), 0u);
    struct stat info{};
    const std::string settings = home_.path().toStdString() + "/system/config/kavuno_user.ini";
    ASSERT_EQ(::stat(settings.c_str(), &info), 0) << settings;
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // The restart also leaves the library up for TearDown's Cleanup.
    ASSERT_EQ(BvComm_Startup(hub_.hwnd()), 1) << "the library starts again after its clean-up";
}

// A peer kernel that will not start (here: already up outside the library) must not leave the
// server kernel running and the library half up: a start-up after it works.
TEST_F(Exports, AStartThatFailsHalfWayIsTakenBack)
{
    // Ends the fixture's start-up so the peer kernel can be started on its own.
    ASSERT_EQ(BvComm_Cleanup(), 1);
    ASSERT_EQ(BvCKernel_Startup(hub_.hwnd()), 1);
    EXPECT_EQ(BvComm_Startup(hub_.hwnd()), 0) << "the peer kernel could not start";
    char local[64] = {};
    // A 0 from ConnectToServer is taken as the server kernel being down again.
    EXPECT_EQ(BvSKernel_ConnectToServer(server_.address().c_str(), local), 0) << "the server kernel stayed up";
    EXPECT_EQ(kvo::findChildWindow(hub_.hwnd(), 800001), 0u) << "a manager window stayed";
    // Cleanup gives 0 when nothing is up.
    EXPECT_EQ(BvComm_Cleanup(), 0) << "the library stayed half up";
    // Frees the peer kernel started above so that the next start-up can take it.
    BvCKernel_Cleanup();
    ASSERT_EQ(BvComm_Startup(hub_.hwnd()), 1) << "a start-up after the failed one";
    EXPECT_EQ(login(), 0);
}

TEST_F(Exports, AnOutdatedClientGetsItsUpgradeNamesInSlots)
{
    // The 300-character middle name is longer than a slot.
    directory_.setUpgradeFiles({"kavuno.exe", std::string(300, 'n'), "readme.txt"});
    EXPECT_EQ(login(), -2);
    EXPECT_EQ(BvComm_GetUpgradeFileCount(), 3);
    // Names come out in 256-byte slots, name i at offset i*256; 51200 bytes hold 200 slots.
    std::vector<char> buffer(51200, 0);
    EXPECT_EQ(BvComm_GetNewVersionFile(buffer.data()), 3);
    EXPECT_STREQ(buffer.data(), "kavuno.exe");
    // 300 characters cut to 255 plus the terminator fill exactly one 256-byte slot.
    EXPECT_EQ(std::strlen(buffer.data() + 256), 255u) << "a long name is cut inside its slot";
    EXPECT_STREQ(buffer.data() + 512, "readme.txt");
    ASSERT_TRUE(server_.waitForClientClose(20s)) << "the connection stayed open";
}

TEST_F(Exports, TheMainRoadUpToTheTopRoomList)
{
    ASSERT_EQ(login(), 0);
    // 9 is inside the accepted range; the range test shows that 0 and 10 are ignored.
    BvComm_SetMaxCnctUsers(9);
    EXPECT_EQ(BvComm_SendUserStatusInfo(1, 0), 1);
    BvComm_SendAlarmOnOff();
    BvComm_SetInviteOnOff(1);
    EXPECT_EQ(BvComm_GetMailCount(), 0);
    BvComm_CreateTopRoomList(0, 0);
    // Making the top-room list moves the current status from 0 to 1.
    EXPECT_EQ(BvComm_GetCurStatus(), 1);
    EXPECT_EQ(BvComm_IsExistTopRoomList(), 1);
    EXPECT_EQ(BvComm_IsVisibleTopRoomList(), 1);

    char alias[128];
    // Returns the alias length, 5 for "Alice".
    EXPECT_EQ(BvComm_GetLocAlias(alias), 5);
    EXPECT_STREQ(alias, "Alice");
    char name[256] = {}, address[64] = {};
    EXPECT_EQ(BvComm_GetServerListCnt(), 1);
    // Indexes start at zero: with a count of 1, only index 0 is valid.
    EXPECT_EQ(BvComm_GetServerList(1, name, address), 0) << "an index equal to the count";
    EXPECT_EQ(BvComm_GetServerList(0, name, address), 1);
    EXPECT_STREQ(address, server_.address().c_str());
    char top[260] = "x", room[260] = "y";
    // -1 while no top room is chosen, and neither buffer is written.
    EXPECT_EQ(BvComm_GetCurrentRoomName(top, room), -1);
    EXPECT_STREQ(top, "x") << "written while no top room is chosen";
    char announcement[4096];
    ASSERT_EQ(BvComm_GetAnnounceInfo(announcement), 1);
    EXPECT_STREQ(announcement, "Welcome to kavuno.");

    // With no room chosen, the user list cannot be made: 0 comes back at once, and the failure
    // reaches the hub later as a post, which waitUntil waits for.
    EXPECT_EQ(BvComm_CreateUserList(0, 0), 0);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return hub_.got(WM_HUB_ENTER_ROOM_FAILED); }));
    EXPECT_EQ(BvComm_DeleteTopRoomList(), 1);
    // The second delete finds no list and gives 0.
    EXPECT_EQ(BvComm_DeleteTopRoomList(), 0);
}

// The main program's login window tells a wrong password from a server it cannot reach: the
// failed login leaves its reason as the thread's last error.
TEST_F(Exports, ALoginThatFailedSaysWhy)
{
    // A stale value is seeded so the test shows every login overwrites it, including a success
    // setting it to 0.
    kvo::setLastError(-7);
    EXPECT_EQ(BvComm_LoginToServer(server_.address().c_str(), "alice", "wrong", "Alice"), -1);
    EXPECT_EQ(kvo::lastError(), COMM_LOGIN_REFUSED);
    // Port 1 on this process's own address is expected to have no listener, so the login cannot
    // reach a server.
    const std::string nowhere = std::string(std::getenv("KAVUNO_BIND_ADDRESS")) + ":1";
    EXPECT_EQ(BvComm_LoginToServer(nowhere.c_str(), "alice", "pw", "Alice"), -1);
    EXPECT_EQ(kvo::lastError(), COMM_LOGIN_UNREACHABLE);
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(kvo::lastError(), 0);
}

TEST_F(Exports, TheServiceLoginLeavesNoConnectionOpen)
{
    // Returns 0 and does not keep the connection. The second request sent must carry exactly these
    // two fields.
    EXPECT_EQ(BvComm_GetInitData(server_.address().c_str(), "guest", "tulip"), 0);
    ASSERT_TRUE(server_.waitForClientClose(20s));
    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(kvo::fake::frameFields(requests[1]), (std::vector<std::string>{"zo7belwick", "zo7belwick"}));
}

TEST_F(Exports, ALostServerEndsTheSessionWithANotice)
{
    ASSERT_EQ(login(), 0);
    BvComm_CreateTopRoomList(0, 0);
    ASSERT_EQ(BvComm_GetCurStatus(), 1);
    // Closing from the server side must produce both the hub's post and the prompter's notice.
    server_.close();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return hub_.got(WM_HUB_SERVER_LOST); }));
    ASSERT_FALSE(prompter_.asked().empty());
    EXPECT_EQ(prompter_.asked().back().text, "Disconnected from server.");
}

// The program's clean-up may come while a box from outside stands (the user closes the program
// from its tray meanwhile, or another library's box was the one in front): the boxes close with
// the community, and an answer given afterwards (a Yes to the invitation, an OK to the lost
// server) reaches nothing: no crash, no entry, no post.
TEST_F(Exports, BoxesStandingWhenTheCommunityIsCleanedUpAnswerNothing)
{
    // messageBox counts boxes that would run a loop of their own. ask keeps each question's
    // callback unanswered, so the test can answer after clean-up.
    struct Holding : kvo::Prompter {
        std::vector<std::pair<std::string, std::function<void(kvo::PromptAnswer)>>> open;
        int loops = 0;
        int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned) override
        {
            ++loops;
            return kvo::IDOK;
        }
        void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
        {
            open.emplace_back(request.text, std::move(done));
        }
    } prompter;
    ASSERT_EQ(login(), 0);
    BvComm_CreateTopRoomList(0, 0);
    kvo::setPrompter(&prompter);
    // The pushed frame and the closed server leave two asks open.
    server_.send(kvo::fake::makeFrame(0x53, 6, {"bob", "1", "4", "pw"}));
    server_.close();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return prompter.open.size() == 2; }));
    // Both questions must have gone through ask; messageBox never ran.
    EXPECT_EQ(prompter.loops, 0) << "a box from outside ran a loop of its own";
    // The loss reaches the hub without the box: what comes after the clean-up is only answers.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return hub_.got(WM_HUB_SERVER_LOST); })) << "the hub never heard of the loss";
    EXPECT_EQ(BvComm_Cleanup(), 1);
    // Posts from before the clean-up are dropped, so only what the answers cause is checked.
    hub_.posted.clear();
    for (auto& [text, done] : prompter.open)
        done(kvo::PromptAnswer::Yes);
    // Delivers pending posted events, so any post an answer caused arrives before the check.
    kvo::test::pumpPosted();
    EXPECT_TRUE(hub_.posted.empty()) << "an answer reached the cleaned-up library";
    EXPECT_EQ(BvComm_GetCurStatus(), 0);
    // The fixture's prompter is put back before the local Holding goes out of scope.
    kvo::setPrompter(&prompter_);
    EXPECT_EQ(BvComm_Startup(hub_.hwnd()), 1) << "the library starts again";
}

TEST_F(Exports, AnAnnouncedEndIsToldAndTheHubHearsTheServerIsLost)
{
    struct Case {
        uint8_t code;
        const char* message;
    };
    // Sub 5 ends the connection: a duplicate login with code 0x0B, the server closing otherwise.
    const Case cases[] = {{0x0B, "Disconnected from server\ndue to duplicated using of your ID by someone else."},
                          {0x6E, "Disconnected from server."}};
    // Each pass logs in again; the previous pass's session was ended by the server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        hub_.posted.clear();
        ASSERT_EQ(login(), 0);
        BvComm_CreateTopRoomList(0, 0);
        // A frame with sub 5 carrying the case's code.
        server_.send(kvo::fake::makeFrame(c.code, 5));
        ASSERT_TRUE(kvo::test::waitUntil([&] { return hub_.got(WM_HUB_SERVER_LOST); }));
        EXPECT_EQ(prompter_.asked().back().text, c.message);
        // A zero timeout makes each check a poll, and waitUntil repeats it.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return server_.waitForClientClose(0ms); })) << "the connection stayed open";
    }
}

TEST_F(Exports, FriendsLogoutsComeOutInTheOrderTheyArrived)
{
    ASSERT_EQ(login(), 0);
    BvComm_CreateTopRoomList(0, 0);
    for (const char* id : {"bob", "carol"})
        server_.send(kvo::fake::makeFrame(0x68, 6, {id}));
    // Slot 1 answering shows that both frames sent above have been taken in.
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        char id[64] = {};
        return BvComm_GetAlarmFriendLogin(1, id) == 1;
    }));
    for (const char* id : {"carol", "bob"})
        server_.send(kvo::fake::makeFrame(0x69, 6, {id}));
    // Waits until the last post is the logout notice with lParam 2, that is, both logouts have
    // arrived.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return hub_.got(WM_HUB_FRIEND_LOGOUT) && hub_.posted.back().lParam == 2; }));
    char id[64] = {};
    ASSERT_EQ(BvComm_GetAlarmFriendLogout(id), 1);
    EXPECT_STREQ(id, "carol");
    ASSERT_EQ(BvComm_GetAlarmFriendLogout(id), 1);
    EXPECT_STREQ(id, "bob");
    // Once the queue is empty, 0 comes back.
    EXPECT_EQ(BvComm_GetAlarmFriendLogout(id), 0);
}

TEST_F(Exports, SlotsAndCountsOutsideTheirRangesAreIgnored)
{
    char id[64] = "keep", alias[128] = "keep";
    // Slots 9 and -1 are outside the range and leave both buffers as they were.
    BvComm_GetBusyUserInfo(9, id, alias);
    BvComm_GetBusyUserInfo(-1, id, alias);
    EXPECT_STREQ(id, "keep");
    BvComm_RmtClntDisConnect(9, 1);
    BvComm_SetMaxCnctUsers(0);
    BvComm_SetMaxCnctUsers(10);
    EXPECT_EQ(BvComm_GetAlarmFriendLogin(-1, id), 0);
    int count = 7;
    // With a null buffer, 0 comes back and the count is set to 0.
    EXPECT_EQ(BvComm_GetNewCMVersionFile(nullptr, &count), 0);
    EXPECT_EQ(count, 0);
}

} // namespace

// Posted messages need the thread's event loop; every process gets a loopback address of its
// own (a lane of its block), so that the peer kernels of test processes run side by side do not
// share ports.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string bind = kvo::test::loopbackAddress(170, 2);
    // Set before any test runs, because SetUp and some tests read it with getenv.
    setenv("KAVUNO_BIND_ADDRESS", bind.c_str(), 1);
    // Provides the event loop that posted messages need; it must exist before the tests run.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
