// The exported interface with the kernel running in this process (on 127.90.N.2, N after the
// test's line, so that test cases run side by side in processes of their own): slot checks,
// limits, refused lengths, the exports kept without effect, registrations, the voice record
// buffer, snapshots, the board channel's first packet and the status dialog.
#include "channels/channel_links.h"
#include "status/comm_status_dialog.h"
#include "wire/identity_record.h"
#include "kernel_startup.h"
#include "kvo/clock.h"
#include "kvo/net.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvoCKernel.h"
#include "wire/media_segment.h"
#include "peer_kernel.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <unistd.h>

using namespace kvo::peer;

namespace {

// occupySlot fills slots 0 to 3 with other users first, so the peer's claim lands in this slot.
constexpr int kPeerSlot = 4;

// An address of this test's own block: host 2 is the kernel, 3 its peer.
std::string testAddress(int host)
{
    // The test's source line L picks the third octet L mod 250 + 1, so tests declared at different
    // lines bind to different addresses unless their lines differ by a multiple of 250.
    const int block = ::testing::UnitTest::GetInstance()->current_test_info()->line() % 250 + 1;
    return "127.90." + std::to_string(block) + "." + std::to_string(host);
}

using kvo::test::RecordingWindow;

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start-up must succeed before the own identity is set; "me" is the user id that slot 9
        // later reports.
        ASSERT_EQ(BvCKernel_Startup(parent.hwnd()), 1);
        BvCKernel_SetMyselfInfo("Me", "me", ownAddress.c_str());
    }
    void TearDown() override { BvCKernel_Cleanup(); }

    // Puts the user peer into slot kPeerSlot as a connected peer of peerAddress.
    void occupySlot()
    {
        PeerKernel& k = *CurrentKernel();
        const std::string elsewhere = testAddress(200);
        // The fillers share one other address but each has its own user id, so every one takes a
        // separate slot.
        for (int i = 0; i < kPeerSlot; ++i) {
            const std::string user = "filler" + std::to_string(i);
            SlotClaim filler;
            filler.address = elsewhere;
            filler.userId = user;
            k.slotTable().TakeSlot(filler);
        }
        SlotClaim claim;
        claim.state = SLOT_CONNECTED;
        claim.address = peerAddress;
        claim.userId = "peer";
        claim.alias = "Peer";
        // The claim must land exactly in kPeerSlot, or every test that uses the slot would talk to
        // the wrong one.
        ASSERT_EQ(k.slotTable().TakeSlot(claim), kPeerSlot);
        k.slotTable().SetSlotState(kPeerSlot, SLOT_CONNECTED);
    }

    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv{"KAVUNO_HOME", home.path()};
    // ownAddress is declared before bindEnv, which reads it; members are built in declaration
    // order.
    const std::string ownAddress = testAddress(2);
    const std::string peerAddress = testAddress(3);
    // These members are constructed before SetUp starts the kernel and destroyed after TearDown's
    // Cleanup, so the kernel sees the test's home and address for its whole life.
    kvo::test::ScopedEnv bindEnv{"KAVUNO_BIND_ADDRESS", ownAddress};
    // Windows that record what is posted and sent to them, registered as the managers each test
    // needs.
    RecordingWindow parent, comm, board, locVideo, text, snapshotWindow;
};

