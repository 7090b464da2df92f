// A hostile directory server against the real program in a room: each kind of push it may send,
// flooded, with each way the server may answer the requests the pushes cause (at once, with a
// refusal and its reason, 2.9 s late, never); pushes whose answers ask a slow server for more,
// with the program ended meanwhile; friend logins of ids that are nobody's friends. The program
// stays up with at most one box open, answers within one request's wait and half a second,
// stays bounded in memory, and a termination signal ends it at once with its settings written.
// $KVO_PUSH_COUNT and $KVO_PUSH_RATE set each flood (200 pushes at 400 a second here; the push
// benchmark sends 5,000 at 200 a second).
#include "push_flood.h"

#include "kvo/outside_boxes.h"
#include "kvo/testing/loopback.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>

namespace kvo::e2e {
namespace {

using namespace kvo::e2e::push;

// The Users list of the room lists.
constexpr const char* kUserListPanel = "16041";

int fromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// Each case its own loopback pair in the block's lane: host 2 * place + 1 for the server and
// 2 * place + 2 for the program.
std::string address(int block, int place, int host)
{
    return kvo::test::loopbackAddress(block, 2 * place + host);
}

class PushFlood : public ::testing::TestWithParam<int> {};

// One push kind against each way of answering, the programs side by side on their own addresses.
TEST_P(PushFlood, LeavesOneBoxAtMostTheProgramAnsweringAndEndsAtOnce)
{
    const PushKind kind = pushKinds()[std::size_t(GetParam())];
    const int count = fromEnvironment("KVO_PUSH_COUNT", 200);
    const int rate = fromEnvironment("KVO_PUSH_RATE", 400);
    const std::vector<ReplyCase> replies = serverReplies();
    struct Run {
        std::string failed;
        FloodOutcome out;
    };
    std::vector<Run> runs(replies.size());
    std::vector<std::thread> sideBySide;
    for (std::size_t r = 0; r < replies.size(); ++r)
        sideBySide.emplace_back([&, r] {
            const int place = GetParam() * 4 + int(r);
            PushedProgram pushed;
            runs[r].failed = pushed.start(address(252, place, 1), address(252, place, 2));
            if (runs[r].failed.empty() && !pushed.enterRoom())
                runs[r].failed = "not in the room";
            if (runs[r].failed.empty())
                runs[r].out = floodAndEnd(pushed, kind, replies[r].reply, count, rate);
        });
    for (std::thread& run : sideBySide)
        run.join();
    for (std::size_t r = 0; r < replies.size(); ++r) {
        SCOPED_TRACE(std::string(kind.name) + ", the server's answers " + replies[r].name);
        ASSERT_EQ(runs[r].failed, "");
        const FloodOutcome& out = runs[r].out;
        std::printf("%s, answers %s: %d of %d pushes sent; boxes open at most %d (%d of one text); slowest answer "
                    "%ld ms; %zu requests; memory %ld KB before, %ld KB after, peak %ld KB; exit %d after %ld ms\n",
                    kind.name, replies[r].name, out.sent, count, out.mostBoxes, out.mostBoxesOfAText,
                    out.slowestAnswerMs, out.requests, out.rssBeforeKb, out.rssAfterKb, out.peakKb, out.exitStatus,
                    out.exitMs);
        EXPECT_EQ(out.sent, count) << "the program stopped taking pushes";
        EXPECT_TRUE(out.alive);
        // Boxes from outside stand side by side, a sender's repeats merged into one box, and
        // past the keeper's bound one notice counts the rest.
        EXPECT_LE(out.mostBoxes, int(kvo::kOpenBoxes) + 1) << "more boxes than the keeper lets stand";
        EXPECT_LE(out.mostBoxesOfAText, 1) << "the same news stood in two boxes";
        EXPECT_LE(out.slowestAnswerMs, answerBoundMs()) << "the window was held longer than one request's wait";
        EXPECT_LT(out.peakKb, 150L * 1024);
        if (kind.costsRequest) {
            EXPECT_LE(out.requests, 2u) << "a request for each push";
        }
        EXPECT_EQ(out.exitStatus, 0) << "not ended within 2 s of the signal, or by a crash";
        EXPECT_TRUE(out.settingsForgotten);
        EXPECT_TRUE(out.settingsAfter) << "the settings were not written at the signal";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PushFlood, ::testing::Range(0, int(pushKinds().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = pushKinds()[std::size_t(info.param)].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Pushes that each make the program ask the server something, the server answering every such
// request 2.9 s late: the window answers within 250 ms all along (stretched on a busy or
// sanitized build), however long the server takes, until the last answer has come and been
// worked off. Connect-backs from 30 ids, each pushed twice: each id's address is asked once.
// The owner handed 30 times: the room is refreshed once, and once more for the rest. Forced out
// 30 times: the lobby of the top room is asked for once, and its rooms and members show once
// the late answer has come.
TEST(PushHold, RequestsThatPushesCauseNeverHoldTheWindow)
{
    struct Row {
        const char* name;
        std::function<ServerFrame(int i)> frame; // the i-th push
        int pushes;
        uint8_t code, sub;           // the request they cause
        std::size_t askedPerId;      // how often each id the requests carry is asked (0: any)
        std::size_t mostRequests;
        std::vector<std::string> lateAnswer = {}; // what the server answers them late; empty: a good answer
        // Empty once the program shows what the late answers brought, else what it shows.
        std::function<std::string(ProgramClient&)> shownAfter = {};
    };
    // The lobby as the server tells it: a room and a member the program has not heard of before.
    const std::vector<std::string> lobby{"1", "2", "Garden hall", "10", "1", "", "7", "0", "",
                                         "N", "N", "nora", "127.0.0.5", "127.0.0.5", "Nora", "", "", "", ""};
    auto lobbyShown = [](ProgramClient& program) -> std::string {
        auto listed = [&](const char* panel, const QString& text) {
            for (const QJsonValue& row : program.call("list.rows", {{"panel", panel}}).value("rows").toArray())
                if (row.toArray().contains(text))
                    return true;
            return false;
        };
        bool shown = false;
        QJsonObject last;
        program.until("status", [&](const QJsonObject& status) {
            last = status;
            shown = status.value("comm").toInt() == 1 && listed(kRoomListPanel, "Garden hall") &&
                    listed(kUserListPanel, "nora");
            return shown;
        }, 30000);
        if (shown)
            return {};
        return "the lobby's lists do not show it: " + jsonLine(last) + " rooms " +
               jsonLine(program.call("list.rows", {{"panel", kRoomListPanel}})) + " users " +
               jsonLine(program.call("list.rows", {{"panel", kUserListPanel}}));
    };
    const Row rows[] = {
        {"connect-backs from 30 ids, each twice",
         [](int i) {
             return fake::makeFrame(kvo::server::PUSH_CONNECT_BACK.code, kvo::server::PUSH_CONNECT_BACK.sub,
                                    {"ghost" + std::to_string(i % 30)});
         },
         60, 0x1A, 1, 1, 30},
        {"the owner handed 30 times",
         [](int) { return fake::makeFrame(kvo::server::PUSH_OWNER_HANDED.code, kvo::server::PUSH_OWNER_HANDED.sub); },
         30, 0x17, 1, 0, 2},
        {"forced out 30 times",
         [](int) { return fake::makeFrame(kvo::server::PUSH_FORCED_OUT.code, kvo::server::PUSH_FORCED_OUT.sub); },
         30, 0x17, 1, 0, 1, lobby, lobbyShown},
    };
    const long boundMs = static_cast<long>(scaledWait(250).count());
    int place = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++place;
        PushedProgram pushed;
        ASSERT_EQ(pushed.start(address(247, place, 1), address(247, place, 2)), "");
        ASSERT_TRUE(pushed.enterRoom());
        ProgramClient& program = *pushed.program;
        answerPushedRequests(pushed.server, ServerReply::Late);
        if (!row.lateAnswer.empty())
            pushed.server.setReply(row.code, row.sub, 3, row.lateAnswer, kLateReplyMs);
        // The requests the pushes cause, by the first field they carry, and when the last was answered.
        struct Asked {
            std::mutex mutex;
            std::map<std::string, std::size_t> byId;
            std::size_t count = 0;
        };
        const auto asked = std::make_shared<Asked>();
        pushed.server.addObserver([asked, code = row.code, sub = row.sub](const fake::FakeDirectory::Event& event) {
            if (event.kind != fake::FakeDirectory::Event::Kind::Request || event.frame->code != code ||
                event.frame->sub != sub)
                return;
            const std::vector<std::string> fields = fake::frameFields(*event.frame);
            const std::lock_guard lock(asked->mutex);
            ++asked->count;
            ++asked->byId[fields.empty() ? std::string() : fields[0]];
        });
        auto requests = [&] {
            const std::lock_guard lock(asked->mutex);
            return asked->count;
        };
        long slowestMs = 0;
        auto probe = [&] {
            const auto start = Clock::now();
            const bool answered = program.call("status", {}, int(4 * answerBoundMs())).value("ok").toBool();
            slowestMs = std::max(slowestMs, msSince(start));
            return answered;
        };
        for (int i = 0; i < row.pushes; ++i) {
            ASSERT_TRUE(pushed.directory.pushTo("mira", row.frame(i))) << "push " << i << " not sent";
            ASSERT_TRUE(probe());
        }
        // Every request answered late, one after another, and the last one's answer worked off.
        const long lateMs = static_cast<long>(scaledWait(int(kLateReplyMs) + 1000).count());
        const long allMs = long(std::max<std::size_t>(row.mostRequests, 1)) * lateMs;
        const auto flooded = Clock::now();
        std::size_t seen = 0;
        auto lastNews = Clock::now();
        while (msSince(flooded) < allMs && msSince(lastNews) < lateMs) {
            ASSERT_TRUE(probe()) << "the program stopped answering";
            if (const std::size_t now = requests(); now != seen) {
                seen = now;
                lastNews = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("%s, answered %u ms late: %zu requests; the window held at most %ld ms\n", row.name,
                    unsigned(kLateReplyMs), requests(), slowestMs);
        EXPECT_LT(slowestMs, boundMs) << "the window waited on the server";
        if (row.shownAfter) {
            EXPECT_EQ(row.shownAfter(program), "");
        }
        const std::lock_guard lock(asked->mutex);
        EXPECT_LE(asked->count, row.mostRequests);
        EXPECT_GE(asked->count, 1u);
        if (row.askedPerId) {
            EXPECT_EQ(asked->byId.size(), 30u) << "an id was never asked about";
            for (const auto& [id, times] : asked->byId)
                EXPECT_EQ(times, row.askedPerId) << id;
        }
        EXPECT_TRUE(pushed.alive());
    }
}

// When the server first hears a request of one of the codes, told across threads.
class RequestSeen {
public:
    explicit RequestSeen(fake::FakeDirectory& server, std::vector<uint8_t> codes) : state_(std::make_shared<State>())
    {
        server.addObserver([state = state_, codes](const fake::FakeDirectory::Event& event) {
            if (event.kind != fake::FakeDirectory::Event::Kind::Request ||
                std::find(codes.begin(), codes.end(), event.frame->code) == codes.end())
                return;
            const std::lock_guard lock(state->mutex);
            if (!state->at)
                state->at = Clock::now();
            state->seen.notify_all();
        });
    }
    // When the first came, or nothing within the bound.
    std::optional<Clock::time_point> waitFor(int boundMs)
    {
        std::unique_lock lock(state_->mutex);
        state_->seen.wait_for(lock, scaledWait(boundMs), [&] { return state_->at.has_value(); });
        return state_->at;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable seen;
        std::optional<Clock::time_point> at;
    };
    std::shared_ptr<State> state_;
};

// The slowest server there is (3 s for each answer, the longest the program waits) and two
// hundred pushes that each want a request of it: the signal comes while the program waits for
// the answer to the first, or while the box of the first push is open with the rest waiting
// behind it. Either way the program ends within 2 s, having written its settings.
TEST(PushExit, NeverWaitsOnASlowServerWithRequestsQueued)
{
    enum class When { DuringASlowRequest, WithTheFirstBoxOpen };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {{"during a slow request", When::DuringASlowRequest},
                          {"with the first box open", When::WithTheFirstBoxOpen}};
    int place = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++place;
        PushedProgram pushed;
        ASSERT_EQ(pushed.start(address(253, place, 1), address(253, place, 2)), "");
        ASSERT_TRUE(pushed.enterRoom());
        constexpr uint32_t kSlowMs = 3000;
        pushed.server.setReply(0x17, 1, 3, {"0"}, kSlowMs); // entering (refreshing) a room
        pushed.server.setReply(0x1A, 1, 3, {"127.0.0.9"}, kSlowMs); // a user's address
        RequestSeen asked(pushed.server, {0x17, 0x1A});
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(pushed.directory.pushTo(
                "mira", fake::makeFrame(kvo::server::PUSH_OWNER_HANDED.code, kvo::server::PUSH_OWNER_HANDED.sub)));
            ASSERT_TRUE(pushed.directory.pushTo("mira", fake::makeFrame(kvo::server::PUSH_CONNECT_BACK.code,
                                                                        kvo::server::PUSH_CONNECT_BACK.sub,
                                                                        {"ghost" + std::to_string(i)})));
        }
        const std::optional<Clock::time_point> firstRequest = asked.waitFor(10000);
        ASSERT_TRUE(firstRequest) << "no push made the program ask the server";
        if (c.when == When::DuringASlowRequest) {
            // The answer is still on its way: the program waits for it.
            ASSERT_LT(msSince(*firstRequest), long(kSlowMs) / 2) << "the request is no longer waiting";
        } else {
            auto ownerBox = [](const std::map<std::string, int>& boxes) {
                return boxes.count("Now, You are the owner of this room.") == 1;
            };
            ASSERT_TRUE(pushed.program->until("status", [&](const QJsonObject&) { return ownerBox(openBoxes(*pushed.program)); }))
                << "the first push's box did not open";
        }
        ASSERT_TRUE(pushed.forgetSettings());
        const auto [status, ms] = endWith(*pushed.kavuno, SIGTERM, 2000);
        std::printf("%s: exit %d after %ld ms\n", c.name, status, ms);
        EXPECT_EQ(status, 0) << "not ended within 2 s of the signal";
        EXPECT_TRUE(pushed.settingsWritten()) << "the settings were not written at the signal";
    }
}

// Invitations pushed one after another: each inviter has a box of his own, all standing at
// once; the one the user accepts is entered at once, while the others still stand, and the
// others are declined one by one.
TEST(PushInvitations, TheAcceptedOneIsEnteredAtOnceWhateverElseStands)
{
    PushedProgram pushed;
    ASSERT_EQ(pushed.start(address(249, 1, 1), address(249, 1, 2)), "");
    ProgramClient& program = *pushed.program;
    // At the rooms of the top room the invitations are to, once they show.
    ASSERT_EQ(enterTopRoom(program, "Lobby"), "");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pushed.directory.pushTo("mira", fake::makeFrame(kvo::server::PUSH_INVITATION.code,
                                                                    kvo::server::PUSH_INVITATION.sub,
                                                                    {"guest" + std::to_string(i), "1", "1", ""})));
    auto text = [](int guest) { return "(guest" + std::to_string(guest) + ") invites you. Will you accept?"; };
    ASSERT_TRUE(program.until("status", [&](const QJsonObject&) { return openBoxes(program).size() == 5; }, 30000))
        << "each inviter has a box of his own";
    ASSERT_TRUE(program.call("box.answer", {{"text", QString::fromStdString(text(2))}, {"button", "yes"}})
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(program.until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 2; }, 30000))
        << "not in the room of the invitation";
    EXPECT_EQ(openBoxes(program).size(), 4u) << "the other invitations no longer stand";
    for (int guest : {0, 1, 3, 4})
        EXPECT_TRUE(program.call("box.answer", {{"text", QString::fromStdString(text(guest))}, {"button", "no"}})
                        .value("ok")
                        .toBool());
    ASSERT_TRUE(program.until("status", [&](const QJsonObject&) { return openBoxes(program).empty(); }, 30000));
    EXPECT_EQ(program.call("status").value("comm").toInt(), 2) << "a declined invitation moved the user";
}

// Logins of 20,000 ids that are nobody's friend, each 3 KB long and all alike up to their
// last characters: the program keeps none of them, its memory stays where it was, and it
// answers within 250 ms throughout, as through every push flood (stretched on a busy or
// sanitized build). A round trip's time is also the two processes' turns on a loaded machine:
// a tighter bound measured the machine, not the window.
TEST(PushFriends, LoginsOfStrangersLeaveMemoryFlatAndTheProgramAnswering)
{
    PushedProgram pushed;
    ASSERT_EQ(pushed.start(address(254, 1, 1), address(254, 1, 2)), "");
    ProgramClient& program = *pushed.program;
    const long before = kvo::test::processMemory(pushed.pid()).residentKb;
    const std::string prefix(3000, 'x');
    // The bound stretches as the load rises during the run, not only as it stood at its start.
    auto boundMs = [] { return static_cast<long>(scaledWait(250).count()); };
    long slowestMs = 0;
    int sent = 0;
    for (int i = 0; i < 20000; ++i) {
        const ServerFrame frame = fake::makeFrame(kvo::server::PUSH_FRIEND_LOGIN.code, kvo::server::PUSH_FRIEND_LOGIN.sub,
                                                  {prefix + std::to_string(i)});
        ASSERT_TRUE(pushed.directory.pushTo("mira", frame)) << "push " << i << " not sent";
        ++sent;
        if (i % 500 != 499)
            continue;
        const auto asked = Clock::now();
        ASSERT_TRUE(program.call("status").value("ok").toBool());
        slowestMs = std::max(slowestMs, msSince(asked));
        ASSERT_LT(slowestMs, boundMs()) << "after " << sent << " logins";
    }
    // The last of them are worked off.
    for (int settle = 0; settle < 5; ++settle) {
        const auto asked = Clock::now();
        ASSERT_TRUE(program.call("status").value("ok").toBool());
        slowestMs = std::max(slowestMs, msSince(asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long after = kvo::test::processMemory(pushed.pid()).residentKb;
    std::printf("%d friend logins of strangers: memory %ld KB before, %ld KB after; slowest answer %ld ms\n", sent,
                before, after, slowestMs);
    EXPECT_LT(slowestMs, boundMs());
    EXPECT_LT(after - before, 16L * 1024) << "kilobytes more";
    const auto [status, ms] = endWith(*pushed.kavuno, SIGTERM, 2000);
    EXPECT_EQ(status, 0) << ms << " ms";
}

} // namespace
} // namespace kvo::e2e
