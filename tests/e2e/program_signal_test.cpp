// The desktop, a terminal or a demo script ends the real program with SIGTERM, SIGINT or SIGHUP
// in whatever state it is: a box open, the server lost and its box open, in a room, a board
// drawn on and not saved. Each time the program ends at once with status 0, having written its
// settings; an unsaved board is kept in a recovery file that holds what was drawn, and the next
// start says where, once. So too while the pictures a peer named in chat are being decoded, and
// while a picture holds the decoding thread where no stop reaches it: the end writes before it
// waits for that thread.
// Clients bind 127.45.L.x in the process's lane L.
#include "program_texts.h"
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/drawing/drawing_store.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"
#include "recovered_boards.h"

#include <QJsonArray>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using kvo::test::has;
using kvo::test::jsonLine;
using kvo::test::ProgramClient;

// The texts of the message boxes standing open.
std::vector<std::string> boxTexts(ProgramClient& program)
{
    std::vector<std::string> texts;
    for (const QJsonValue& box : program.call("messageboxes").value("boxes").toArray())
        texts.push_back(box.toObject().value("text").toString().toStdString());
    return texts;
}

bool anyBoxSays(ProgramClient& program, const std::string& words)
{
    for (const std::string& text : boxTexts(program))
        if (text.find(words) != std::string::npos)
            return true;
    return false;
}

using kvo::e2e::objectKindsIn;
using kvo::e2e::recoveryFiles;

// One program folder, one fake directory and the program started in it (the control channel
// loaded); the program is ended by each case.
class Client {
public:
    Client(const kvo::test::TempDir& home, const std::string& serverAddress, std::string address = kvo::test::loopbackAddress(45, 2))
        : home_(home.path()), address_(std::move(address))
    {
        std::filesystem::create_directories(home_ + "/run");
        std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home_ + "/system/config");
        std::ofstream(home_ + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << serverAddress << "\n";
    }
    std::string settingsPath() const { return home_ + "/system/config/kavuno_user.ini"; }

    std::unique_ptr<ChildProcess> start(ChildProcess::StandardError standardError = ChildProcess::StandardError::Inherited) const
    {
        return std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{},
                                              kvo::test::programEnvironment(home_, address_), standardError);
    }

private:
    std::string home_, address_;
};

enum class State { BoxOpen, ServerLost, InARoom, UnsavedBoard };

const char* nameOf(State s)
{
    switch (s) {
    case State::BoxOpen:
        return "a box open";
    case State::ServerLost:
        return "the server lost";
    case State::InARoom:
        return "in a room";
    case State::UnsavedBoard:
        return "an unsaved board";
    }
    return "?";
}

struct Case {
    State state;
    int signal;
};

class ProgramSignal : public ::testing::TestWithParam<Case> {};

// mira's and otto's programs logged in and in that room, connected: slot is where mira sees otto.
void meetInTheRoom(ProgramClient& mira, ProgramClient& otto, int* slot)
{
    for (ProgramClient* p : {&mira, &otto})
        ASSERT_TRUE(p->started());
    ASSERT_EQ(logIn(mira, "mira", "tea"), "");
    ASSERT_EQ(logIn(otto, "otto", "rye"), "");
    // The login's notice comes a moment after the panel; left open, a peer's file offer waits
    // behind it and the File Transfer dialog cannot be used.
    ASSERT_EQ(readLoginNotices(mira), "");
    ASSERT_EQ(readLoginNotices(otto), "");
    ASSERT_EQ(enterRoom(mira, "Meeting"), "");
    ASSERT_EQ(enterRoom(otto, "Meeting"), "");
    QJsonObject last;
    ASSERT_TRUE(mira.until("panes", {}, [&](const QJsonObject& a) {
        for (const QJsonValue& s : a.value("slots").toArray())
            if (s.toObject().value("connected").toBool() && s.toObject().value("userId").toString() == "otto")
                *slot = s.toObject().value("slot").toInt();
        return *slot >= 0;
    }, 60000, &last)) << "the peer never connected: " << jsonLine(last);
}