TEST_F(ExportsTest, SlotsOutsideTheTableAreRefusedAndLeaveBuffersAlone)
{
    // Valid slots are 0 to 8; 9 is also the user's own index where a function allows it, hence the
    // skip below.
    for (int slot : {-1, 9, 10, 1000}) {
        SCOPED_TRACE(slot);
        char text[128];
        // Filling with 'x' makes any write by a refused call show in the checks below.
        std::memset(text, 'x', sizeof text);
        BvCKernel_GetRemoteClientUserAlias(slot, text);
        BvCKernel_GetRemoteClientAliasJustConnected(slot, text);
        BvCKernel_GetBusyUserID(slot, text);
        BvCKernel_GetUserIDOfDeadClnt(slot, text);
        if (slot != 9)
            BvCKernel_GetRemoteClientUserID(slot, text);
        char name[512];
        std::memset(name, 'x', sizeof name);
        BvCKernel_GetRcvFileName(slot, text, name);
        EXPECT_TRUE(std::all_of(text, text + sizeof text, [](char c) { return c == 'x'; }));
        EXPECT_TRUE(std::all_of(name, name + sizeof name, [](char c) { return c == 'x'; }));
        int percent = -7, size = -7;
        BvCKernel_GetSndFileProgress(slot, &percent, &size);
        BvCKernel_GetRcvFileProgress(slot, &percent, &size);
        EXPECT_EQ(percent, -7);
        EXPECT_EQ(size, -7);
        // Refusals differ by function: -1 for sending files and for the traffic level, 0 for the
        // queries and requests, and DisConnect hands back the slot it was given.
        EXPECT_EQ(BvCKernel_SendFile(slot, "/etc/hostname", 0), -1);
        EXPECT_EQ(BvCKernel_IsRequester(slot), 0);
        EXPECT_EQ(BvCKernel_IsASConnectRequester(slot), 0);
        EXPECT_EQ(BvCKernel_IsClbrBoardConnectRequester(slot), 0);
        EXPECT_EQ(BvCKernel_ASConnectToRmt(slot), 0);
        EXPECT_EQ(BvCKernel_ClbrBoardConnectToRmt(slot), 0);
        EXPECT_EQ(BvCKernel_SendASCommand(slot, 1), 0);
        EXPECT_EQ(BvCKernel_SendCommCommand(slot, 1), 0);
        EXPECT_EQ(BvCKernel_IsShowCommStatusDialogBox(slot), 0);
        EXPECT_EQ(BvCKernel_IsInvalideSocket(slot), 0);
        EXPECT_EQ(BvCKernel_SetClbrSocketTimeOut(slot, 10), 0);
        EXPECT_EQ(BvCKernel_ResetClbrBoardSocket(slot), 0);
        EXPECT_EQ(BvCKernel_GetNetTrafficLevel(slot), -1);
        EXPECT_EQ(BvCKernel_GetCurrentSgmntCnt(slot), 0);
        EXPECT_EQ(BvCKernel_DisConnect(slot), slot);
        // error starts at 0 so the check shows that SendClbrData set it to -1.
        int error = 0;
        char byte = 0;
        EXPECT_EQ(BvCKernel_SendClbrData(slot, &byte, 1, &error), -1);
        EXPECT_EQ(error, -1);
        // These calls have no result; they run here only with slots outside the table.
        BvCKernel_ShowCommStatusDialogBox(slot, 1);
        BvCKernel_SetRmtVideoMngrhWnd(slot, parent.hwnd());
        BvCKernel_CloseASSocket(slot);
        BvCKernel_SendFileCancel(slot);
        BvCKernel_RcvFileCancel(slot);
    }
    // Slot 9 is the user himself where a function allows it.
    char id[64];
    // id holds 64 bytes, the size of a user id field.
    BvCKernel_GetRemoteClientUserID(9, id);
    EXPECT_STREQ(id, "me");
}

