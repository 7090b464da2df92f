// The camera's picture between client processes on loopback: a video driver with the virtual
// camera at 320 x 240 sends to video drivers that paint what they receive (capture, pacing,
// coding, the peer kernel's send and receive, the display worker's decode, the painting of the
// pane). The sender numbers every picture and the receivers' panes, which ask for their picture
// again whenever they are painted as the program's panes do, report each numbered picture once,
// when it is first painted: pictures received and drawn, not paintings. It reports the latency
// from the moment the camera hands over a picture to the moment the receiver's pane is painted
// with it, and the CPU each process uses with nine receivers at the default frame rate.
//
// Beside it in the same run, the raw path: the same test-pattern pictures coded with bare
// libjpeg-turbo, sent as one UDP datagram over loopback to receiver threads that decode them
// with bare libjpeg-turbo; its latency runs from before the coding to after the decoding, and
// its CPU per picture is scaled to the rate the system delivered.
#include "bare_jpeg.h"
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "process_cpu.h"
#include "raw_udp_path.h"

#include "kvo/capture_device.h"
#include "kvo/net.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvo::test::ChildProcess;
using kvo::test::isEvent;

constexpr int kWidth = 320, kHeight = 240;

using kvo::bench::fullOrBrief;

// Places of the program's loopback block: the latency's room, the nine receivers' room and the
// raw path.
constexpr int kLatencyPlace = 0, kNineReceiversPlace = 1, kRawPlace = 2;

std::string address(int place, int host) { return kvo::bench::loopbackAddress(kvo::bench::kVideoNetworkBlock, place, host); }

long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// One sender with the camera on host 2 and n receivers (hosts 3..), each in a home of its own.
struct Room {
    std::vector<std::unique_ptr<kvo::test::TempDir>> homes;
    std::unique_ptr<ChildProcess> sender;
    std::vector<std::unique_ptr<ChildProcess>> receivers;
    bool ready = false;

    Room(int place, int n, int rate)
    {
        sender = start(place, 2, "sender", {"--stamp", "--size", "320x240", "--rate", std::to_string(rate)});
        if (!sender)
            return;
        for (int i = 0; i < n; ++i) {
            const std::string user = "receiver" + std::to_string(i);
            receivers.push_back(start(place, 3 + i, user, {"--show", "--no-camera"}));
            if (!receivers.back())
                return;
            sender->send("connect " + address(place, 3 + i) + " " + user);
            // Pictures flow once the receiver has painted one.
            if (!receivers.back()->waitFor(isEvent("shown"), 20000))
                return;
        }
        ready = true;
    }
    // Every driver is told to quit before any is waited for: one by one, each would wait out
    // its leaving peers' time-outs.
    ~Room()
    {
        for (auto& r : receivers)
            if (r)
                r->send("quit");
        if (sender)
            sender->send("quit");
        for (auto& r : receivers)
            if (r)
                r->finish(5000);
        if (sender)
            sender->finish(5000);
    }