// Logged in (unless the scenario did that already) and at the main panel, then brought into the
// case's state.
void bringInto(State state, ProgramClient& program, fake::FakeDirectory& server, fake::CommunityDirectory& directory,
               bool login = true)
{
    if (login) {
        ASSERT_EQ(logIn(program, "mira", "tea"), "");
    }
    QJsonObject last;
    switch (state) {
    case State::BoxOpen:
        // Another user refused a message: a box the user has not answered yet.
        ASSERT_TRUE(directory.pushTo("mira", fake::makeFrame(0x0D, 6, {"2026-12-13", "rex", "Rno"})));
        ASSERT_TRUE(program.until("messageboxes", {}, [](const QJsonObject& r) { return !r.value("boxes").toArray().isEmpty(); },
                                  30000, &last))
            << jsonLine(last);
        break;
    case State::ServerLost:
        // The loss ends the program by itself, as every loss of the server does; the signal
        // that follows finds it ending or gone.
        ASSERT_TRUE(server.close());
        break;
    case State::InARoom:
        ASSERT_EQ(enterRoom(program, "Tea room"), "");
        break;
    case State::UnsavedBoard:
        ASSERT_TRUE(program.call("board.open").value("ok").toBool());
        ASSERT_TRUE(program.call("board.tool", {{"tool", "Rectangle"}}).value("ok").toBool());
        ASSERT_TRUE(program.call("board.drag", {{"points", QJsonArray{QJsonArray{60, 60}, QJsonArray{140, 120}, QJsonArray{220, 180}}}})
                        .value("ok")
                        .toBool());
        break;
    }
}

// The directory with the one user mira, started on the scenario's loopback block.
void startWithMira(fake::FakeDirectory& server, fake::CommunityDirectory& directory)
{
    directory.seedDemo();
    directory.addUser("mira", "tea", "Mira");
    ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(45, 1).c_str(), 1);
    ASSERT_TRUE(server.start(kvo::test::loopbackAddress(45, 1) + ":0"));
}

TEST_P(ProgramSignal, EndsAtOnceWithItsSettingsWritten)
{
    const Case c = GetParam();
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    ASSERT_NO_FATAL_FAILURE(startWithMira(server, directory));
    const Client client(home, server.address());
    auto process = client.start();
    ProgramClient program(*process);
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(bringInto(c.state, program, server, directory));
    // The settings the program writes when it ends: absent until then.
    ASSERT_EQ(fileText(client.settingsPath()).find("Value="), std::string::npos);

    int status = -1;
    if (c.state == State::ServerLost) {
        // The loss ends the program by itself: no signal is needed, and none is sent.
        status = process->waitForExit(30000);
        std::printf("%s: exit status %d\n", nameOf(c.state), status);
    } else {
        const auto [signalled, ms] = endWith(*process, c.signal, 2000);
        status = signalled;
        std::printf("%s, %s: exit status %d after %ld ms\n", nameOf(c.state), strsignal(c.signal), status, ms);
    }
    EXPECT_EQ(status, 0) << "ended by a crash, or not within the bound";
    EXPECT_NE(fileText(client.settingsPath()).find("Value="), std::string::npos) << "no settings written";
    const std::vector<std::string> recovered = recoveryFiles(home.path());
    if (c.state != State::UnsavedBoard) {
        EXPECT_TRUE(recovered.empty());
        server.stop();
        return;
    }
    ASSERT_EQ(recovered.size(), 1u) << "the drawing was lost";
    // The kept board holds the rectangle drawn, and nothing else.
    const std::vector<int> kinds = objectKindsIn(recovered[0]);
    EXPECT_EQ(kinds, std::vector<int>{kvo::wboard::KIND_RECTANGLE}) << recovered[0];

    // The next start says where the board went; the one after says nothing more.
    for (int start = 1; start <= 2; ++start) {
        auto again = client.start();
        ProgramClient next(*again);
        ASSERT_TRUE(next.started());
        ASSERT_TRUE(next.until("status", {}, [](const QJsonObject& r) { return r.value("login").toBool(); }, 30000));
        if (start == 1) {
            QJsonObject last;
            EXPECT_TRUE(next.until("messageboxes", {}, [&](const QJsonObject&) { return anyBoxSays(next, recovered[0]); },
                                   30000, &last))
                << jsonLine(last);
        } else {
            // The notice is queued when the libraries start, before the login window shows.
            EXPECT_TRUE(next.call("status").value("ok").toBool());
            EXPECT_FALSE(anyBoxSays(next, "kept in")) << "told a second time";
        }
        // This ends with the notice's box open, too.
        const auto [restartStatus, restartMs] = endWith(*again, SIGTERM, 2000);
        EXPECT_EQ(restartStatus, 0) << "start " << start << ", " << restartMs << " ms";
    }
    EXPECT_EQ(recoveryFiles(home.path()).size(), 1u);
    server.stop();
}