TEST_F(ExportsTest, LimitsLengthsAndTheExportsWithoutEffect)
{
    // SetMaxCnctUsers always echoes its argument, but only 5 here changes the limit; 0, 10 and -3
    // leave it at 9.
    EXPECT_EQ(BvCKernel_GetMaxRemoteClientCount(), 9);
    for (int n : {0, 10, -3})
        EXPECT_EQ(BvCKernel_SetMaxCnctUsers(n), n);
    EXPECT_EQ(CurrentKernel()->slotTable().slotLimit(), 9);
    EXPECT_EQ(BvCKernel_SetMaxCnctUsers(5), 5);
    EXPECT_EQ(CurrentKernel()->slotTable().slotLimit(), 5);

    const SelectiveSendInfo everybody{};
    // 4097 bytes is one past the 4096-byte media record; text of that size or of length 0 is
    // refused, the call still returns the text packet type, and the text queue stays empty.
    std::vector<uint8_t> big(4097, 1);
    EXPECT_EQ(BvCKernel_PutCapTextData(big.data(), 4097, &everybody), PACKET_TEXT);
    EXPECT_EQ(BvCKernel_PutCapTextData(big.data(), 0, &everybody), PACKET_TEXT);
    EXPECT_EQ(CurrentKernel()->sending().textOut.HasData(), 0);
    // Voice is queued, but the result says whether the record buffer kept it.
    EXPECT_EQ(BvCKernel_PutCapAudioData(big.data(), 100, &everybody), 0);

    // Snapshots and photos longer than the buffer are refused and leave it as it was.
    ASSERT_EQ(BvCKernel_PutSnapLocVideo("abc", 3), 0); // stored, but no window takes snapshots
    // Both refusals leave the stored 3-byte snapshot as it was, which the read below confirms.
    EXPECT_EQ(BvCKernel_PutSnapLocVideo(big.data(), 4097), 0);
    EXPECT_EQ(BvCKernel_RequestDisplaySnapLocVideo(big.data(), 4097, 77), 0);
    std::vector<uint8_t> out(4096, 0xEE);
    int length = -1;
    // The getter returns the stored length and zero-fills the rest of the 4096-byte buffer over
    // the 0xEE pattern.
    EXPECT_EQ(BvCKernel_GetSnapLocVideo(out.data(), &length), 3);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(out.data(), "abc", 3), 0);
    EXPECT_TRUE(std::all_of(out.begin() + 3, out.end(), [](uint8_t b) { return b == 0; }));

    uint8_t avatar[16] = {7};
    unsigned avatarLength = 99;
    int privateFlag = 5;
    // The avatar getter returns 1 yet writes neither the byte nor the length.
    EXPECT_EQ(BvCKernel_GetRcvAvatarData(0, avatar, &avatarLength, &privateFlag), 1);
    EXPECT_EQ(avatar[0], 7);
    EXPECT_EQ(avatarLength, 99u);
    // None of these calls changes anything the test can read; privateFlag stays 5 even after
    // GetMode is given it twice.
    BvCKernel_PutCapASData(avatar, 1, &everybody);
    BvCKernel_GetRcvASData(0, avatar, &avatarLength, &privateFlag);
    BvCKernel_SetAvatarMngrhWnd(parent.hwnd());
    BvCKernel_PutCapAvatarData(avatar, 1, &everybody);
    BvCKernel_PutPlayAvatarData(avatar, 1, &everybody);
    BvCKernel_ChangeMode(1, 2, 3, 4);
    BvCKernel_GetMode(&privateFlag, &privateFlag);
    BvCKernel_ResetConnectInfo();
    EXPECT_EQ(privateFlag, 5);
    int index = -1;
    // The record index starts at 0 and reads back whatever was set.
    BvCKernel_GetAudioRecordIndex(&index);
    EXPECT_EQ(index, 0);
    BvCKernel_SetAudioRecordIndex(6);
    BvCKernel_GetAudioRecordIndex(&index);
    EXPECT_EQ(index, 6);
}

TEST_F(ExportsTest, VoiceRecordBufferKeepsCopiesWhileOn)
{
    const SelectiveSendInfo everybody{};
    // With recording on, PutCapAudioData returns non-zero because the record buffer kept the copy,
    // and the feedback getter returns its bytes.
    EXPECT_EQ(BvCKernel_SetAudioRecord(1), 1);
    EXPECT_NE(BvCKernel_PutCapAudioData("voice", 5, &everybody), 0);
    std::vector<char> out(4096);
    int length = 0;
    ASSERT_EQ(BvCKernel_GetFeedbackAudioData(out.data(), &length), 1);
    EXPECT_EQ(std::string(out.data(), std::size_t(length)), "voice");
    BvCKernel_PutCapAudioData("again", 5, &everybody);
    // Switching recording off leaves nothing to read back, although "again" was put after the last
    // read.
    EXPECT_EQ(BvCKernel_SetAudioRecord(0), 0);
    EXPECT_EQ(BvCKernel_GetFeedbackAudioData(out.data(), &length), 0);
}

