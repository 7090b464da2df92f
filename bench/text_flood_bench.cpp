// Chat floods between text driver processes on loopback: A puts hostile chat records straight
// into its peer kernel, back to back, as fast as its kernel sends them (random UTF-16, one letter
// under 2,010 accents, nested direction controls, plain letters; 4 KB each). Meanwhile C, a third
// peer with nothing queued, sends B a plain line every second, and one more once the flood has
// passed. For each kind the table gives, at B: how long C's plain lines took from C's put to B's
// display (the longest during the flood and the one after it), the longest stretch B's
// user-interface thread was held, and B's memory at its peak and at the end. Beside each, in
// the same run, the raw path: the same flood taken by B's peer kernel alone (no text library),
// C's lines timed to their arrival there.
//
// Usage: kvo_text_flood_bench [records] [kinds...]   (default 10000 random marks bidi plain;
// $KVO_FLOOD_BENCH_BLOCK picks the loopback block, 209 by default, so that runs can go side by side)
#include "brief_run.h"
#include "child_process.h"
#include "loopback_blocks.h"
#include "text_drivers.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonObject>

#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using kvo::e2e::ChildProcess;
using kvo::e2e::isEvent;
using kvo::e2e::isNotice;

const int kBlock = std::getenv("KVO_FLOOD_BENCH_BLOCK") ? std::atoi(std::getenv("KVO_FLOOD_BENCH_BLOCK"))
                                                      : int(kvo::bench::kTextFloodBlock);
// However slow the receiver, the plain line is waited for this long before it counts as lost.
constexpr int kLineWaitMs = 300000;

std::string address(int host) { return "127." + std::to_string(kBlock) + ".0." + std::to_string(host); }

std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, const kvo::test::TempDir& home)
{
    return kvo::bench::startShownTextDriver(address(host), user, home);
}

struct Figures {
    bool done = false;
    double duringMs = 0, afterMs = 0, longestMs = 0, peakMb = 0, endMb = 0, floodS = 0;
    long long lines = 0;
};

bool connectTo(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
{
    from.send("connect " + address(toHost) + " " + user);
    return from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) && to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"));
}

Figures flood(const std::string& kind, int records, bool raw)
{
    kvo::test::TempDir home;
    auto a = startClient(2, "alice", home);
    auto b = startClient(3, "bob", home);
    auto c = startClient(4, "carol", home);
    Figures figures;
    if (!connectTo(*a, *b, 3, "bob") || !connectTo(*c, *b, 3, "bob"))
        return figures;
    b->send("lines containing probe line");
    if (raw) {
        b->send("rawtake on");
        b->waitFor(isEvent("rawtake"));
    }
    b->send("health reset");
    b->waitFor(isEvent("health"));

    // C's line, put now, timed to B's display (or B's kernel on the raw path).
    int probes = 0;
    auto probe = [&]() -> std::optional<double> {
        ++probes;
        const std::string text = "probe line " + std::to_string(probes) + " " + std::string(probes % 10, 'x');
        c->send("rawput " + text);
        const auto put = c->waitFor(isEvent("put"));
        const int length = static_cast<int>(72 + 2 * text.size());
        const auto shown = raw ? b->waitFor([&](const QJsonObject& o) {
            return o.value("event").toString() == "arrived" && o.value("length").toInt() == length;
        }, kLineWaitMs)
                               : b->waitFor([&](const QJsonObject& o) {
            return o.value("event").toString() == "line" && o.value("text").toString().endsWith(QString::fromStdString(text));
        }, kLineWaitMs);
        if (!put || !shown)
            return std::nullopt;
        return double(shown->value("t").toInteger() - put->value("t").toInteger()) / 1000.0;
    };
    // B's count of what it took of the flood; the flood has passed once it stops growing.
    auto taken = [&]() -> long long {
        if (raw)
            return (long long)b->linesMatching(isEvent("arrived")).size() - probes;
        b->send("health");
        const auto h = b->waitFor(isEvent("health"), kLineWaitMs);
        return h ? h->value("lines").toInteger() - probes : -1;
    };

    const auto start = std::chrono::steady_clock::now();
    a->send("flood " + kind + " " + std::to_string(records));
    if (!a->waitFor(isEvent("flooded"), kLineWaitMs))
        return figures;
    long long before = -1, now = taken();
    int still = 0;
    while (still < 3) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto during = probe();
        if (!during)
            return figures;
        figures.duringMs = std::max(figures.duringMs, *during);
        before = now;
        now = taken();
        still = now == before ? still + 1 : 0;
    }
    figures.floodS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = probe();
    b->send("health");
    const auto health = b->waitFor(isEvent("health"), kLineWaitMs);
    if (after && health) {
        figures.done = true;
        figures.afterMs = *after;
        figures.longestMs = double(health->value("longest_ms").toInteger());
        figures.peakMb = double(health->value("peak_kb").toInteger()) / 1024.0;
        figures.endMb = double(health->value("rss_kb").toInteger()) / 1024.0;
        figures.lines = (raw ? (long long)b->linesMatching(isEvent("arrived")).size() : health->value("lines").toInteger()) - probes;
    }
    for (ChildProcess* p : {a.get(), b.get(), c.get()}) {
        p->send("quit");
        p->finish(10000);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : kvo::bench::fullOrBrief(10000, 50);
    std::vector<std::string> kinds;
    for (int i = 2; i < argc; ++i)
        kinds.emplace_back(argv[i]);
    if (kinds.empty())
        kinds = {"random", "marks", "bidi", "plain"};
    std::printf("%d records of each kind, back to back; at the receiver:\n", records);
    std::printf("%-7s %-13s %9s %10s %12s %11s %10s %8s %7s\n", "kind", "path", "flood s", "taken", "line during",
                "line after", "longest", "peak MB", "end MB");
    std::printf("%-7s %-13s %9s %10s %12s %11s %10s %8s %7s\n", "", "", "", "", "max ms", "ms", "held ms", "", "");
    bool failed = false;
    for (const std::string& kind : kinds)
        for (const bool raw : {false, true}) {
            const Figures f = flood(kind, records, raw);
            const char* path = raw ? "kernel alone" : "chat display";
            if (!f.done) {
                std::printf("%-7s %-13s %s\n", kind.c_str(), path, "a plain line never came");
                failed = true;
                continue;
            }
            std::printf("%-7s %-13s %9.0f %10lld %12.1f %11.1f %10.0f %8.1f %7.1f\n", kind.c_str(), path, f.floodS, f.lines,
                        f.duringMs, f.afterMs, f.longestMs, f.peakMb, f.endMb);
            std::fflush(stdout);
        }
    return failed ? 1 : 0;
}
