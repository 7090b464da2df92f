// Chat floods between text driver processes on loopback: A puts hostile chat records straight
// into its peer kernel, back to back, as fast as its kernel sends them (random UTF-16, one letter
// under 2,010 accents, nested direction controls, plain letters; 4 KB each), then one plain line
// of its own; or, as an honest peer pasting a text, 41 ordinary lines of 2,000 letters 5 ms
// apart; or, as eight flooders at once ("eight"), the random kind from eight peers A, each a
// share of the records. Meanwhile C, a further peer with nothing queued, sends B a plain line every second, and
// one more once the flood has passed. For each kind the table gives, at B: how long A's last
// line took from A's put to B's display, how long C's lines took (the first, put a second into
// the flood, the longest during the flood and the one after it), the longest stretch B's
// user-interface thread was held (over the whole flood; at its start, until a second after the
// flooders have put their last record, where the first lines in scripts new to B load their
// fonts; and after that), what
// became of A's lines (shown, held back a while, let go and counted in a "not shown" line,
// shortened), and B's memory at its peak and at the end. Beside each, in the same run, the raw
// path: the same flood taken by B's peer kernel alone (no text library), the lines timed to
// their arrival there.
//
// Usage: kvo_text_flood_bench [records] [kinds...]   (default 10000 random marks bidi plain
// burst eight; a burst is always 41 lines; $KVO_FLOOD_BENCH_BLOCK picks the loopback block, 209 by
// default, so that runs can go side by side)
#include "brief_run.h"
#include "kvo/testing/child_process.h"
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

using kvo::test::ChildProcess;
using kvo::test::isEvent;
using kvo::test::isNotice;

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
    double newestMs = -1, firstMs = 0, duringMs = 0, afterMs = 0, longestMs = 0, startMs = 0, laterMs = 0, peakMb = 0,
           endMb = 0, floodS = 0;
    long long lines = 0, shown = 0, held = 0, notShown = 0, bounded = 0;
};

// A line is reported by B when it carries the marker.
const std::string kMarker = "@@";
constexpr int kBurstLines = 41;
// The flooders of the "eight" kind; with C they take every slot of B.
constexpr int kFlooders = 8;

bool connectTo(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
{
    from.send("connect " + address(toHost) + " " + user);
    return from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) && to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"));
}