TEST_F(ExportsTest, UnregisteringAManagerStopsItsNotices)
{
    // Registering returns the handle; registering 0 removes the window and returns 0.
    ASSERT_EQ(BvCKernel_SetTextMngrhWnd(text.hwnd()), int(text.hwnd()));
    EXPECT_EQ(BvCKernel_SetTextMngrhWnd(0), 0);
    // A text message completes for slot 1: nobody is registered to hear of it.
    const char record[] = "\x09\x00\x00\x00hello";
    std::vector<uint8_t> message(64);
    // sealMessage appends the CRC-32 to the record's bytes, leaving out the literal's terminating
    // zero.
    const std::size_t m = sealMessage(record, sizeof record - 1, message);
    std::vector<uint8_t> segment(PACKET_MAX_SIZE);
    kvo::BoundedWriter w(segment);
    // One segment for slot 1, index 0 of count 1 with sequence 3; its length counts the 16 extra
    // head bytes besides the message.
    writeSegmentHead(w, {PACKET_TEXT, int32_t(m + SEGMENT_EXTRA_HEAD), 1, 0, 1, 3, 0});
    w.bytes(message.data(), m);
    // The segment goes straight into the text receive queue without passing through a socket.
    CurrentKernel()->receiving().textIn.Put(segment.data());
    // Posted messages are pumped so that any notice would have reached the window before the
    // check.
    kvo::test::pumpPosted();
    EXPECT_TRUE(text.posted.empty());
    std::vector<uint8_t> out(4096);
    unsigned length = 0;
    int privateFlag = 0;
    // The message cannot be read for slot 1 either.
    EXPECT_EQ(BvCKernel_GetRcvTextData(1, out.data(), &length, &privateFlag), 0);
}

TEST_F(ExportsTest, SnapshotsGoToTheWindowThatTakesThem)
{
    BvCKernel_SetLocVideoMngrhWnd(locVideo.hwnd());
    // The local video manager is told to show video in the snapshot window, which from then on
    // takes snapshots.
    BvCKernel_SwitchLocVideoToMe(intptr_t(snapshotWindow.hwnd()), snapshotWindow.hwnd());
    ASSERT_TRUE(kvo::test::waitUntil([&] { return locVideo.has(WM_LOCVIDEOMNGR_SHOW_IN_WINDOW, intptr_t(snapshotWindow.hwnd())); }));
    // With a window taking snapshots, the put returns 1 and that window gets the ready notice.
    EXPECT_EQ(BvCKernel_PutSnapLocVideo("jpeg", 4), 1);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return snapshotWindow.has(WM_SNAPWND_SNAPSHOT_READY, 0); }));

    // A photo request keeps its target window, and GetSnapLocVideoToDisplay returns it together
    // with the bytes.
    EXPECT_EQ(BvCKernel_RequestDisplaySnapLocVideo("photo", 5, text.hwnd()), 1);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return locVideo.has(WM_LOCVIDEOMNGR_SHOW_PHOTO, 0); }));
    std::vector<uint8_t> out(4096);
    int length = 0;
    KvoHWnd target = 0;
    BvCKernel_GetSnapLocVideoToDisplay(out.data(), &length, &target);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(target, text.hwnd());

    // Switching back to the parent also ends snapshot taking by the window.
    BvCKernel_SwitchLocVideoToUIParent();
    EXPECT_TRUE(locVideo.has(WM_LOCVIDEOMNGR_SHOW_IN_PARENT, 0)) << "sent, so handled before the return";
    EXPECT_EQ(BvCKernel_PutSnapLocVideo("jpeg", 4), 0) << "nobody takes snapshots any more";
}

