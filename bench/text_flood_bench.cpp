// Chat floods between two text driver processes on loopback: A puts hostile chat records
// straight into its peer kernel, back to back, as fast as the kernel takes them (random UTF-16,
// one letter under 2,010 accents, nested direction controls, plain letters; 4 KB each), then one
// plain line. For each kind the table gives, at B: how long the plain line took from A's put to
// B's display, the longest stretch B's user-interface thread was held during the flood, and B's
// memory at its peak and at the end. Beside each, in the same run, the raw path: the same flood
// taken by B's peer kernel alone (no text library), its plain line timed to arrival.
//
// Usage: kvo_text_flood_bench [records] [kinds...]   (default 10000 random marks bidi plain)
#include "child_process.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvo::e2e::ChildProcess;
using kvo::e2e::isEvent;
using kvo::e2e::isNotice;

constexpr int kBlock = 104;
// However slow the receiver, the plain line is waited for this long before it counts as lost.
constexpr int kLineWaitMs = 300000;

std::string address(int host) { return "127." + std::to_string(kBlock) + ".0." + std::to_string(host); }

std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, const kvo::test::TempDir& home)
{
    auto client = std::make_unique<ChildProcess>(
        "text_driver", std::vector<std::string>{"--bind", address(host), "--user", user, "--home", home.file(user)},
        std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    client->waitFor(isEvent("ready"));
    client->send("show");
    client->waitFor(isEvent("shown"));
    return client;
}

struct Figures {
    bool done = false;
    double lineMs = 0, longestMs = 0, peakMb = 0, endMb = 0;
    long long lines = 0;
};

Figures flood(const std::string& kind, int records, bool raw)
{
    kvo::test::TempDir home;
    auto a = startClient(2, "alice", home);
    auto b = startClient(3, "bob", home);
    Figures figures;
    a->send("connect " + address(3) + " bob");
    if (!a->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) || !b->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")))
        return figures;
    const std::string marker = "after the " + kind + " flood";
    b->send("lines containing " + marker);
    if (raw) {
        b->send("rawtake on");
        b->waitFor(isEvent("rawtake"));
    }
    b->send("health reset");
    b->waitFor(isEvent("health"));

    a->send("flood " + kind + " " + std::to_string(records));
    if (!a->waitFor(isEvent("flooded"), kLineWaitMs))
        return figures;
    a->send("rawput " + marker);
    const auto put = a->waitFor(isEvent("put"));
    const auto markerLength = static_cast<int>(72 + 2 * marker.size());
    const auto shown = raw ? b->waitFor([&](const QJsonObject& o) {
        return o.value("event").toString() == "arrived" && o.value("length").toInt() == markerLength;
    }, kLineWaitMs)
                           : b->waitFor(isEvent("line"), kLineWaitMs);
    b->send("health");
    const auto health = b->waitFor(isEvent("health"), kLineWaitMs);
    if (put && shown && health) {
        figures.done = true;
        figures.lineMs = double(shown->value("t").toInteger() - put->value("t").toInteger()) / 1000.0;
        figures.longestMs = double(health->value("longest_ms").toInteger());
        figures.peakMb = double(health->value("peak_kb").toInteger()) / 1024.0;
        figures.endMb = double(health->value("rss_kb").toInteger()) / 1024.0;
        figures.lines = raw ? (long long)b->linesMatching(isEvent("arrived")).size() : health->value("lines").toInteger();
    }
    for (ChildProcess* c : {a.get(), b.get()}) {
        c->send("quit");
        c->finish(10000);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    std::vector<std::string> kinds;
    for (int i = 2; i < argc; ++i)
        kinds.emplace_back(argv[i]);
    if (kinds.empty())
        kinds = {"random", "marks", "bidi", "plain"};
    std::printf("%d records of each kind, back to back; at the receiver:\n", records);
    std::printf("%-8s %-14s %14s %14s %16s %12s %10s\n", "kind", "path", "records shown", "next line ms",
                "longest held ms", "peak MB", "end MB");
    for (const std::string& kind : kinds)
        for (const bool raw : {false, true}) {
            const Figures f = flood(kind, records, raw);
            const char* path = raw ? "kernel alone" : "chat display";
            if (!f.done) {
                std::printf("%-8s %-14s %14s\n", kind.c_str(), path, "the plain line never came");
                continue;
            }
            std::printf("%-8s %-14s %14lld %14.1f %16.0f %12.1f %10.1f\n", kind.c_str(), path, f.lines, f.lineMs,
                        f.longestMs, f.peakMb, f.endMb);
            std::fflush(stdout);
        }
    return 0;
}
