// Each kind of server push flooded at the real program in a room, 5,000 of them at 200 a second
// (a brief run: 50 at 400 a second, each kind with one way of answering, four side by side),
// with each way the server answers the requests the pushes cause (at once, FAILED with a
// reason, 2.9 s late, never), beside the same program left alone for as long: the most message boxes open at once,
// the longest wait for the program's answer (the window held), the requests it sent back, its
// memory, and how long a termination signal takes to end it afterwards and whether it wrote its
// settings. A program: it prints one table. Pointed at another build ($KVO_TEST_BUILD_DIR), it
// measures that build's program, so two builds can be set side by side.
#include "brief_run.h"
#include "loopback_blocks.h"
#include "push_flood.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace kvo::e2e::push;
using kvo::bench::fullOrBrief;

namespace {

// The idle row: no push at all, the program left alone in its room as long as a flood lasts.
FloodOutcome idleFor(PushedProgram& pushed, int ms)
{
    FloodOutcome out;
    out.rssBeforeKb = kvo::test::processMemory(pushed.pid()).residentKb;
    const auto start = Clock::now();
    while (msSince(start) < ms) {
        const auto asked = Clock::now();
        pushed.program->call("status");
        out.slowestAnswerMs = std::max(out.slowestAnswerMs, msSince(asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    out.alive = pushed.alive();
    const auto memory = kvo::test::processMemory(pushed.pid());
    out.rssAfterKb = memory.residentKb;
    out.peakKb = memory.peakKb;
    out.settingsForgotten = pushed.forgetSettings();
    std::tie(out.exitStatus, out.exitMs) = endWith(*pushed.kavuno, SIGTERM, 2000);
    out.settingsAfter = pushed.settingsWritten();
    return out;
}

void printRow(const std::string& name, const FloodOutcome& out)
{
    std::printf("%-36s %6d %6s %6d %9ld %9zu %9ld %9ld %9ld %5d %8ld %9s\n", name.c_str(), out.sent,
                out.alive ? "yes" : "NO", out.mostBoxes, out.slowestAnswerMs, out.requests, out.rssBeforeKb / 1024,
                out.rssAfterKb / 1024, out.peakKb / 1024, out.exitStatus, out.exitMs,
                out.settingsForgotten && out.settingsAfter ? "yes" : "NO");
    std::fflush(stdout);
}

struct Row {
    std::string name, failed;
    FloodOutcome out;
};

Row floodOne(const PushKind& kind, const ReplyCase& reply, int place, int count, int rate)
{
    Row row{std::string(kind.name) + ", " + reply.name, {}, {}};
    PushedProgram pushed;
    row.failed = pushed.start(kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 1),
                              kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 2));
    if (row.failed.empty() && !pushed.enterRoom())
        row.failed = "not in the room";
    if (row.failed.empty())
        row.out = floodAndEnd(pushed, kind, reply.reply, count, rate);
    return row;
}

} // namespace

int main()
{
    const int count = fullOrBrief(5000, 50);
    const int rate = fullOrBrief(200, 400);
    std::printf("server pushes, %d of a kind at %d a second, at the real program in a room\n", count, rate);
    std::printf("%-36s %6s %6s %6s %9s %9s %9s %9s %9s %5s %8s %9s\n", "push, the server's answers", "sent", "alive",
                "boxes", "answer ms", "requests", "RSS MB", "after MB", "peak MB", "exit", "exit ms", "settings");
    int failures = 0;
    int place = 0;
    {
        PushedProgram pushed;
        const std::string failed = pushed.start(kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 1),
                                                kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 2));
        if (!failed.empty() || !pushed.enterRoom()) {
            std::fprintf(stderr, "idle: %s\n", failed.empty() ? "not in the room" : failed.c_str());
            return 1;
        }
        const FloodOutcome idle = idleFor(pushed, count * 1000 / rate);
        printRow("none (idle)", idle);
        failures += idle.exitStatus != 0;
    }
    std::vector<Row> rows;
    const std::vector<PushKind> kinds = pushKinds();
    const std::vector<ReplyCase> replies = serverReplies();
    if (kvo::bench::briefRun()) {
        // Only to show that it runs to its end: each kind with one way of answering, the ways
        // taken in turn, four programs side by side.
        rows.resize(kinds.size());
        for (std::size_t first = 0; first < kinds.size(); first += replies.size()) {
            std::vector<std::thread> sideBySide;
            for (std::size_t k = first; k < std::min(kinds.size(), first + replies.size()); ++k)
                sideBySide.emplace_back([&, k, at = place + 1 + int(k)] {
                    rows[k] = floodOne(kinds[k], replies[k % replies.size()], at, count, rate);
                });
            for (std::thread& run : sideBySide)
                run.join();
        }
    } else {
        for (const PushKind& kind : kinds)
            for (const ReplyCase& reply : replies)
                rows.push_back(floodOne(kind, reply, ++place, count, rate));
    }
    for (const Row& row : rows) {
        if (!row.failed.empty()) {
            std::fprintf(stderr, "%s: %s\n", row.name.c_str(), row.failed.c_str());
            ++failures;
            continue;
        }
        printRow(row.name, row.out);
        failures += !row.out.alive || row.out.exitStatus != 0;
    }
    return failures == 0 ? 0 : 1;
}