// The signal comes while a long task holds the user-interface thread past the end's bound: the
// program either still keeps everything and ends with status 0, or ends with another status and
// says on standard error what it did not keep. Ending with 0 having lost them is the fault.
TEST(ProgramSignalWhileHeld, KeepsEverythingOrSaysWhatItLost)
{
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    ASSERT_NO_FATAL_FAILURE(startWithMira(server, directory));
    const Client client(home, server.address());
    auto process = client.start(ChildProcess::StandardError::WithOutput);
    ProgramClient program(*process);
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(bringInto(State::UnsavedBoard, program, server, directory));
    ASSERT_EQ(fileText(client.settingsPath()).find("Value="), std::string::npos);

    // Far past the bound; the program is ended long before the hold would end.
    process->send(R"({"id":0,"cmd":"hold","ms":30000})");
    ASSERT_TRUE(process->waitFor(isEvent("holding"), 10000)) << "the hold never began";
    // Held, the program ends at its own 2 s bound from the signal and only then exits: the wait
    // allows it that exit on top, or an idle machine, whose waits are not stretched, would fail
    // the program for ending when it should.
    const auto [status, ms] = endWith(*process, SIGTERM, 2500);
    std::printf("SIGTERM while held: exit status %d after %ld ms\n", status, ms);
    ASSERT_NE(status, -1) << "ended by a crash, or not within its bound";
    const bool settingsKept = fileText(client.settingsPath()).find("Value=") != std::string::npos;
    const bool boardKept = recoveryFiles(home.path()).size() == 1;
    if (status == 0) {
        EXPECT_TRUE(settingsKept) << "status 0, but the settings were not written";
        EXPECT_TRUE(boardKept) << "status 0, but the unsaved board was lost";
    } else {
        // What it says of the loss, read to the end of its output.
        const auto report = process->waitFor(startsWith("kavuno: the end's bound"), 5000);
        ASSERT_TRUE(report) << "status " << status << " and nothing said of what was lost";
        const std::string said = report->value("line").toString().toStdString();
        EXPECT_EQ(settingsKept, said.find("the settings") == std::string::npos) << said;
        EXPECT_EQ(boardKept, said.find("the unsaved whiteboard") == std::string::npos) << said;
    }
    server.stop();
}

// A file on its way from the program to a peer in the same room when the signal comes: the
// program ends as in any other state, and the peer goes on.
class TransferSignal : public ::testing::TestWithParam<int> {};

