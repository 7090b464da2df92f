// File transfer between two peer driver processes on loopback: a 10 MiB file sent from the
// offer to the receiver's completion (packing and unpacking included), beside, in the same run,
// a plain TCP copy of the same file between two sockets of this process, and the raw path of the
// transfer: the file packed as the kernel packs it, the same acknowledged blocks of 4096 bytes
// (over UDP, or TCP in TCP mode), unpacked on the other side, without the senders' paced cycles.
// The counters give the rates and the ratios: transfer over raw names what the pacing costs.
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "transfer/gzip_pack.h"
#include "kvo/net.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "noise_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kvo::test::ChildProcess;
using kvo::test::isEvent;
using kvo::test::isNotice;

namespace {

const std::size_t kFileSize = kvo::bench::fullOrBrief<std::size_t>(10 << 20, 256 << 10);
constexpr int kWaitMs = 900000;

std::string address(int place, int host) { return kvo::bench::loopbackAddress(kvo::bench::kFileTransferBlock, place, host); }

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copies the file over one TCP connection on loopback into target; seconds taken.
double rawTcpCopy(const std::string& source, const std::string& target, const std::string& host)
{
    kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", host);
    kvo::net::Socket listener = kvo::net::Socket::tcp();
    if (!listener.bindLocal(0) || !listener.listen(1))
        return 0;
    const auto to = listener.localAddress();
    const auto start = std::chrono::steady_clock::now();
    std::thread receiver([&] {
        kvo::net::Socket in = listener.accept();
        std::ofstream out(target, std::ios::binary);
        std::vector<char> buffer(64 * 1024);
        for (ssize_t n; (n = in.receive(buffer.data(), buffer.size())) > 0;)
            out.write(buffer.data(), n);
    });
    {
        kvo::net::Socket out = kvo::net::Socket::tcp();
        std::ifstream in(source, std::ios::binary);
        std::vector<char> buffer(64 * 1024);
        if (out.connect(*to, 5000)) {
            while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
                if (!out.sendAll(buffer.data(), std::size_t(in.gcount()), 5000))
                    break;
        }
    }
    receiver.join();
    return secondsSince(start);
}

// The transfer's raw path between two sockets of this process on host; seconds taken, 0 when it
// failed. Each block is acknowledged by its offset before the next goes; over UDP a block whose
// acknowledgement is late is sent again.
double rawAckedTransfer(const std::string& source, const kvo::test::TempDir& dir, const std::string& host, bool tcp)
{
    constexpr std::size_t kBlock = 4096;
    const std::string packed = dir.file("raw-packed.gz"), arrived = dir.file("raw-arrived.gz"),
                      unpacked = dir.file("raw-unpacked.dat");
    for (const std::string& f : {packed, arrived, unpacked})
        std::filesystem::remove(f);
    kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", host);
    const auto start = std::chrono::steady_clock::now();
    if (kvo::peer::PackFile(source, packed) != kvo::peer::PackResult::Done)
        return 0;
    const uint64_t total = std::filesystem::file_size(packed);
    kvo::net::Socket in = tcp ? kvo::net::Socket::tcp() : kvo::net::Socket::udp();
    kvo::net::Socket out = tcp ? kvo::net::Socket::tcp() : kvo::net::Socket::udp();
    if (!in.bindLocal(0) || !out.bindLocal(0) || (tcp && !in.listen(1)))
        return 0;
    const auto inAddress = in.localAddress(), outAddress = out.localAddress();
    bool ok = true;
    std::thread receiver([&] {
        kvo::net::Socket accepted;
        kvo::net::Socket& link = tcp ? (accepted = in.accept()) : in;
        std::ofstream file(arrived, std::ios::binary);
        std::vector<char> block(8 + kBlock);
        for (uint64_t got = 0; got < total;) {
            ssize_t n = 0;
            if (tcp) {
                const std::size_t want = 8 + std::size_t(std::min<uint64_t>(kBlock, total - got));
                std::size_t have = 0;
                while (have < want && (n = link.receive(block.data() + have, want - have)) > 0)
                    have += std::size_t(n);
                n = ssize_t(have == want ? have : 0);
            } else if (link.waitReadable(nullptr, 5000) == kvo::net::WaitResult::Ready) {
                n = link.receiveFrom(block.data(), block.size(), nullptr);
            }
            if (n <= 8) {
                ok = false;
                return;
            }
            uint64_t offset = 0;
            std::memcpy(&offset, block.data(), 8);
            if (offset == got) { // a block sent again whose acknowledgement was lost is only acknowledged
                file.write(block.data() + 8, n - 8);
                got += uint64_t(n - 8);
            }
            if (tcp ? !link.sendAll(&offset, 8, 5000) : !link.sendTo(&offset, 8, *outAddress)) {
                ok = false;
                return;
            }
        }
    });
    {
        std::ifstream file(packed, std::ios::binary);
        std::vector<char> block(8 + kBlock);
        if (tcp && !out.connect(*inAddress, 5000))
            ok = false;
        for (uint64_t offset = 0; ok && offset < total;) {
            file.read(block.data() + 8, kBlock);
            const std::size_t n = std::size_t(file.gcount());
            std::memcpy(block.data(), &offset, 8);
            for (int tries = 0;; ++tries) {
                if (tries == 50 || !(tcp ? out.sendAll(block.data(), 8 + n, 5000) : out.sendTo(block.data(), 8 + n, *inAddress))) {
                    ok = false;
                    break;
                }
                if (out.waitReadable(nullptr, tcp ? 5000 : 200) != kvo::net::WaitResult::Ready)
                    continue;
                uint64_t acked = ~uint64_t(0);
                if (out.receive(&acked, 8) == 8 && acked == offset)
                    break;
            }
            offset += n;
        }
    }
    receiver.join();
    if (!ok || kvo::peer::UnpackFile(arrived, unpacked) != kvo::peer::PackResult::Done)
        return 0;
    return secondsSince(start);
}

// One peer driver on host of the place, with a home of its own, ready for commands.
std::unique_ptr<ChildProcess> startPeer(int place, int host, const std::string& user, const kvo::test::TempDir& home,
                                        bool tcpMode)
{
    std::vector<std::string> args = {"--bind", address(place, host), "--user", user};
    if (tcpMode)
        args.push_back("--firewall");
    auto peer = std::make_unique<ChildProcess>("peer_driver", args,
                                               std::map<std::string, std::string>{{"KAVUNO_HOME", home.path()}});
    peer->waitFor(isEvent("ready"));
    return peer;
}

// Both drivers told to quit before either is waited for: one by one, the first would wait out
// its leaving peer's time-outs.
void finishBoth(ChildProcess& alice, ChildProcess& bob)
{
    alice.send("quit");
    bob.send("quit");
    alice.finish(5000);
    bob.finish(5000);
}

void BM_FileTransferBesideTcpCopy(benchmark::State& state)
{
    const bool compressible = state.range(0) != 0;
    const bool tcpMode = state.range(1) != 0;
    const int place = 120 + int(state.range(0)) * 2 + int(state.range(1));
    kvo::test::TempDir files, aliceHome, bobHome;
    const std::string source = files.file("payload.dat");
    if (compressible) {
        std::ofstream out(source, std::ios::binary);
        for (std::size_t i = 0; out.tellp() < std::streamoff(kFileSize); ++i)
            out << "line " << i << " of a log that packs well, with the same words again and again\n";
    } else {
        kvo::peer::testing::writeNoise(source, kFileSize);
    }
    const double megabytes = double(std::filesystem::file_size(source)) / 1e6;
    const std::string received = files.file("received");
    std::filesystem::create_directories(received);

    auto alice = startPeer(place, 2, "alice", aliceHome, tcpMode);
    auto bob = startPeer(place, 3, "bob", bobHome, tcpMode);
    bob->send("savedir " + received);
    alice->send("connect 1 " + address(place, 3) + " bob");
    if (!alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) || !bob->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) {
        state.SkipWithError("the drivers did not connect");
        return;
    }

