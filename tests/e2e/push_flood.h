#pragma once
// A hostile directory server pushing one kind of frame at the real program, paced, while the
// program sits in a room: what the user would see (the boxes open, whether it answers), what it
// costs (memory, the requests it sends back) and how fast a termination signal ends it
// afterwards. Shared by the push scenarios and the push benchmark. Needs tests/e2e on the
// include path and the directory fake linked.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/server_protocol.h"
#include "kvo/testing/process_memory.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <signal.h>
#include <sys/wait.h>

namespace kvo::e2e::push {
using namespace kvo::test;

using kvo::test::ProgramClient;
using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One kind of push the server sends on its own, the i-th of a flood.
struct PushKind {
    const char* name;
    std::function<ServerFrame(int i)> frame;
    // The program answers it with a request of its own (refreshing or leaving the room): a
    // flood of it costs at most a couple.
    bool costsRequest = false;
};

inline std::vector<PushKind> pushKinds()
{
    using namespace kvo::server;
    auto plain = [](FrameKind kind) { return [kind](int) { return fake::makeFrame(kind.code, kind.sub); }; };
    auto n = [](int i) { return std::to_string(i); };
    return {
        {"owner handed", plain(PUSH_OWNER_HANDED), true},
        {"forced out", plain(PUSH_FORCED_OUT), true},
        {"connect back", [](int) { return fake::makeFrame(PUSH_CONNECT_BACK.code, PUSH_CONNECT_BACK.sub, {"ghost"}); }},
        {"relay connect",
         [](int) { return fake::makeFrame(PUSH_RELAY_CONNECT.code, PUSH_RELAY_CONNECT.sub, {"7", "127.0.0.9", "relay7"}); }},
        {"room users",
         [](int) {
             return fake::makeFrame(PUSH_ROOM_USERS.code, PUSH_ROOM_USERS.sub,
                                    {"mira", "Mira", "0", "127.0.0.2", "127.0.0.2", "0", "0", "0", "0", "0"});
         }},
        {"room changed",
         [](int) { return fake::makeFrame(PUSH_ROOM_CHANGED.code, PUSH_ROOM_CHANGED.sub, {"Tea room", "mira", "8", "0", ""}); }},
        {"room hidden", plain(PUSH_ROOM_HIDDEN)},
        {"friend login",
         [n](int i) { return fake::makeFrame(PUSH_FRIEND_LOGIN.code, PUSH_FRIEND_LOGIN.sub, {"pal" + n(i % 5)}); }},
        {"friend logout",
         [n](int i) { return fake::makeFrame(PUSH_FRIEND_LOGOUT.code, PUSH_FRIEND_LOGOUT.sub, {"pal" + n(i % 5)}); }},
        {"invitation",
         [n](int i) { return fake::makeFrame(PUSH_INVITATION.code, PUSH_INVITATION.sub, {"guest" + n(i), "1", "1", ""}); }},
        {"message refused",
         [n](int i) { return fake::makeFrame(PUSH_MESSAGE.code, PUSH_MESSAGE.sub, {"2026-12-13", "rex" + n(i % 3), "Rno"}); }},
        {"message",
         [n](int i) { return fake::makeFrame(PUSH_MESSAGE.code, PUSH_MESSAGE.sub, {"2026-12-13", "m" + n(i), "Ahello"}); }},
        {"first message",
         [n](int i) { return fake::makeFrame(PUSH_MESSAGE.code, PUSH_MESSAGE.sub, {"2026-12-13", "f" + n(i), "Ffirst"}); }},
        {"mail body",
         [n](int i) { return fake::makeFrame(PUSH_MAIL_BODY.code, PUSH_MAIL_BODY.sub, {"body " + n(i)}); }},
        {"server segment", plain(PUSH_ACSRY_IGNORED_20)},
        {"mail segment", plain(PUSH_ACSRY_IGNORED_32)},
    };
}

// The message boxes open now, as {text: how many}; none when the program did not answer.
inline std::map<std::string, int> openBoxes(ProgramClient& program)
{
    std::map<std::string, int> boxes;
    for (const QJsonValue& box : program.call("messageboxes").value("boxes").toArray())
        ++boxes[box.toObject().value("text").toString().toStdString()];
    return boxes;
}

// The real program logged in as "mira" through the directory fake, at its main panel with the
// login's own notices closed.
class PushedProgram {
public:
    fake::FakeDirectory server;
    fake::CommunityDirectory directory{server};
    std::unique_ptr<ChildProcess> kavuno;
    std::unique_ptr<ProgramClient> program;