TEST_P(TransferSignal, EndsTheSenderAtOnceAndLeavesThePeerRunning)
{
    const int signal = GetParam();
    kvo::test::TempDir senderHome, peerHome;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    directory.seedMeetingOfTwo("mira");
    ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(45, 1).c_str(), 1);
    ASSERT_TRUE(server.start(kvo::test::loopbackAddress(45, 1) + ":0"));
    const Client senderClient(senderHome, server.address(), kvo::test::loopbackAddress(45, 2));
    const Client peerClient(peerHome, server.address(), kvo::test::loopbackAddress(45, 3));
    auto senderProcess = senderClient.start();
    auto peerProcess = peerClient.start();
    ProgramClient sender(*senderProcess), peer(*peerProcess);
    int slot = -1;
    ASSERT_NO_FATAL_FAILURE(meetInTheRoom(sender, peer, &slot));
    QJsonObject last;

    // Long enough to be on its way when the signal comes; sparse, so it costs no disk.
    const std::string source = senderHome.file("big.bin");
    std::ofstream(source, std::ios::binary).close();
    std::filesystem::resize_file(source, 1ull << 30);
    ASSERT_EQ(chooseFromMenu(sender, "menu.open", {{"slot", slot}}, {"File Transfer..."}), "");
    auto click = [&](const char* button) {
        return sender.until("dialog.click", {{"title", "File Transfer"}, {"button", button}},
                            [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last);
    };
    ASSERT_TRUE(click("select")) << jsonLine(last);
    ASSERT_TRUE(sender.until("file.choose", {{"path", QString::fromStdString(source)}},
                             [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
        << jsonLine(last);
    ASSERT_TRUE(click("send")) << jsonLine(last);
    ASSERT_TRUE(peer.until("question.answer", {{"kind", "file-offer"}, {"button", "yes"}},
                           [](const QJsonObject& a) { return a.value("ok").toBool(); }, 60000, &last))
        << jsonLine(last);
    ASSERT_EQ(fileText(senderClient.settingsPath()).find("Value="), std::string::npos);

    const auto [status, ms] = endWith(*senderProcess, signal, 2000);
    std::printf("a transfer running, %s: exit status %d after %ld ms\n", strsignal(signal), status, ms);
    EXPECT_EQ(status, 0) << "ended by a crash, or not within the bound";
    EXPECT_NE(fileText(senderClient.settingsPath()).find("Value="), std::string::npos) << "no settings written";
    EXPECT_TRUE(peer.call("status").value("ok").toBool()) << "the peer stopped answering";
    const auto [peerStatus, peerMs] = endWith(*peerProcess, SIGTERM, 2000);
    EXPECT_EQ(peerStatus, 0) << peerMs << " ms";
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(EverySignal, TransferSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A receiver and a peer in one room, the receiver's board drawn on and not saved and both chats
// open, with the peer able to name pictures of the receiver's presentation folder. The receiver
// is ended by the case; the peer by the fixture, which then checks what the receiver kept.
class PictureRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory_.seedMeetingOfTwo("mira");
        ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(45, 1).c_str(), 1);
        ASSERT_TRUE(server_.start(kvo::test::loopbackAddress(45, 1) + ":0"));
        std::filesystem::create_directories(folder());
    }

    std::string folder() const { return receiverHome_.path() + "/user/presentation/"; }

    // Starts both programs on their addresses and brings them into the room.
    void meet(const std::string& receiverAddress, const std::string& peerAddress)
    {
        receiverClient_ = std::make_unique<Client>(receiverHome_, server_.address(), receiverAddress);
        peerClient_ = std::make_unique<Client>(peerHome_, server_.address(), peerAddress);
        receiverProcess_ = receiverClient_->start();
        peerProcess_ = peerClient_->start();
        receiver_ = std::make_unique<ProgramClient>(*receiverProcess_);
        peer_ = std::make_unique<ProgramClient>(*peerProcess_);
        int slot = -1;
        ASSERT_NO_FATAL_FAILURE(meetInTheRoom(*receiver_, *peer_, &slot));
        ASSERT_NO_FATAL_FAILURE(bringInto(State::UnsavedBoard, *receiver_, server_, directory_, false));
        for (ProgramClient* p : {receiver_.get(), peer_.get()})
            ASSERT_TRUE(p->call("chat.open").value("ok").toBool());
        ASSERT_EQ(fileText(receiverClient_->settingsPath()).find("Value="), std::string::npos);
    }

    // Ends the receiver with SIGTERM within boundMs: status 0, the settings written and the
    // drawing kept in a recovery file. Then the peer ends.
    void endReceiverKeepingItsWork(long boundMs, const char* while_)
    {
        const auto [status, ms] = endWith(*receiverProcess_, SIGTERM, boundMs);
        std::printf("SIGTERM %s: exit status %d after %ld ms\n", while_, status, ms);
        EXPECT_EQ(status, 0) << "ended by a crash, with something unkept, or not within the bound";
        EXPECT_NE(fileText(receiverClient_->settingsPath()).find("Value="), std::string::npos) << "no settings written";
        const std::vector<std::string> recovered = recoveryFiles(receiverHome_.path());
        ASSERT_EQ(recovered.size(), 1u) << "the drawing was lost";
        EXPECT_EQ(objectKindsIn(recovered[0]), std::vector<int>{kvo::wboard::KIND_RECTANGLE});
        const auto [peerStatus, peerMs] = endWith(*peerProcess_, SIGTERM, 2000);
        EXPECT_EQ(peerStatus, 0) << peerMs << " ms";
        server_.stop();
    }

    ProgramClient& receiver() { return *receiver_; }
    ProgramClient& peer() { return *peer_; }

private:
    kvo::test::TempDir receiverHome_, peerHome_;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    std::unique_ptr<Client> receiverClient_, peerClient_;
    std::unique_ptr<ChildProcess> receiverProcess_, peerProcess_;
    std::unique_ptr<ProgramClient> receiver_, peer_;
};

// A peer names pictures of the presentation folder in chat: photos that take a while to decode,
// and JPEGs whose headers claim 16000 x 16000 pixels. The line shows at once, and the signal
// that comes while they are decoded ends the program as in any other state.
TEST_F(PictureRoom, EndsAtOnceWhileAPeersPicturesAreDecoded)
{
    const std::string folder = this->folder();
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    ASSERT_TRUE(photo.save(QString::fromStdString(folder + "p0.jpg"), "JPEG"));
    std::string line;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            std::filesystem::copy_file(folder + "p0.jpg", folder + "p" + std::to_string(i) + ".jpg");
        line += "/p" + std::to_string(i) + ".jpg/";
    }
    // Four distinct JPEGs whose frames claim 16000 x 16000 pixels, progressive.
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "claim" + std::to_string(i) + ".jpg";
        {
            QImageWriter writer(QString::fromStdString(folder + name), "JPEG");
            writer.setProgressiveScanWrite(true);
            writer.setQuality(50 + i); // a file of its own
            ASSERT_TRUE(writer.write(tiny));
        }
        std::string bytes = fileText(folder + name);
        const std::size_t frame = bytes.find("\xFF\xC2");
        ASSERT_NE(frame, std::string::npos);
        for (std::size_t at : {frame + 5, frame + 7}) {
            bytes[at] = char(16000 >> 8);
            bytes[at + 1] = char(16000 & 0xFF);
        }
        std::ofstream(folder + name, std::ios::binary) << bytes;
        line += "/" + name + "/";
    }

    ASSERT_NO_FATAL_FAILURE(meet(kvo::test::loopbackAddress(45, 4), kvo::test::loopbackAddress(45, 5)));

    QJsonObject last;
    const QJsonObject typed = peer().call("chat.type", {{"text", QString::fromStdString(line)}, {"enter", true}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);
    // The line shows while its pictures are decoded; the window's thread answers meanwhile.
    bool shown = false;
    for (const auto deadline = std::chrono::steady_clock::now() + scaledWait(3000);
         !shown && std::chrono::steady_clock::now() < deadline;) {
        last = receiver().call("chat.find", {{"text", "otto says"}}, 500);
        shown = !last.value("found").toArray().isEmpty();
    }
    EXPECT_TRUE(shown) << "the line did not show within 3 s: " << jsonLine(last);

    endReceiverKeepingItsWork(2000, "while pictures are decoded");
}

void appendChunk(std::string& png, const char type[4], const std::string& data)
{
    const auto put32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png += char((v >> shift) & 0xFF);
    };
    put32(uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

std::string compressed(const std::string& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// A 16 x 16 grey PNG.
std::string smallPng()
{
    const int side = 16;
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (uint32_t v : {uint32_t(side), uint32_t(side)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    appendChunk(png, "IHDR", header);
    std::string rows;
    for (int y = 0; y < side; ++y)
        rows += '\0' + std::string(side * 3, '\x80');
    appendChunk(png, "IDAT", compressed(rows));
    appendChunk(png, "IEND", "");
    return png;
}

// A write lease on a file: whoever opens it is held in open() until the lease is given up (or
// the kernel's lease-break time, 45 s by default, has passed). Given up when this goes.
class OpenHeld {
public:
    explicit OpenHeld(const std::string& path)
    {
        // The kernel tells the holder of a broken lease by SIGIO, which would end this process.
        previous_ = std::signal(SIGIO, SIG_IGN);
        fd_ = ::open(path.c_str(), O_RDONLY);
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~OpenHeld()
    {
        if (fd_ >= 0) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            ::close(fd_);
        }
        std::signal(SIGIO, previous_);
    }
    OpenHeld(const OpenHeld&) = delete;
    OpenHeld& operator=(const OpenHeld&) = delete;
    bool held() const { return held_; }
    // Someone waits in open(): the kernel has begun to break the lease, whose type is then the
    // one the opener can share it with.
    bool opening() const { return held_ && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

private:
    int fd_ = -1;
    bool held_ = false;
    void (*previous_)(int) = SIG_DFL;
};

// A peer names a picture in chat that the decoding thread cannot open yet (another program holds
// a lease on it, as a file on a hung network share holds its reader), and the signal comes while
// that thread waits there, where no stop reaches it. The end writes the settings and the unsaved
// board before it waits for that thread, so the program ends within its bound with status 0,
// having kept both.
TEST_F(PictureRoom, WritesTheSettingsAndTheBoardBeforeItWaitsForTheDecodingThread)
{
    const std::string picture = folder() + "hostile.png";
    std::ofstream(picture, std::ios::binary) << smallPng();
    const OpenHeld lease(picture);
    if (!lease.held())
        GTEST_SKIP() << "this file system takes no lease: " << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(meet(kvo::test::loopbackAddress(45, 6), kvo::test::loopbackAddress(45, 7)));

    const QJsonObject typed = peer().call("chat.type", {{"text", "look /hostile.png/"}, {"enter", true}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);
    QJsonObject last;
    ASSERT_TRUE(receiver().until("chat.find", {{"text", "otto says"}},
                               [](const QJsonObject& a) { return !a.value("found").toArray().isEmpty(); }, 30000, &last))
        << "the line never showed: " << jsonLine(last);
    // The decoding thread took the picture with the line; the signal comes once it waits in the open.
    bool opening = lease.opening();
    for (const auto deadline = std::chrono::steady_clock::now() + scaledWait(30000);
         !opening && std::chrono::steady_clock::now() < deadline; opening = lease.opening())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(opening) << "nothing opened the picture";

    // The program ends at its own 2 s bound should the thread still hold it then: the wait
    // allows it that exit on top.
    endReceiverKeepingItsWork(2500, "while a picture holds the decoding thread");
}

std::vector<Case> everyStateAndSignal()
{
    std::vector<Case> cases;
    for (State s : {State::BoxOpen, State::ServerLost, State::InARoom, State::UnsavedBoard})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            cases.push_back({s, signal});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStateAndSignal, ProgramSignal, ::testing::ValuesIn(everyStateAndSignal()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = nameOf(info.param.state);
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name + "_" + sigabbrev_np(info.param.signal);
                         });

} // namespace
} // namespace kvo::e2e
