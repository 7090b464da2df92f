// A user flooded through an honest directory server: refusals of his messages, short messages and
// invitations pushed one after another at the real program, which must stay bounded in memory,
// show one box at a time, and go on answering. $KVO_FLOOD_COUNT sets how many of each (a hundred
// in a test run; 10,000 by hand).
#include "child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <signal.h>

namespace kvo::e2e {
namespace {

std::string buildDir()
{
    const char* build = std::getenv("KVO_TEST_BUILD_DIR");
    return build ? build : ".";
}

int floodCount()
{
    const char* value = std::getenv("KVO_FLOOD_COUNT");
    // By default fewer frames in all than the server kernel lets wait for the user interface
    // (1024), so that a test run never depends on how fast this machine's program takes them.
    return value ? std::max(1, std::atoi(value)) : 100;
}

// The program's resident memory now and at its peak, in kilobytes.
std::pair<long, long> memoryKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::atol(line.c_str() + 6);
    }
    return {rss, peak};
}

class Program {
public:
    explicit Program(ChildProcess& process) : process_(process) {}
    QJsonObject call(const std::string& command, QJsonObject arguments = {}, int timeoutMs = 20000)
    {
        const int id = nextId_++;
        arguments.insert("id", id);
        arguments.insert("cmd", QString::fromStdString(command));
        process_.send(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toStdString());
        const auto reply = process_.waitFor([id](const QJsonObject& line) { return line.value("reply").toInt(-1) == id; },
                                            timeoutMs);
        return reply ? *reply : QJsonObject{{"ok", false}, {"error", "no answer to " + QString::fromStdString(command)}};
    }
    bool until(const std::string& command, const QJsonObject& arguments, const std::function<bool(const QJsonObject&)>& done,
               int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + scaledWait(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(call(command, arguments)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    ChildProcess& process_;
    int nextId_ = 1;
};

TEST(ProgramFlood, RefusalsMessagesAndInvitationsLeaveTheProgramBoundedAndAnswering)
{
    const int count = floodCount();
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    directory.seedDemo();
    directory.addUser("mira", "tea", "Mira");
    ::setenv("KAVUNO_BIND_ADDRESS", "127.44.0.1", 1);
    ASSERT_TRUE(server.start("127.44.0.1:0"));

    std::filesystem::create_directories(home.path() + "/run");
    std::filesystem::permissions(home.path() + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.path() + "/system/config");
    std::ofstream(home.path() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
    const std::string preload = buildDir() + "/lib/libkvo_program_control.so";
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    ChildProcess kavuno("kavuno", {},
                        {{"QT_QPA_PLATFORM", "offscreen"},
                         {"HOME", home.path()},
                         {"KAVUNO_HOME", home.path()},
                         {"XDG_RUNTIME_DIR", home.path() + "/run"},
                         {"XDG_CONFIG_HOME", home.path() + "/.config"},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/run/no-bus"},
                         {"KAVUNO_BIND_ADDRESS", "127.44.0.2"},
                         {"KAVUNO_VIDEO_BACKEND", "virtual"},
                         {"KAVUNO_WAVE_BACKEND", "virtual"},
                         {"KAVUNO_MIDI_OUT", "record:" + home.path() + "/midi.txt"},
                         {"LD_PRELOAD", preload}});
    ASSERT_TRUE(kavuno.waitFor([](const QJsonObject& l) { return l.value("event") == "control"; }, 30000));
    Program program(kavuno);
    auto has = [](const char* key) { return [key](const QJsonObject& r) { return r.value(key).toBool(); }; };
    ASSERT_TRUE(program.until("status", {}, has("login"), 30000));
    ASSERT_TRUE(program.call("login", {{"user", "mira"}, {"password", "tea"}}).value("ok").toBool());
    ASSERT_TRUE(program.until("status", {}, has("announcement"), 30000));
    ASSERT_TRUE(program.call("announcement.close").value("ok").toBool());
    ASSERT_TRUE(program.until("status", {}, has("panel"), 60000));
    // The audio threshold notice of the login is read and closed, with the audio setting window
    // it opens: only the flood's boxes open from here on.
    auto closed = [](const char* what) { return [what](const QJsonObject& r) { return r.value("closed") == what; }; };
    ASSERT_TRUE(program.until("notice.close", {}, closed("notice"), 30000));
    ASSERT_TRUE(program.until("notice.close", {}, closed(""), 30000));
    const long before = memoryKb(kavuno.pid()).first;

    // The server pushes what other users sent: each refusal, invitation and message as its own
    // frame, in order, the last message from "end". Every hundred frames the program is asked
    // for its state: it answers meanwhile, and the server never sends faster than it reads.
    long slowestMs = 0;
    int pushed = 0;
    auto push = [&](const ServerFrame& frame) {
        if (!directory.pushTo("mira", frame)) {
            ADD_FAILURE() << "push " << pushed << " not sent; the program "
                          << (::kill(kavuno.pid(), 0) == 0 ? "runs" : "is gone");
            return false;
        }
        if (++pushed % 100 != 0)
            return true;
        const auto asked = std::chrono::steady_clock::now();
        const bool answered = program.call("status").value("ok").toBool();
        slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - asked).count());
        return answered;
    };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "r" + std::to_string(i), "Rno"}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x53, 6, {"i" + std::to_string(i), "1", "1", ""}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "m" + std::to_string(i), "Ahello"}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "f" + std::to_string(i), "Ffirst"}))) << i;
    ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "end", "Ahello"})));

    // Every message has been taken when the newest waiting one is the one sent last.
    QJsonObject waiting;
    const bool taken = program.until("dialog.state", {{"title", "Waiting Messages"}}, [&](const QJsonObject& r) {
        waiting = r;
        const QJsonArray dialogs = r.value("dialogs").toArray();
        if (dialogs.isEmpty())
            return false;
        const QJsonArray rows = dialogs[0].toObject().value("rows").toArray();
        return !rows.isEmpty() && rows.last().toArray()[0].toString().startsWith("[end]");
    }, 600000);
    ASSERT_TRUE(taken) << QJsonDocument(waiting).toJson().toStdString();
    const auto [rss, peak] = memoryKb(kavuno.pid());
    std::printf("flood of %d each: memory %ld KB before, %ld KB after, peak %ld KB; slowest answer during it %ld ms\n",
                count, before, rss, peak, slowestMs);

    // One box stands open (the first refusal), never one inside another; the read windows are
    // bounded, and the program still answers.
    const QJsonArray boxes = program.call("messageboxes").value("boxes").toArray();
    EXPECT_EQ(boxes.size(), 1) << QJsonDocument(boxes).toJson().toStdString();
    const QJsonArray reads = program.call("dialog.state", {{"title", "Send Message"}}).value("dialogs").toArray();
    EXPECT_LE(reads.size(), 20);
    const QJsonObject list = waiting.value("dialogs").toArray()[0].toObject();
    EXPECT_LE(list.value("rows").toArray().size(), 200);
    EXPECT_LT(peak, 300L * 1024) << "kilobytes at the peak";
    EXPECT_TRUE(program.call("status").value("ok").toBool());
    kavuno.kill9();
    server.stop();
}

} // namespace
} // namespace kvo::e2e
