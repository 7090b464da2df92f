// The server kernel under a flooding directory server (the fake, over loopback in this
// process): how fast it takes a keep-alive flood, beside a bare reader that only cuts the same
// stream into frames, what a push flood costs it in queued memory before it gives up, and how
// long a request waits for a reply that comes behind pushes, beside the same request on an idle
// connection.
#include "brief_run.h"
#include "fake_directory.h"
#include "server_kernel.h"

#include "kvo/net.h"
#include "kvo/server_protocol.h"
#include "kvo/window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kvo::server;
using kvo::fake::FakeDirectory;
using kvo::fake::makeFrame;

namespace {

constexpr std::size_t kKeepAlives = 200000;

class Manager final : public kvo::HiddenWindow {
public:
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

// Starts the fake and connects a started kernel to it, with `community` as its community manager.
void connectKernel(FakeDirectory& fake, ServerKernel& kernel, KvoHWnd community = 0)
{
    fake.start("127.0.0.1:0");
    kernel.startup(0);
    kernel.setCommunityManager(community);
    char local[LOCAL_ADDRESS_SIZE];
    kernel.connect(fake.address().c_str(), local);
    fake.waitForSession(0, std::chrono::seconds(10));
}

// False when done() still does not hold after a minute: the kernel lost the connection or the
// frames, and the benchmark ends instead of waiting on.
template <class Done>
bool spinUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The kernel's receive thread: routes every keep-alive and answers once per read.
void BM_KernelTakesKeepAliveFlood(benchmark::State& state)
{
    FakeDirectory fake;
    ServerKernel kernel;
    connectKernel(fake, kernel);
    const ServerFrame keepAlive = makeFrame(SRV_KEEPALIVE.code, SRV_KEEPALIVE.sub);
    uint64_t target = 0;
    for (auto _ : state) {
        target += kKeepAlives;
        fake.flood(keepAlive, kKeepAlives);
        if (!spinUntil([&] { return kernel.stats().connection.keepAlivesReceived >= target; })) {
            state.SkipWithError("the kernel did not take the flood");
            break;
        }
    }
    const auto stats = kernel.stats();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeepAlives));
    state.counters["answers_per_flood"] = double(stats.connection.keepAliveAnswers) / double(state.iterations());
    state.counters["queued_frames"] = double(stats.communityQueued + stats.accessoriesQueued);
    kernel.cleanup();
    fake.stop();
}
BENCHMARK(BM_KernelTakesKeepAliveFlood)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare path: a socket read loop and the frame assembler, nothing routed or answered.
void BM_BareReaderTakesKeepAliveFlood(benchmark::State& state)
{
    FakeDirectory fake;
    fake.start("127.0.0.1:0");
    kvo::net::Socket socket = kvo::net::Socket::tcp();
    socket.connect(*kvo::net::resolve(fake.address(), SERVER_PORT), 5000);
    fake.waitForSession(0, std::chrono::seconds(10));
    const ServerFrame keepAlive = makeFrame(SRV_KEEPALIVE.code, SRV_KEEPALIVE.sub);
    for (auto _ : state) {
        std::thread flooder([&] { fake.flood(keepAlive, kKeepAlives); });
        ServerFrameAssembler assembler;
        uint8_t buffer[FRAME_MAX_SIZE];
        std::size_t frames = 0;
        while (frames < kKeepAlives) {
            const ssize_t got = socket.receive(buffer, sizeof buffer);
            if (got <= 0)
                break;
            std::span<const uint8_t> rest(buffer, std::size_t(got));
            while (!rest.empty())
                if (assembler.take(rest) == ServerFrameAssembler::Result::FrameReady)
                    ++frames;
        }
        flooder.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeepAlives));
    fake.stop();
}
BENCHMARK(BM_BareReaderTakesKeepAliveFlood)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pushes nobody takes: the queue stops at its bound and the connection is given up.
void BM_KernelBoundsPushFlood(benchmark::State& state)
{
    constexpr std::size_t kPushes = 58000;
    Manager community;
    for (auto _ : state) {
        FakeDirectory fake;
        ServerKernel kernel;
        connectKernel(fake, kernel, community.hwnd());
        fake.flood(makeFrame(PUSH_FRIEND_LOGIN.code, PUSH_FRIEND_LOGIN.sub, {"dave"}), kPushes);
        if (!spinUntil([&] { return kernel.stats().connectionLost; })) {
            state.SkipWithError("the kernel did not give the connection up");
            kernel.cleanup();
            fake.stop();
            break;
        }
        const auto stats = kernel.stats();
        state.counters["pushes_sent"] = double(kPushes);
        state.counters["queued_frames"] = double(stats.communityQueued);
        state.counters["queue_MB"] = double(stats.communityNodes * sizeof(ServerFrame)) / (1 << 20);
        state.counters["unbounded_queue_MB"] = double(kPushes * sizeof(ServerFrame)) / (1 << 20);
        kernel.cleanup();
        fake.stop();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_KernelBoundsPushFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kvo::bench::fullOrBrief(3, 1));

// A request whose reply comes behind `pushes` pushes sent while the community's queue was full
// and its manager took nothing: the connection is read on past the queue until the reply. With
// no pushes, the same request on an idle connection: the bare round trip it competes with.
void BM_RequestBehindPushes(benchmark::State& state)
{
    const auto pushes = std::size_t(state.range(0));
    constexpr uint8_t kAddressInfo = 0x1A;
    Manager community;
    FakeDirectory fake;
    fake.setReply(kAddressInfo, 1, 1, {"127.0.0.9", "127.0.0.9", "0", "0"});
    ServerKernel kernel;
    connectKernel(fake, kernel, community.hwnd());
    std::vector<ServerFrame> frames;
    if (pushes > 0)
        for (std::size_t i = 0; i < PUSH_QUEUE_LIMIT + pushes; ++i)
            frames.push_back(makeFrame(PUSH_CONNECT_BACK.code, PUSH_CONNECT_BACK.sub, {"asker" + std::to_string(i % 100)}));
    const ServerFrame request = makeFrame(kAddressInfo, 1, {"asker"});
    std::size_t parkedBytes = 0;
    bool allReplies = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (!frames.empty()) {
            fake.sendMerged(frames);
            spinUntil([&] { return kernel.stats().communityQueued == PUSH_QUEUE_LIMIT; });
        }
        state.ResumeTiming();
        ServerFrame reply;
        allReplies = kernel.exchange(&request, &reply, 0) == 1 && allReplies;
        state.PauseTiming();
        parkedBytes = std::max(parkedBytes, kernel.stats().parkedBytes);
        ServerFrame frame;
        while (kernel.takeCommunityFrame(&frame) == 1) {
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pushes_ahead"] = double(frames.size());
    state.counters["parked_MB"] = double(parkedBytes) / (1 << 20);
    state.counters["all_replies"] = allReplies ? 1 : 0;
    state.counters["connection_lost"] = kernel.stats().connectionLost ? 1 : 0;
    kernel.cleanup();
    fake.stop();
}
BENCHMARK(BM_RequestBehindPushes)->Arg(0)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