TEST_F(ExportsTest, StatusDialogOpensOncePerSlot)
{
    // The dialog is shown for a connected slot, so the peer is put in place first.
    occupySlot();
    BvCKernel_ShowCommStatusDialogBox(kPeerSlot, 1);
    // A second show request for the same slot must not open a second dialog.
    BvCKernel_ShowCommStatusDialogBox(kPeerSlot, 1);
    ASSERT_TRUE(kvo::test::waitUntil([] { return BvCKernel_IsShowCommStatusDialogBox(kPeerSlot) == 1; }));
    // Pumping after the flag turns 1 lets a second dialog, had one been requested, appear before
    // the count.
    kvo::test::pumpPosted();
    auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += dynamic_cast<CCommStatusDlg*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(dialogs(), 1);
    // The flag belongs to one slot; the neighbouring slot has no dialog.
    EXPECT_EQ(BvCKernel_IsShowCommStatusDialogBox(kPeerSlot - 1), 0);
    // Passing 0 closes the dialog, and no status dialog is left among the top-level widgets.
    BvCKernel_ShowCommStatusDialogBox(kPeerSlot, 0);
    ASSERT_TRUE(kvo::test::waitUntil([] { return BvCKernel_IsShowCommStatusDialogBox(kPeerSlot) == 0; }));
    EXPECT_EQ(dialogs(), 0);
}

TEST(ExportsLifecycle, PackedFilesLeftBehindGoAtStartAndTheSendFolderAtCleanUp)
{
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    kvo::test::ScopedEnv bindEnv("KAVUNO_BIND_ADDRESS", testAddress(2));
    // Start-up deletes packed files ending in .BVZ or .bvz in the send folder, but neither a
    // folder with that ending nor other files.
    const std::string send = home.path() + "/user/~send/";
    std::filesystem::create_directories(send + "folder.BVZ");
    for (const char* name : {"old.txt.BVZ", "older.bvz", "keep.txt"})
        std::ofstream(send + name) << "x";
    RecordingWindow parent;
    ASSERT_EQ(BvCKernel_Startup(parent.hwnd()), 1);
    EXPECT_EQ(std::set<std::string>({"folder.BVZ", "keep.txt"}), [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(send))
            names.insert(e.path().filename().string());
        return names;
    }());
    // Cleanup leaves the send folder while it still holds keep.txt and the folder.
    BvCKernel_Cleanup();
    EXPECT_TRUE(std::filesystem::exists(send)) << "a folder that holds other files stays";
    std::filesystem::remove(send + "keep.txt");
    std::filesystem::remove(send + "folder.BVZ");
    // Once the folder is empty, one more start and clean-up removes it.
    ASSERT_EQ(BvCKernel_Startup(parent.hwnd()), 1);
    BvCKernel_Cleanup();
    EXPECT_FALSE(std::filesystem::exists(send));
}