    double transferSeconds = 0, tcpSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        alice->send("sendfile 0 " + source);
        if (!bob->waitFor(isEvent("asked"), kWaitMs)) {
            state.SkipWithError("no offer arrived");
            break;
        }
        bob->send("answer yes");
        if (!alice->waitFor(isNotice("ACSRYMNGR_SEND_COMPLETED"), kWaitMs)
            || !bob->waitFor(isNotice("ACSRYMNGR_RECEIVE_COMPLETED"), kWaitMs)) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        const double seconds = secondsSince(began);
        transferSeconds += seconds;
        state.SetIterationTime(seconds);
        std::filesystem::remove(received + "/payload.dat");
        tcpSeconds += rawTcpCopy(source, files.file("copy.dat"), address(place, 9));
        rawSeconds += rawAckedTransfer(source, files, address(place, 10), tcpMode);
    }
    const double n = double(state.iterations());
    if (transferSeconds > 0 && tcpSeconds > 0) {
        state.counters["transfer_MBps"] = megabytes * n / transferSeconds;
        state.counters["tcp_copy_MBps"] = megabytes * n / tcpSeconds;
        state.counters["tcp_over_transfer"] = transferSeconds / tcpSeconds;
    }
    if (transferSeconds > 0 && rawSeconds > 0) {
        state.counters["raw_acked_MBps"] = megabytes * n / rawSeconds;
        state.counters["transfer_over_raw"] = transferSeconds / rawSeconds; // what the pacing costs
    }
    finishBoth(*alice, *bob);
}