    std::unique_ptr<ChildProcess> start(int place, int host, const std::string& user, std::vector<std::string> extra)
    {
        homes.push_back(std::make_unique<kvo::test::TempDir>());
        std::vector<std::string> args = {"--bind", address(place, host), "--user", user, "--home", homes.back()->path()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto child = std::make_unique<ChildProcess>("video_driver", args,
                                                    std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
        const auto ready = child->waitFor(isEvent("ready"), 20000);
        if (!ready || ready->value("video").toInt() != 1)
            return nullptr;
        return child;
    }
};

struct Stamp {
    int code;
    long long t;
};

// The numbered pictures of an event (captured, shown) from the time from on.
std::vector<Stamp> stamps(const std::vector<QJsonObject>& lines, const std::string& event, long long from)
{
    std::vector<Stamp> out;
    for (const QJsonObject& line : lines)
        if (line.value("event").toString().toStdString() == event && line.value("t").toInteger() >= from)
            out.push_back({line.value("code").toInt(-1), line.value("t").toInteger()});
    return out;
}

// Each picture drawn matched with the camera picture of the same number taken last before it
// was painted (numbers come round again only after 256 pictures); a picture the pacing or the
// kernel dropped is drawn nowhere and matches nothing.
std::vector<double> latenciesMs(const std::vector<Stamp>& captured, const std::vector<Stamp>& shown)
{
    std::vector<double> out;
    for (const Stamp& s : shown) {
        long long takenAt = -1;
        for (const Stamp& c : captured)
            if (c.code == s.code && c.t <= s.t)
                takenAt = c.t;
        if (takenAt >= 0)
            out.push_back(double(s.t - takenAt) / 1000.0);
    }
    return out;
}

struct RawPath {
    std::vector<double> latencyMs;
    double senderCpuUsPerPicture = 0;
    double receiverCpuUsPerPicture = 0;
    double pictureBytes = 0;
    double cameraCpuUsPerPicture = 0; // painting the test pattern, outside the path
};

// The raw path with n receiver threads: pictures gapMs apart, each coded once and sent to all.
RawPath rawPath(int n, int pictures, int gapMs)
{
    RawPath result;
    auto path = bindRawUdpPath(kvo::bench::kVideoNetworkBlock, kRawPlace, n);
    if (!path)
        return result;
    auto& [out, in, to] = *path;
    std::vector<std::vector<double>> latency(std::size_t(n), std::vector<double>{});
    std::vector<double> receiverCpu(std::size_t(n), 0.0);
    std::vector<int> received(std::size_t(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const double cpu0 = threadCpuUs();
            std::vector<uint8_t> datagram(65536), pixels(std::size_t(kWidth) * kHeight * 3);
            while (received[std::size_t(i)] < pictures) {
                if (in[std::size_t(i)].waitReadable(nullptr, 2000) != kvo::net::WaitResult::Ready)
                    break;
                const ssize_t bytes = in[std::size_t(i)].receiveFrom(datagram.data(), datagram.size(), nullptr);
                if (bytes <= 8)
                    continue;
                long long sent = 0;
                std::memcpy(&sent, datagram.data(), 8);
                kvo::bench::bareDecompress(datagram.data() + 8, std::size_t(bytes) - 8, pixels, kWidth);
                latency[std::size_t(i)].push_back(double(nowUs() - sent) / 1000.0);
                ++received[std::size_t(i)];
            }
            receiverCpu[std::size_t(i)] = threadCpuUs() - cpu0;
        });

    const kvo::CaptureFormat format{kWidth, kHeight, kvo::CapturePixels::I420};
    std::vector<uint8_t> picture(format.imageBytes()), interleaved, jpeg, datagram;
    std::vector<const uint8_t*> rows;
    double senderCpu = 0, cameraCpu = 0, bytes = 0;
    for (int k = 0; k < pictures; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        const double paint0 = threadCpuUs();
        kvo::paintTestPattern(format, uint32_t(k), picture.data()); // the camera, not the path
        cameraCpu += threadCpuUs() - paint0;
        const long long start = nowUs();
        const double cpu0 = threadCpuUs();
        kvo::bench::interleaveI420(picture.data(), kWidth, kHeight, interleaved, rows);
        jpeg.assign(65536, 0);
        kvo::bench::bareCompress(rows.data(), kWidth, kHeight, JCS_YCbCr, jpeg);
        datagram.resize(8 + jpeg.size());
        std::memcpy(datagram.data(), &start, 8);
        std::memcpy(datagram.data() + 8, jpeg.data(), jpeg.size());
        for (const kvo::net::Address& a : to)
            out.sendTo(datagram.data(), datagram.size(), a);
        senderCpu += threadCpuUs() - cpu0;
        bytes += double(jpeg.size());
    }
    for (std::thread& t : threads)
        t.join();
    int total = 0;
    double cpu = 0;
    for (int i = 0; i < n; ++i) {
        result.latencyMs.insert(result.latencyMs.end(), latency[std::size_t(i)].begin(), latency[std::size_t(i)].end());
        total += received[std::size_t(i)];
        cpu += receiverCpu[std::size_t(i)];
    }
    result.senderCpuUsPerPicture = senderCpu / pictures;
    result.receiverCpuUsPerPicture = total ? cpu / total : 0;
    result.pictureBytes = bytes / pictures;
    result.cameraCpuUsPerPicture = cameraCpu / pictures;
    return result;
}

// Latency at 320 x 240 between two processes, the frame rate at 10 (the camera asked for a
// picture every 100 ms, at most one kept per 150 ms: one every 200 ms), and the raw path's
// latency with pictures as far apart.
void BM_VideoPath_Latency_320x240(benchmark::State& state)
{
    constexpr int kRate = 10;
    std::vector<double> ours, raw;
    for (auto _ : state) {
        Room room(kLatencyPlace, 1, kRate);
        if (!room.ready) {
            state.SkipWithError("the video drivers did not start or no picture arrived");
            return;
        }
        const long long from = nowUs() + 500000; // past the first pictures and alias paintings
        std::this_thread::sleep_for(std::chrono::seconds(fullOrBrief(30, 2)));
        ours = latenciesMs(stamps(room.sender->lines(), "captured", from),
                           stamps(room.receivers[0]->lines(), "shown", from));
        raw = rawPath(1, fullOrBrief(150, 5), 200).latencyMs;
    }
    if (ours.empty() || raw.empty()) {
        state.SkipWithError("no picture was shown");
        return;
    }
    state.counters["pictures"] = double(ours.size());
    state.counters["p50_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["raw_p50_ms"] = percentile(raw, 0.5);
    state.counters["raw_p99_ms"] = percentile(raw, 0.99);
}
BENCHMARK(BM_VideoPath_Latency_320x240)->Iterations(1)->Unit(benchmark::kSecond);

// One sender to nine receiving processes at the default rate (5: the camera asked for a picture
// every 200 ms, at most one kept per 300 ms): the CPU of each process as a share of one core,
// beside the raw path's CPU per picture at the rate the receivers drew pictures.
void BM_VideoPath_NineReceivers_Cpu_320x240(benchmark::State& state)
{
    constexpr int kReceivers = 9;
    const double measured = fullOrBrief(20.0, 1.0);
    double senderPct = 0, receiverPct = 0, receiverMaxPct = 0, rate = 0;
    std::vector<double> ours;
    RawPath raw;
    for (auto _ : state) {
        Room room(kNineReceiversPlace, kReceivers, 5);
        if (!room.ready) {
            state.SkipWithError("the video drivers did not start or no picture arrived");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long from = nowUs();
        std::vector<long long> before;
        before.push_back(kvo::bench::cpuMicros(room.sender->pid()));
        for (auto& r : room.receivers)
            before.push_back(kvo::bench::cpuMicros(r->pid()));
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(measured));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        senderPct = kvo::bench::cpuPercent(kvo::bench::cpuMicros(room.sender->pid()) - before[0], seconds);
        double sum = 0;
        std::size_t drawn = 0;
        const std::vector<Stamp> captured = stamps(room.sender->lines(), "captured", from);
        for (std::size_t i = 0; i < room.receivers.size(); ++i) {
            const double pct = kvo::bench::cpuPercent(kvo::bench::cpuMicros(room.receivers[i]->pid()) - before[i + 1], seconds);
            sum += pct;
            receiverMaxPct = std::max(receiverMaxPct, pct);
            const std::vector<double> l = latenciesMs(captured, stamps(room.receivers[i]->lines(), "shown", from));
            drawn += l.size();
            ours.insert(ours.end(), l.begin(), l.end());
        }
        receiverPct = sum / kReceivers;
        rate = double(drawn) / kReceivers / seconds;
        raw = rawPath(kReceivers, fullOrBrief(100, 10), 20);
    }
    if (ours.empty() || raw.latencyMs.empty()) {
        state.SkipWithError("no picture was shown");
        return;
    }
    state.counters["pictures_per_s_per_receiver"] = rate;
    state.counters["sender_cpu_pct"] = senderPct;
    state.counters["receiver_cpu_pct_mean"] = receiverPct;
    state.counters["receiver_cpu_pct_max"] = receiverMaxPct;
    state.counters["p50_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["raw_sender_cpu_pct"] = raw.senderCpuUsPerPicture * rate / 1e4;
    state.counters["raw_receiver_cpu_pct"] = raw.receiverCpuUsPerPicture * rate / 1e4;
    state.counters["raw_p50_ms"] = percentile(raw.latencyMs, 0.5);
    state.counters["raw_p99_ms"] = percentile(raw.latencyMs, 0.99);
    state.counters["raw_picture_bytes"] = raw.pictureBytes;
    // The sender's virtual camera paints 5 pictures a second whether they are kept or not.
    state.counters["camera_paint_cpu_pct"] = raw.cameraCpuUsPerPicture * 5 / 1e4;
}
BENCHMARK(BM_VideoPath_NineReceivers_Cpu_320x240)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