// A program that ends through exit() with the kernel up (a library ends it from inside the
// loop, or main returns without the clean-up) is gone at once: the kernel's owner stops the
// threads, the acceptors waiting on their listeners included, before it lets them go.
TEST(ExportsLifecycle, ExitWithTheKernelUpEndsTheProcessAtOnce)
{
    // The threadsafe style runs the death test in a fresh execution of the test binary, so the
    // child starts its own kernel without this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    kvo::test::ScopedEnv bindEnv("KAVUNO_BIND_ADDRESS", testAddress(2));
    // Exit code 3 means exit() finished; 2 means start-up failed, and a signal from the alarm
    // means exit hung.
    EXPECT_EXIT(
        {
            RecordingWindow parent;
            if (BvCKernel_Startup(parent.hwnd()) != 1)
                std::_Exit(2);
            // Still running 2 s after exit() means it hangs: the alarm ends it with a signal.
            ::alarm(2);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

// ---- the board channel ----

class BoardChannelTest : public ExportsTest {
protected:
    void SetUp() override
    {
        // The first-packet wait is set to 3000 ms before the kernel starts and cleared only after
        // TearDown has cleaned it up.
        kvo::setIntervalOverride(kChannelFirstPacketWait.name, 3000);
        ExportsTest::SetUp();
        // The comm and board manager windows are registered so that link notices and end notices
        // reach them.
        BvCKernel_SetCommMngrhWnd(comm.hwnd());
        BvCKernel_SetWBrdMngrhWnd(board.hwnd());
        occupySlot();
    }
    void TearDown() override
    {
        ExportsTest::TearDown();
        kvo::clearIntervalOverrides();
    }

    // A connection to the board port from address, with first (when not empty) sent on it.
    kvo::net::Socket open(const std::string& address, const std::vector<uint8_t>& first)
    {
        // The source address applies only while this socket is made and connected; the fixture's
        // own address is back when open returns.
        kvo::test::ScopedEnv from("KAVUNO_BIND_ADDRESS", address);
        kvo::net::Socket socket = kvo::net::Socket::tcp();
        EXPECT_TRUE(socket.connect(*kvo::net::Address::parse(ownAddress, PORT_BOARD), 5000));
        if (!first.empty()) {
            EXPECT_TRUE(socket.sendAll(first.data(), first.size(), 5000));
        }
        return socket;
    }
    static std::vector<uint8_t> firstPacket(int32_t command, const std::string& userId)
    {
        std::vector<uint8_t> p(PACKET_MAX_SIZE);
        // A first packet is an identity command with alias "Peer" and the self string around
        // userId; resize cuts the vector to the built size, 0 when it did not fit.
        p.resize(buildIdentityCommand(p, 0, command, "Peer", makeSelfString(userId)));
        return p;
    }
    // True when the kernel closed the connection (read gives 0) within the wait.
    bool closedByKernel(kvo::net::Socket& socket)
    {
        bool closed = false;
        // Once the socket is readable a single read tells a close, which reads 0, from arriving
        // bytes; when the wait runs out, closed stays false.
        kvo::test::waitUntil([&] {
            if (socket.waitReadable(nullptr, 0) != kvo::net::WaitResult::Ready)
                return false;
            char byte;
            closed = socket.receive(&byte, 1) == 0;
            return true;
        });
        return closed;
    }
};

TEST_F(BoardChannelTest, FirstPacketBindsTheSlotAndBytesFlowBothWays)
{
    // IsInvalideSocket gives 0 while the slot has no board channel and 1 once one is bound.
    EXPECT_EQ(BvCKernel_IsInvalideSocket(kPeerSlot), 0);
    // "PEER" differs in case from the slot's "peer" yet binds the slot.
    kvo::net::Socket peer = open(peerAddress, firstPacket(CTRL_BOARD_CHANNEL_OPEN, "PEER"));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return comm.has(WM_COMMMNGR_BOARD_LINK_DONE, 0); }));
    EXPECT_TRUE(board.has(WM_WBRDMNGR_BOARD_LINK_UP, kPeerSlot));
    EXPECT_EQ(BvCKernel_IsInvalideSocket(kPeerSlot), 1);
    EXPECT_NE(CurrentKernel()->slotTable().slot(kPeerSlot).boardSocket, NO_SOCKET);

    int error = -5;
    // A successful send returns the byte count and sets error to 0.
    EXPECT_EQ(BvCKernel_SendClbrData(kPeerSlot, "op", 2, &error), 2);
    EXPECT_EQ(error, 0);
    char got[8] = {};
    ASSERT_EQ(peer.waitReadable(nullptr, 5000), kvo::net::WaitResult::Ready);
    EXPECT_EQ(peer.receive(got, sizeof got), 2);
    ASSERT_TRUE(peer.sendAll("back", 4, 1000));
    char in[8] = {};
    EXPECT_EQ(BvCKernel_ReadClbrData(kPeerSlot, in, sizeof in, 0, &error), 4);
    EXPECT_STREQ(in, "back");

    // A read that waits out its time-out is "would block", which the board keeps reading on.
    EXPECT_EQ(BvCKernel_IsSocketError(), 1);
    // With a 50 ms time-out and nothing sent by the peer, the read waits it out, fails with 10035,
    // and IsSocketError then gives 0.
    EXPECT_EQ(BvCKernel_SetClbrSocketTimeOut(kPeerSlot, 50), 1);
    EXPECT_EQ(BvCKernel_ReadClbrData(kPeerSlot, in, sizeof in, 0, &error), -1);
    EXPECT_EQ(error, 10035);
    EXPECT_EQ(BvCKernel_IsSocketError(), 0);

    // A second first packet for a bound channel does not take it over.
    kvo::net::Socket second = open(peerAddress, firstPacket(CTRL_BOARD_CHANNEL_OPEN, "peer"));
    // The second connection is closed while the first stays bound, as the reset below shows.
    EXPECT_TRUE(closedByKernel(second));

    // Resetting unbinds the slot and closes the peer's connection, so sending fails with -1 again.
    EXPECT_EQ(BvCKernel_ResetClbrBoardSocket(kPeerSlot), 1);
    EXPECT_EQ(BvCKernel_IsInvalideSocket(kPeerSlot), 0);
    EXPECT_EQ(BvCKernel_SendClbrData(kPeerSlot, "op", 2, &error), -1);
    EXPECT_EQ(error, -1);
    EXPECT_TRUE(closedByKernel(peer));
}

