#pragma once
// A hostile directory server pushing one kind of frame at the real program, paced, while the
// program sits in a room and the server answers what the pushes make it ask (at once, with a
// refusal, late, or never): what the user would see (the boxes open, whether it answers), what it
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
#include <mutex>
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
        // Each from another peer: each asks for that peer's address.
        {"connect back",
         [n](int i) { return fake::makeFrame(PUSH_CONNECT_BACK.code, PUSH_CONNECT_BACK.sub, {"ghost" + n(i)}); }},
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

// How the server answers the requests that pushes make the program send.
enum class ServerReply { Answered, Failed, Late, Never };

struct ReplyCase {
    ServerReply reply;
    const char* name;
};

inline std::vector<ReplyCase> serverReplies()
{
    return {{ServerReply::Answered, "answered"},
            {ServerReply::Failed, "FAILED with a reason"},
            {ServerReply::Late, "2.9 s late"},
            {ServerReply::Never, "never"}};
}

// The requests a push makes the program send: the current room again (owner handed, forced
// out, members that do not match the connections), an asking peer's address (connect back).
struct PushedRequest {
    uint8_t code, sub;
    std::vector<std::string> answer; // a good answer's fields
};

inline std::vector<PushedRequest> pushedRequests()
{
    return {{0x17, 1, {"0"}}, {0x1A, 1, {"127.0.0.9", "127.0.0.9"}}};
}

// Late, but within the longest wait for an answer.
constexpr uint32_t kLateReplyMs = 2900;

// From now on the server answers those requests as the case says (answered: as the community
// answers them).
inline void answerPushedRequests(fake::FakeDirectory& server, ServerReply reply)
{
    for (const PushedRequest& request : pushedRequests()) {
        switch (reply) {
        case ServerReply::Answered:
            break;
        case ServerReply::Failed:
            server.setReply(request.code, request.sub, 4, {"{The server is too busy for that now.}"});
            break;
        case ServerReply::Late:
            server.setReply(request.code, request.sub, 3, request.answer, kLateReplyMs);
            break;
        case ServerReply::Never:
            server.clearHandler(request.code, request.sub);
            break;
        }
    }
}

// The longest the program may take to answer while pushes flood it: one request's wait for the
// server, and half a second more (stretched on a busy or sanitized build).
inline long answerBoundMs()
{
    return static_cast<long>(scaledWait(static_cast<int>(kvo::server::kServerExchangeWait.defaultMs) + 500).count());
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
        {
            // Programs started side by side: the fake binds to the address in the environment,
            // and the environment is copied into each child.
            static std::mutex environment;
            const std::lock_guard lock(environment);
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
        }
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
    // Whether the program has written its settings (it does when it ends, and may before).
    bool settingsWritten() const
    {
        std::ifstream file(settingsPath());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.find("Value=") != std::string::npos;
    }
    // Removes what the program wrote so far, so that what is there later was written since.
    bool forgetSettings() const
    {
        std::error_code failed;
        std::filesystem::remove(settingsPath(), failed);
        return !failed && !settingsWritten();
    }
    bool alive() const { return kavuno && ::kill(kavuno->pid(), 0) == 0; }

private:
    std::string settingsPath() const { return home_.path() + "/system/config/kavuno_user.ini"; }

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
    bool settingsForgotten = false; // what was written before the signal was removed
    bool settingsAfter = false;     // written again after the signal
    int exitStatus = -1;
    long exitMs = 0;
};

// Floods the program in its room with count pushes of the kind, ratePerSecond of them, while
// the server answers the requests they cause as the reply says; asks every 100 ms for the
// program's state and its boxes; then lets it settle for a second, and ends it by SIGTERM.
inline FloodOutcome floodAndEnd(PushedProgram& pushed, const PushKind& kind, ServerReply reply, int count,
                                int ratePerSecond)
{
    FloodOutcome out;
    ProgramClient& program = *pushed.program;
    out.rssBeforeKb = kvo::test::processMemory(pushed.pid()).residentKb;
    answerPushedRequests(pushed.server, reply);
    // The observer stays with the server after this returns: it owns what it counts.
    struct Counter {
        std::atomic<std::size_t> requests{0};
        std::atomic<bool> counting{true};
    };
    const auto counter = std::make_shared<Counter>();
    pushed.server.addObserver([counter](const fake::FakeDirectory::Event& event) {
        if (counter->counting && event.kind == fake::FakeDirectory::Event::Kind::Request)
            ++counter->requests;
    });
    // Far past the bound, so that a program that does not answer costs the scenario little.
    const int probeWaitMs = static_cast<int>(4 * answerBoundMs());
    auto probe = [&] {
        const auto asked = Clock::now();
        const bool answered = program.call("status", {}, probeWaitMs).value("ok").toBool();
        out.slowestAnswerMs = std::max(out.slowestAnswerMs, msSince(asked));
        if (!answered)
            return false;
        const auto boxes = openBoxes(program);
        int all = 0;
        for (const auto& [text, open] : boxes) {
            all += open;
            out.mostBoxesOfAText = std::max(out.mostBoxesOfAText, open);
        }
        out.mostBoxes = std::max(out.mostBoxes, all);
        return true;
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
    // The last pushes are worked off, or wait behind a box.
    const auto settling = Clock::now();
    for (int probes = 0; (probes < 2 || msSince(settling) < 1000) && probe(); ++probes)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    counter->counting = false;
    out.requests = counter->requests;
    out.alive = pushed.alive() && program.call("status", {}, probeWaitMs).value("ok").toBool();
    const kvo::test::ProcessMemory memory = kvo::test::processMemory(pushed.pid());
    out.rssAfterKb = memory.residentKb;
    out.peakKb = memory.peakKb;
    out.settingsForgotten = pushed.forgetSettings();
    std::tie(out.exitStatus, out.exitMs) = endWith(*pushed.kavuno, SIGTERM, 2000);
    out.settingsAfter = pushed.settingsWritten();
    return out;
}

} // namespace kvo::e2e::push
