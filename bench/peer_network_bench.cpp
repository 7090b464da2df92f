// The peer kernel end to end, between peer driver processes on loopback addresses: latency
// from a put to the data-arrived notice on the peer (text and 4 KiB video, over UDP and TCP),
// video frames per second one sender delivers to 1 and to 9 peers, and the CPU an idle kernel
// with nine connected peers uses. The figures include the pacing the kernel's senders apply.
// Beside each, in the same run, the raw path: records of the same size between sockets of this
// process on the same loopback addresses (UDP datagrams, or one TCP connection), received by a
// thread waiting on its socket, with the same gaps; for throughput, the same 4 KiB frames sent
// flat out to 1 and to 9 receiving sockets.
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "process_cpu.h"
#include "raw_udp_path.h"

#include "kvo/net.h"
#include "kvo/testing/scoped_env.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using kvo::test::ChildProcess;
using kvo::test::isData;
using kvo::test::isEvent;
using kvo::test::isNotice;

namespace {

using kvo::bench::fullOrBrief;

std::string address(int place, int host) { return kvo::bench::loopbackAddress(kvo::bench::kPeerNetworkBlock, place, host); }

std::unique_ptr<ChildProcess> startPeer(int place, int host, const std::string& user,
                                        std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--bind", address(place, host), "--user", user};
    args.insert(args.end(), extra.begin(), extra.end());
    auto peer = std::make_unique<ChildProcess>("peer_driver", args,
                                               std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    if (!peer->waitFor(isEvent("ready")))
        return nullptr;
    return peer;
}

// A sender connected to n peers (hosts 3 ..), the sender on host 2; ready once every peer has
// connected.
struct Room {
    std::unique_ptr<ChildProcess> sender;
    std::vector<std::unique_ptr<ChildProcess>> peers;
    bool ready = false;

    Room(int place, int n, bool tcp)
    {
        sender = startPeer(place, 2, "sender", tcp ? std::vector<std::string>{"--firewall"} : std::vector<std::string>{});
        if (!sender)
            return;
        for (int i = 0; i < n; ++i) {
            peers.push_back(startPeer(place, 3 + i, "peer" + std::to_string(i)));
            if (!peers.back())
                return;
            sender->send("connect 1 " + address(place, 3 + i) + " peer" + std::to_string(i));
            if (!sender->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) ||
                !peers.back()->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")))
                return;
        }
        ready = true;
    }
    // Every driver is told to quit before any is waited for: one by one, each would wait out
    // its leaving peers' time-outs.
    ~Room()
    {
        for (auto& p : peers)
            if (p)
                p->send("quit");
        if (sender)
            sender->send("quit");
        for (auto& p : peers)
            if (p)
                p->finish(5000);
        if (sender)
            sender->finish(5000);
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two sockets of this process: out on host 2 of the place, in on host 3 (connected for TCP).
struct RawLink {
    kvo::net::Socket out, in, listener;
    std::optional<kvo::net::Address> to;
    bool ok = false;

    RawLink(int place, bool tcp)
    {
        {
            kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", address(place, 3));
            (tcp ? listener : in) = tcp ? kvo::net::Socket::tcp() : kvo::net::Socket::udp();
            kvo::net::Socket& s = tcp ? listener : in;
            if (!s.bindLocal(0) || (tcp && !s.listen(1)))
                return;
            to = s.localAddress();
        }
        kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", address(place, 2));
        out = tcp ? kvo::net::Socket::tcp() : kvo::net::Socket::udp();
        if (!out.bindLocal(0) || (tcp && !out.connect(*to, 5000)))
            return;
        if (tcp) {
            in = listener.accept();
            out.setNoDelay(true);
        }
        ok = in.valid();
    }
    bool send(const std::vector<char>& record, bool tcp)
    {
        return tcp ? out.sendAll(record.data(), record.size(), 5000) : out.sendTo(record.data(), record.size(), *to);
    }
};

// Put to arrival of count records of bytes each, gapMs apart, on the raw path.
std::vector<double> rawLatencies(int place, bool tcp, std::size_t bytes, int count, int gapMs)
{
    RawLink link(place, tcp);
    std::vector<double> out;
    if (!link.ok)
        return out;
    std::thread receiver([&] {
        std::vector<char> buffer(65536);
        for (int i = 0; i < count; ++i) {
            std::size_t have = 0;
            while (have < bytes) { // TCP may hand a record over in pieces
                if (link.in.waitReadable(nullptr, 5000) != kvo::net::WaitResult::Ready)
                    return;
                const ssize_t n = tcp ? link.in.receive(buffer.data() + have, bytes - have)
                                      : link.in.receiveFrom(buffer.data(), buffer.size(), nullptr);
                if (n <= 0)
                    return;
                have += std::size_t(n);
            }
            long long sent = 0;
            std::memcpy(&sent, buffer.data(), 8);
            out.push_back(double(nowUs() - sent) / 1000.0);
        }
    });
    std::vector<char> record(bytes, 'x');
    for (int i = 0; i < count; ++i) {
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        const long long t = nowUs();
        std::memcpy(record.data(), &t, 8);
        if (!link.send(record, tcp))
            break;
    }
    receiver.join();
    return out;
}

// Frames of 4 KiB a second each of n receiving UDP sockets gets when one socket sends frames
// frames to all of them flat out.
double rawThroughput(int place, int n, int frames)
{
    auto path = bindRawUdpPath(kvo::bench::kPeerNetworkBlock, place, n);
    if (!path)
        return 0;
    auto& [out, in, to] = *path;
    std::atomic<long> delivered{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < n; ++i)
        receivers.emplace_back([&, i] {
            std::vector<char> buffer(65536);
            while (in[std::size_t(i)].waitReadable(nullptr, 500) == kvo::net::WaitResult::Ready)
                if (in[std::size_t(i)].receiveFrom(buffer.data(), buffer.size(), nullptr) > 0)
                    ++delivered;
        });
    const std::vector<char> frame(4096, 'v');
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k)
        for (const kvo::net::Address& a : to)
            out.sendTo(frame.data(), frame.size(), a);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::thread& t : receivers)
        t.join();
    return seconds > 0 ? double(delivered) / double(n) / seconds : 0;
}

// gapMs apart: with a gap longer than the senders' pauses (at most 8 ms after a segment and
// 17 ms after a cycle) each record finds the sender idle; back to back (gap 0) a record often
// waits out the pause that followed the one before. A video frame put while the one before is
// still being written is refused (the capture offers the next), so video is measured spaced.
void latency(benchmark::State& state, const std::string& command, const std::string& media, bool tcp, int place,
             int gapMs)
{
    Room room(place, 1, tcp);
    if (!room.ready) {
        state.SkipWithError("the drivers did not connect");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        room.sender->send(command);
        const auto sent = room.sender->waitFor(isEvent("sent"));
        const auto arrived = room.peers[0]->waitFor(isData(media));
        if (!sent || !arrived) {
            state.SkipWithError("a record did not arrive");
            break;
        }
        samples.push_back(double(arrived->value("t").toInteger() - sent->value("t").toInteger()) / 1000.0);
    }
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    const std::vector<double> raw =
        rawLatencies(place + 10, tcp, media == "video" ? 4096 : 64, int(state.iterations()), gapMs);
    state.counters["raw_median_ms"] = percentile(raw, 0.5);
    state.counters["raw_p99_ms"] = percentile(raw, 0.99);
}

void throughput(benchmark::State& state, int peers, int place)
{
    Room room(place, peers, false);
    if (!room.ready) {
        state.SkipWithError("the drivers did not connect");
        return;
    }
    const int frames = 300;
    double perPeer = 0;
    for (auto _ : state) {
        for (auto& p : room.peers)
            p->waitFor([](const QJsonObject&) { return false; }, 0); // skip what came before
        const auto start = std::chrono::steady_clock::now();
        // A frame every millisecond: more than the sender can take, so it runs flat out and
        // each new frame replaces one that waited.
        room.sender->send("stream video all 4096 " + std::to_string(frames) + " 1");
        room.sender->waitFor(isEvent("streamed"), 60000);
        room.sender->send("echo done");
        room.sender->waitFor(isEvent("echo"));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t delivered = 0;
        for (auto& p : room.peers) {
            while (p->waitFor(isData("video"), 500))
                ++delivered;
        }
        if (delivered == 0) {
            state.SkipWithError("no frame arrived");
            return;
        }
        perPeer = double(delivered) / double(room.peers.size()) / seconds;
    }
    state.counters["frames_per_s_per_peer"] = perPeer;
    state.counters["frames_per_s_total"] = perPeer * double(peers);
    state.counters["raw_frames_per_s_per_peer"] = rawThroughput(place + 10, peers, frames);
}

using kvo::bench::cpuMicros;

void idleCpu(benchmark::State& state, int place)
{
    Room room(place, 9, false);
    if (!room.ready) {
        state.SkipWithError("the drivers did not connect");
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const long long before = cpuMicros(room.sender->pid());
        const auto start = std::chrono::steady_clock::now();
        // Measured over a stretch of idle time: several heartbeat periods and watchdog cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(fullOrBrief(10000, 500)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long used = cpuMicros(room.sender->pid()) - before;
        percent = kvo::bench::cpuPercent(used, seconds);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}

} // namespace

BENCHMARK_CAPTURE(latency, text_udp, "send text all text ping", "text", false, 190, 40)->Iterations(fullOrBrief(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, text_tcp, "send text all text ping", "text", true, 191, 40)->Iterations(fullOrBrief(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, video4k_udp, "send video all bytes 4096", "video", false, 192, 40)->Iterations(fullOrBrief(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, video4k_tcp, "send video all bytes 4096", "video", true, 193, 40)->Iterations(fullOrBrief(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, text_udp_back_to_back, "send text all text ping", "text", false, 197, 0)->Iterations(fullOrBrief(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(throughput, to_1_peer, 1, 194)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(throughput, to_9_peers, 9, 195)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, nine_peers, 196)->Iterations(1)->Unit(benchmark::kSecond);