TEST_F(BoardChannelTest, WrongFirstPacketsCloseTheConnection)
{
    // Each case is a connection that must not bind: the wrong command code, a user id no slot
    // holds, the right user from another address, silence until the first-packet wait ends, and
    // bytes that do not parse as a packet.
    struct Case {
        const char* name;
        std::string from;
        std::vector<uint8_t> first;
    } cases[] = {
        {"sharing command on the board port", peerAddress, firstPacket(CTRL_AS_CHANNEL_OPEN, "peer")},
        {"a user id no slot holds", peerAddress, firstPacket(CTRL_BOARD_CHANNEL_OPEN, "stranger")},
        {"the slot's user from another address", testAddress(9), firstPacket(CTRL_BOARD_CHANNEL_OPEN, "peer")},
        {"no first packet at all", peerAddress, {}},
        {"garbage", peerAddress, std::vector<uint8_t>(40, 0xFF)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting posts from before each case shows that this connection's end brought a notice
        // of its own.
        const std::size_t before = comm.posted.size();
        kvo::net::Socket socket = open(c.from, c.first);
        EXPECT_TRUE(closedByKernel(socket));
        ASSERT_TRUE(kvo::test::waitUntil([&] { return comm.posted.size() > before; })) << "the community hears of every end";
        EXPECT_FALSE(board.has(WM_WBRDMNGR_BOARD_LINK_UP, kPeerSlot));
        EXPECT_EQ(BvCKernel_IsInvalideSocket(kPeerSlot), 0);
    }
}

TEST_F(BoardChannelTest, SilentConnectionsAreFewAndShortLived)
{
    std::vector<kvo::net::Socket> silent;
    // CHANNEL_WAITING_MAX silent connections take every place for connections still waiting on
    // their first packet.
    for (std::size_t i = 0; i < CHANNEL_WAITING_MAX; ++i)
        silent.push_back(open(peerAddress, {}));
    // The listener hands connections over in the order they came: this one finds every
    // waiting place taken and is closed at once, while the others still wait.
    kvo::net::Socket extra = open(peerAddress, {});
    EXPECT_TRUE(closedByKernel(extra));
    // The oldest silent connection is still open right after the extra one was closed.
    EXPECT_NE(silent.front().waitReadable(nullptr, 0), kvo::net::WaitResult::Ready);
    // Each silent connection is closed once its first-packet wait runs out.
    for (auto& socket : silent)
        EXPECT_TRUE(closedByKernel(socket));
    // Once they are gone a real peer gets through.
    kvo::net::Socket peer = open(peerAddress, firstPacket(CTRL_BOARD_CHANNEL_OPEN, "peer"));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return board.has(WM_WBRDMNGR_BOARD_LINK_UP, kPeerSlot); }));
}

} // namespace
