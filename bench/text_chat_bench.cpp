// Text chat between two text driver processes on loopback: from Enter in A's input box to the
// completed line in B's display (the record built from the box, echoed in A, put into the peer
// kernel, sent, taken by B's text manager and shown with its header and tags), beside the peer
// kernel's own put-to-arrival of a chat record of the same text with no text library on either
// side. Both are measured in the same run, alternating, on the same two processes.
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "text_drivers.h"
#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kvo::test::ChildProcess;
using kvo::test::isEvent;
using kvo::test::isNotice;

namespace {

// Apart by more than the senders' pauses, so that each record finds the sender idle.
constexpr int kGapMs = 40;

std::string address(int host) { return kvo::bench::loopbackAddress(kvo::bench::kTextChatBlock, 0, host); }

std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, const kvo::test::TempDir& home)
{
    return kvo::bench::startShownTextDriver(address(host), user, home);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

double msBetween(const QJsonObject& from, const QJsonObject& to)
{
    return double(to.value("t").toInteger() - from.value("t").toInteger()) / 1000.0;
}

void enterToDisplay(benchmark::State& state)
{
    kvo::test::TempDir home;
    auto a = startClient(2, "alice", home);
    auto b = startClient(3, "bob", home);
    a->send("connect " + address(3) + " bob");
    a->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"));
    b->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"));
    a->send("font DejaVu_Sans 12 ff0000 bold");
    // The first line loads the fonts and pictures on both sides; it is not measured.
    a->send("type warming up $1$");
    b->waitFor([](const QJsonObject& o) {
        return o.value("event").toString() == "line" && o.value("text").toString().contains("warming up");
    });

    std::vector<double> library, kernel;
    int n = 0;
    for (auto _ : state) {
        const std::string text = "line " + std::to_string(++n) + " $1$ with a face";
        std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        a->send("type " + text);
        const auto enter = a->waitFor(isEvent("enter"));
        const std::string marker = "line " + std::to_string(n) + " ";
        const auto shown = b->waitFor([&](const QJsonObject& o) {
            return o.value("event").toString() == "line" && o.value("text").toString().contains(QString::fromStdString(marker));
        });
        if (!enter || !shown) {
            state.SkipWithError("a line did not arrive");
            break;
        }
        library.push_back(msBetween(*enter, *shown));

        b->send("rawtake on");
        b->waitFor(isEvent("rawtake"));
        std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        a->send("rawput " + text);
        const auto put = a->waitFor(isEvent("put"));
        const auto arrived = b->waitFor(isEvent("arrived"));
        b->send("rawtake off");
        b->waitFor(isEvent("rawtake"));
        if (!put || !arrived) {
            state.SkipWithError("a raw record did not arrive");
            break;
        }
        kernel.push_back(msBetween(*put, *arrived));
    }
    state.counters["chat_p50_ms"] = percentile(library, 0.5);
    state.counters["chat_p99_ms"] = percentile(library, 0.99);
    state.counters["kernel_p50_ms"] = percentile(kernel, 0.5);
    state.counters["kernel_p99_ms"] = percentile(kernel, 0.99);
    state.counters["added_p50_ms"] = percentile(library, 0.5) - percentile(kernel, 0.5);
    a->send("quit");
    b->send("quit");
    a->finish(5000);
    b->finish(5000);
}

} // namespace

BENCHMARK(enterToDisplay)->Iterations(kvo::bench::fullOrBrief(100, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
