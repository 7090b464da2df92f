// Each kind of server push flooded at the real program in a room, 5,000 of them at 200 a second
// (a brief run: 50 at 400 a second), beside the same program left alone for as long: the most
// message boxes open at once, the longest wait for the program's answer, the requests it sent
// back, its memory, and how long a termination signal takes to end it afterwards. A program: it
// prints one table.
#include "brief_run.h"
#include "loopback_blocks.h"
#include "push_flood.h"

#include <cstdio>
#include <string>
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
    std::tie(out.exitStatus, out.exitMs) = endWith(*pushed.kavuno, SIGTERM, 2000);
    return out;
}

void printRow(const char* name, const FloodOutcome& out)
{
    std::printf("%-16s %6d %6s %6d %9ld %9zu %9ld %9ld %9ld %5d %8ld\n", name, out.sent, out.alive ? "yes" : "NO",
                out.mostBoxes, out.slowestAnswerMs, out.requests, out.rssBeforeKb / 1024, out.rssAfterKb / 1024,
                out.peakKb / 1024, out.exitStatus, out.exitMs);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const int count = fullOrBrief(5000, 50);
    const int rate = fullOrBrief(200, 400);
    std::printf("server pushes, %d of a kind at %d a second, at the real program in a room\n", count, rate);
    std::printf("%-16s %6s %6s %6s %9s %9s %9s %9s %9s %5s %8s\n", "push", "sent", "alive", "boxes", "answer ms",
                "requests", "RSS MB", "after MB", "peak MB", "exit", "exit ms");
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
    for (const PushKind& kind : pushKinds()) {
        ++place;
        PushedProgram pushed;
        const std::string failed = pushed.start(kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 1),
                                                kvo::bench::loopbackAddress(kvo::bench::kPushFloodBlock, place, 2));
        if (!failed.empty() || !pushed.enterRoom()) {
            std::fprintf(stderr, "%s: %s\n", kind.name, failed.empty() ? "not in the room" : failed.c_str());
            ++failures;
            continue;
        }
        const FloodOutcome out = floodAndEnd(pushed, kind, count, rate);
        printRow(kind.name, out);
        failures += !out.alive || out.exitStatus != 0;
    }
    return failures == 0 ? 0 : 1;
}