Figures flood(const std::string& kind, int records, bool raw)
{
    kvo::test::TempDir home;
    const bool many = kind == "eight";
    const std::string floodKind = many ? "random" : kind;
    auto b = startClient(3, "bob", home);
    auto c = startClient(4, "carol", home);
    std::vector<std::unique_ptr<ChildProcess>> flooders;
    for (int i = 0; i < (many ? kFlooders : 1); ++i)
        flooders.push_back(startClient(i == 0 ? 2 : 4 + i, i == 0 ? "alice" : "alice" + std::to_string(i), home));
    ChildProcess* a = flooders.front().get();
    Figures figures;
    for (auto& flooder : flooders)
        if (!connectTo(*flooder, *b, 3, "bob"))
            return figures;
    if (!connectTo(*c, *b, 3, "bob"))
        return figures;
    b->send("lines containing " + kMarker);
    if (raw) {
        b->send("rawtake on");
        b->waitFor(isEvent("rawtake"));
    }
    b->send("health reset");
    b->waitFor(isEvent("health"));

    // A line put now by a peer, and how B will know it: on its display, or (raw) as a record of
    // its length arriving at B's kernel.
    auto shownAt = [&](const std::string& text) -> kvo::test::LineMatch {
        const int length = static_cast<int>(72 + 2 * text.size());
        if (raw)
            return [length](const QJsonObject& o) {
                return o.value("event").toString() == "arrived" && o.value("length").toInt() == length;
            };
        const QString q = QString::fromStdString(text);
        return [q](const QJsonObject& o) { return o.value("event").toString() == "line" && o.value("text").toString().endsWith(q); };
    };
    int probes = 0;
    auto probe = [&]() -> std::optional<double> {
        ++probes;
        const std::string text = kMarker + " probe line " + std::to_string(probes) + " " + std::string(probes % 10, 'x');
        c->send("rawput " + text);
        const auto put = c->waitFor(isEvent("put"));
        const auto shown = b->waitFor(shownAt(text), kLineWaitMs);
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
        return h ? h->value("shown").toInteger() + h->value("not_shown").toInteger() - probes : -1;
    };

    // The longest stretch B's thread was held since the last time asked.
    auto heldSince = [&]() -> double {
        b->send("health reset");
        const auto h = b->waitFor(isEvent("health"), kLineWaitMs);
        return h ? double(h->value("longest_ms").toInteger()) : 0;
    };

    const auto start = std::chrono::steady_clock::now();
    const bool burst = kind == "burst";
    const int each = burst ? kBurstLines : std::max(1, records / int(flooders.size()));
    for (auto& flooder : flooders)
        flooder->send("flood " + floodKind + " " + std::to_string(each));
    for (auto& flooder : flooders)
        if (!flooder->waitFor(isEvent("flooded"), kLineWaitMs))
            return figures;

    // A's own newest line, right behind its flood (a burst's last line is its newest).
    // Longer than any of C's probes: the raw path knows a line by its length.
    const std::string newest = burst ? "" : kMarker + " newest line of alice, right after her flood";
    std::optional<QJsonObject> newestPut;
    if (!burst) {
        a->send("rawput " + newest);
        newestPut = a->waitFor(isEvent("put"));
    }
    long long before = -1, now = taken();
    int still = 0;
    while (still < 3) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (before < 0) {
            figures.startMs = heldSince();
            figures.longestMs = figures.startMs;
        }
        const auto during = probe();
        if (!during)
            return figures;
        if (before < 0)
            figures.firstMs = *during;
        figures.duringMs = std::max(figures.duringMs, *during);
        const double held = heldSince();
        figures.longestMs = std::max(figures.longestMs, held);
        figures.laterMs = std::max(figures.laterMs, held);
        before = now;
        now = taken();

        still = now == before ? still + 1 : 0;
    }
    figures.floodS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (newestPut) {
        const auto found = b->linesMatching(shownAt(newest));
        if (!found.empty())
            figures.newestMs = double(found.front().value("t").toInteger() - newestPut->value("t").toInteger()) / 1000.0;
    }
    const auto after = probe();
    b->send("health");
    const auto health = b->waitFor(isEvent("health"), kLineWaitMs);
    if (after && health) {
        figures.done = true;
        figures.afterMs = *after;
        figures.longestMs = std::max(figures.longestMs, double(health->value("longest_ms").toInteger()));
        figures.laterMs = std::max(figures.laterMs, double(health->value("longest_ms").toInteger()));
        figures.peakMb = double(health->value("peak_kb").toInteger()) / 1024.0;
        figures.endMb = double(health->value("rss_kb").toInteger()) / 1024.0;
        // A's lines, its last one included; C's probes are not A's.
        figures.lines = (raw ? (long long)b->linesMatching(isEvent("arrived")).size()
                             : health->value("shown").toInteger() + health->value("not_shown").toInteger()) - probes;
        figures.shown = health->value("shown").toInteger() - probes;
        figures.held = health->value("held").toInteger();
        figures.notShown = health->value("not_shown").toInteger();
        figures.bounded = health->value("bounded").toInteger();
    }
    flooders.push_back(std::move(b));
    flooders.push_back(std::move(c));
    for (auto& p : flooders) {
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
        kinds = {"random", "marks", "bidi", "plain", "burst", "eight"};
    std::printf("%d records of each kind back to back (a burst: %d lines 5 ms apart); at the receiver:\n", records,
                kBurstLines);
    std::printf("%-6s %-12s %7s %7s %9s %8s %9s %8s %8s %8s %8s %7s %6s %6s %6s %7s %6s\n", "kind", "path", "flood s",
                "taken", "A's last", "C first", "C during", "C after", "longest", "at start", "after", "shown", "held", "not",
                "short", "peak MB", "end MB");
    std::printf("%-6s %-12s %7s %7s %9s %8s %9s %8s %8s %8s %8s %7s %6s %6s %6s %7s %6s\n", "", "", "", "", "line ms", "ms",
                "max ms", "ms", "held ms", "held ms", "held ms", "", "", "shown", "ened", "", "");
    bool failed = false;
    for (const std::string& kind : kinds)
        for (const bool raw : {false, true}) {
            const Figures f = flood(kind, records, raw);
            const char* path = raw ? "kernel alone" : "chat display";
            if (!f.done) {
                std::printf("%-6s %-12s %s\n", kind.c_str(), path, "a plain line never came");
                failed = true;
                continue;
            }
            char newest[32] = "-";
            if (kind != "burst")
                std::snprintf(newest, sizeof newest, f.newestMs < 0 ? "never" : "%.1f", f.newestMs);
            if (raw)
                std::printf("%-6s %-12s %7.0f %7lld %9s %8.1f %9.1f %8.1f %8.0f %8.0f %8.0f %7s %6s %6s %6s %7.1f %6.1f\n",
                            kind.c_str(), path, f.floodS, f.lines, newest, f.firstMs, f.duringMs, f.afterMs, f.longestMs,
                            f.startMs, f.laterMs, "-", "-", "-", "-", f.peakMb, f.endMb);
            else
                std::printf(
                    "%-6s %-12s %7.0f %7lld %9s %8.1f %9.1f %8.1f %8.0f %8.0f %8.0f %7lld %6lld %6lld %6lld %7.1f %6.1f\n",
                    kind.c_str(), path, f.floodS, f.lines, newest, f.firstMs, f.duringMs, f.afterMs, f.longestMs, f.startMs,
                    f.laterMs, f.shown, f.held, f.notShown, f.bounded, f.peakMb, f.endMb);
            failed = failed || (kind != "burst" && f.newestMs < 0);
            std::fflush(stdout);
        }
    return failed ? 1 : 0;
}