    ~PushedProgram()
    {
        if (kavuno)
            kavuno->kill9();
        server.stop();
    }

    // Empty when the program is up and logged in, else what went wrong.
    std::string start(const std::string& serverIp, const std::string& clientIp)
    {
        directory.seedDemo();
        directory.addUser("mira", "tea", "Mira");
        ::setenv("KAVUNO_BIND_ADDRESS", serverIp.c_str(), 1);
        if (!server.start(serverIp + ":0"))
            return "the directory fake did not start";
        std::filesystem::create_directories(home_.path() + "/system/config");
        std::ofstream(home_.path() + "/system/config/kavuno_server.ini")
            << "[Init]\nserver 1=Fake," << server.address() << "\n";
        const std::string preload = kvo::test::testBuildDir() + "/lib/libkvo_program_control.so";
        if (!std::filesystem::exists(preload))
            return "no " + preload;
        const std::string home = home_.path();
        kavuno = std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{},
                                                kvo::test::programEnvironment(home, clientIp));
        program = std::make_unique<ProgramClient>(*kavuno);
        if (!program->started())
            return "the control channel did not start";
        if (std::string failed = logIn(*program, "mira", "tea"); !failed.empty())
            return failed;
        return readLoginNotices(*program);
    }

    // Into the "Tea room" of the top room "Lobby", as the user does from the lists.
    bool enterRoom() { return kvo::test::enterRoom(*program, "Tea room").empty(); }

    pid_t pid() const { return kavuno->pid(); }
    bool alive() const { return kavuno && ::kill(kavuno->pid(), 0) == 0; }

private:
    kvo::test::TempDir home_;
};

struct FloodOutcome {
    int sent = 0;
    bool alive = false;
    int mostBoxes = 0;        // the most message boxes open at once
    int mostBoxesOfAText = 0; // the most open at once saying the same
    long slowestAnswerMs = 0; // the longest wait for the program's answer during and after
    long rssBeforeKb = 0, rssAfterKb = 0, peakKb = 0;
    std::size_t requests = 0; // requests the program sent during the flood
    int exitStatus = -1;
    long exitMs = 0;
};

// Floods the program in its room with count pushes of the kind, ratePerSecond of them, asking
// every 100 ms for its state and its boxes; then lets it settle, and ends it by SIGTERM.
inline FloodOutcome floodAndEnd(PushedProgram& pushed, const PushKind& kind, int count, int ratePerSecond)
{
    FloodOutcome out;
    ProgramClient& program = *pushed.program;
    out.rssBeforeKb = kvo::test::processMemory(pushed.pid()).residentKb;
    std::atomic<std::size_t> requests{0};
    std::atomic<bool> counting{true};
    pushed.server.addObserver([&](const fake::FakeDirectory::Event& event) {
        if (counting && event.kind == fake::FakeDirectory::Event::Kind::Request)
            ++requests;
    });
    auto probe = [&] {
        const auto asked = Clock::now();
        const bool answered = program.call("status").value("ok").toBool();
        out.slowestAnswerMs = std::max(out.slowestAnswerMs, msSince(asked));
        const auto boxes = openBoxes(program);
        int all = 0;
        for (const auto& [text, open] : boxes) {
            all += open;
            out.mostBoxesOfAText = std::max(out.mostBoxesOfAText, open);
        }
        out.mostBoxes = std::max(out.mostBoxes, all);
        return answered;
    };
    const auto start = Clock::now();
    auto nextProbe = start;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / ratePerSecond));
        if (!pushed.directory.pushTo("mira", kind.frame(i)))
            break;
        ++out.sent;
        if (Clock::now() >= nextProbe) {
            if (!probe())
                break;
            nextProbe = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    // The last pushes are worked off.
    for (int settle = 0; settle < 10 && probe(); ++settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    counting = false;
    out.requests = requests;
    out.alive = pushed.alive() && program.call("status").value("ok").toBool();
    const kvo::test::ProcessMemory memory = kvo::test::processMemory(pushed.pid());
    out.rssAfterKb = memory.residentKb;
    out.peakKb = memory.peakKb;
    std::tie(out.exitStatus, out.exitMs) = endWith(*pushed.kavuno, SIGTERM, 2000);
    return out;
}

} // namespace kvo::e2e::push