// Arguments: compressible (0 noise, 1 text), TCP mode (0 UDP, 1 TCP through --firewall).
BENCHMARK(BM_FileTransferBesideTcpCopy)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->ArgNames({"text", "tcp"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// 10 MiB of noise from alice to bob over the lossy link (tests/support/lossy_link), which loses
// the given share of the datagrams either way once the peers have met; in TCP mode the same
// transfer goes over the system's TCP on loopback (the link carries datagrams only, and a TCP
// segment lost on a real link is sent again by the system). Counters: the seconds from the
// offer to both sides' completion, the rate, whether the received file is identical (1) or the
// transfer failed (0), and the datagrams the link lost. The reply intervals are the system's
// unless KAVUNO_INTERVALS shortens them for the run.
void BM_FileTransferOverLossyLink(benchmark::State& state)
{
    const int lossPercent = int(state.range(0));
    const bool tcpMode = state.range(1) != 0;
    const int place = 170 + lossPercent * 2 + int(tcpMode);
    kvo::test::TempDir files, aliceHome, bobHome;
    const std::string source = files.file("payload.dat");
    kvo::peer::testing::writeNoise(source, kFileSize);
    const std::string received = files.file("received");
    std::filesystem::create_directories(received);

    auto alice = startPeer(place, 2, "alice", aliceHome, tcpMode);
    auto bob = startPeer(place, 3, "bob", bobHome, tcpMode);
    std::unique_ptr<ChildProcess> link;
    std::string bobSeen = address(place, 3);
    if (!tcpMode) {
        link = std::make_unique<ChildProcess>(
            "lossy_link", std::vector<std::string>{"--client", address(place, 2) + "=" + address(place, 4), "--client",
                                                   address(place, 3) + "=" + address(place, 5), "--seed", "29"});
        if (!link->waitFor(isEvent("ready"))) {
            state.SkipWithError("the link did not start");
            return;
        }
        bobSeen = address(place, 5);
    }
    bob->send("savedir " + received);
    alice->send("connect 1 " + bobSeen + " bob");
    if (!alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) || !bob->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) {
        state.SkipWithError("the drivers did not connect");
        return;
    }
    if (link)
        link->send("loss " + std::to_string(lossPercent));

    double seconds = 0;
    bool identical = false;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        alice->send("sendfile 0 " + source);
        if (!bob->waitFor(isEvent("asked"), kWaitMs)) {
            state.SkipWithError("no offer arrived");
            break;
        }
        bob->send("answer yes");
        const bool done = alice->waitFor(isNotice("ACSRYMNGR_SEND_COMPLETED"), kWaitMs)
                          && bob->waitFor(isNotice("ACSRYMNGR_RECEIVE_COMPLETED"), kWaitMs);
        seconds = secondsSince(began);
        state.SetIterationTime(seconds);
        identical = done
                    && kvo::peer::testing::readAll(received + "/payload.dat") == kvo::peer::testing::readAll(source);
    }
    state.counters["seconds"] = seconds;
    state.counters["MBps"] = seconds > 0 && identical ? double(kFileSize) / 1e6 / seconds : 0;
    state.counters["identical"] = identical ? 1 : 0;
    if (link) {
        link->send("stats");
        if (const auto stats = link->waitFor(isEvent("stats")))
            state.counters["lost_datagrams"] = stats->value("lost").toDouble();
    }
    finishBoth(*alice, *bob);
}

// Arguments: the share of datagrams lost in percent, TCP mode (0 UDP, 1 TCP through --firewall).
BENCHMARK(BM_FileTransferOverLossyLink)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({0, 1})
    ->ArgNames({"loss", "tcp"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
