// Mouth-to-ear latency of the voice library between two voice driver processes on loopback with
// the virtual devices, measured on sample positions: A's microphone file holds marked tone
// bursts (each of its own frequency) at known positions; where each one starts in B's speaker
// file, and when B's speaker played that sample, gives the latency of that burst. The clock
// both sides are lined up on is the machine's monotonic clock: A's driver says when its
// reopened microphone started (its file's position 0), and this program notes when each of
// B's speaker buffers reached the file (the virtual speaker writes a buffer once it has played
// it).
//
// Beside it, in the same run, the raw path: the same 200 ms packets coded with bare libgsm, sent
// over loopback UDP and decoded; its mouth-to-ear is the wait for the packet to fill plus the
// work on it. The difference is the buffering the voice library adds.
//
// Usage: kvo_voice_latency_bench [seconds]   (default 30, 3 in a brief run; prints one table)
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "voice_bursts.h"
#include "voice_tones.h"
#include "kvo/testing/temp_dir.h"

#include <gsm.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvo::test::ChildProcess;
using kvo::test::isEvent;
using kvo::test::isNotice;
using kvo::e2e::speakerSamples;
using namespace kvo::bench;

std::string address(int host) { return loopbackAddress(kVoiceLatencyBlock, 0, host); }

std::optional<Shares> measureVoiceLibrary(int seconds, const kvo::test::TempDir& dir)
{
    const std::string mic = dir.file("alice-microphone.wav"), speaker = dir.file("bob-speaker.wav");
    writeWave(mic, microphoneLoop());
    auto start = [&](int host, const std::string& user, const std::string& microphone) {
        std::filesystem::create_directories(dir.file(user));
        std::vector<std::string> args{"--bind", address(host), "--user", user, "--home", dir.file(user),
                                      "--speaker", dir.file(user + "-speaker.wav")};
        if (!microphone.empty())
            args.insert(args.end(), {"--microphone", microphone});
        auto child = std::make_unique<ChildProcess>("voice_driver", args, std::map<std::string, std::string>{
                                                                               {"KAVUNO_INTERVALS", "peer.voice_link_delay=200"}});
        if (!child->waitFor(isNotice("HUB_AUDIO_DEVICES_OPENED")))
            child.reset();
        return child;
    };
    auto a = start(2, "alice", mic);
    auto b = start(3, "bob", "");
    if (!a || !b) {
        std::fprintf(stderr, "the voice drivers did not start\n");
        return std::nullopt;
    }
    a->send("connect " + address(3) + " bob");
    if (!a->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")) || !b->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) {
        std::fprintf(stderr, "the voice drivers did not connect\n");
        return std::nullopt;
    }
    a->send("talk on");
    SpeakerWatch watch(speaker);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the link settles
    const std::size_t before = speakerSamples(speaker).size();
    a->send("mic restart");
    const auto opened = a->waitFor(isEvent("mic"));
    if (!opened || opened->value("opened").toInt() != 1) {
        std::fprintf(stderr, "A's microphone did not open again\n");
        return std::nullopt;
    }
    const double originUs = (opened->value("before").toDouble() + opened->value("after").toDouble()) / 2;
    const double originSpreadMs = (opened->value("after").toDouble() - opened->value("before").toDouble()) / 1000;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto* client : {a.get(), b.get()}) {
        client->send("quit");
        client->waitFor(isEvent("quit"));
        client->finish();
    }
    const std::vector<Growth> growth = watch.growth();
    const std::vector<int16_t> heard = speakerSamples(speaker);

    const Shares shares = burstLatencies(heard, before, growth, originUs);
    std::printf("A's microphone opened within %.2f ms; %zu bursts heard in %d s\n", originSpreadMs, shares.total.size(),
                seconds);
    return shares;
}

// The raw path: each 200 ms packet of the same microphone stream coded with bare libgsm, sent
// over loopback UDP, received and decoded. Gives, per burst, the fill wait plus the work on its
// packet, and the work per packet.
struct Raw {
    std::vector<double> total, workUs, detectMs;
};

std::optional<Raw> measureRawPath()
{
    const int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address(9).c_str(), &to.sin_addr);
    sockaddr_in from = to;
    from.sin_port = 0;
    if (rx < 0 || tx < 0 || bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        bind(tx, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        std::fprintf(stderr, "no loopback socket on %s\n", address(9).c_str());
        return std::nullopt;
    }
    socklen_t length = sizeof to;
    getsockname(rx, reinterpret_cast<sockaddr*>(&to), &length);
    // A packet lost on loopback ends the run instead of holding it.
    const timeval bound{5, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

    const std::vector<int16_t> loop = microphoneLoop();
    gsm encoder = gsm_create(), decoder = gsm_create();
    std::vector<int16_t> decoded(loop.size());
    Raw raw;
    std::vector<double> packetWorkUs(loop.size() / kBufferSamples);
    for (std::size_t packet = 0; packet < loop.size() / kBufferSamples; ++packet) {
        const long long began = monotonicMicros();
        gsm_byte frames[10 * 33];
        gsm_signal block[160];
        for (int f = 0; f < 10; ++f) {
            std::memcpy(block, &loop[packet * kBufferSamples + std::size_t(f) * 160], sizeof block);
            gsm_encode(encoder, block, frames + f * 33);
        }
        sendto(tx, frames, sizeof frames, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        gsm_byte got[sizeof frames];
        if (recv(rx, got, sizeof got, 0) != ssize_t(sizeof got))
            break;
        for (int f = 0; f < 10; ++f)
            gsm_decode(decoder, got + f * 33, &decoded[packet * kBufferSamples + std::size_t(f) * 160]);
        packetWorkUs[packet] = double(monotonicMicros() - began);
        raw.workUs.push_back(packetWorkUs[packet]);
    }
    gsm_destroy(encoder);
    gsm_destroy(decoder);
    close(rx);
    close(tx);
    // The decoded stream has the input's positions: an onset found later than spoken is the
    // codec's and the detector's share.
    for (const Onset& onset : findOnsets(decoded, 0)) {
        const long long spoken = burstOnset(onset.burst);
        const double detectMs = (double(onset.sample) - double(spoken)) * 1000 / kRate;
        raw.total.push_back(fillWaitMs(spoken) + packetWorkUs[std::size_t(spoken / kBufferSamples)] / 1000 + detectMs);
        raw.detectMs.push_back(detectMs);
    }
    return raw;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : fullOrBrief(30, 3);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // the drivers need no display
    kvo::test::TempDir dir;
    const auto library = measureVoiceLibrary(seconds, dir);
    const auto raw = measureRawPath();
    if (!library || library->total.empty() || !raw || raw->total.empty()) {
        std::fprintf(stderr, "no measure\n");
        return 1;
    }
    std::printf("\nmouth-to-ear, ms                          p50      p99     mean\n");
    std::printf("voice library, A to B over loopback  %8.1f %8.1f %8.1f\n", percentile(library->total, 0.5),
                percentile(library->total, 0.99), mean(library->total));
    std::printf("raw path (bare GSM + loopback UDP)   %8.1f %8.1f %8.1f\n", percentile(raw->total, 0.5),
                percentile(raw->total, 0.99), mean(raw->total));
    std::printf("\nshares of the voice library's, ms (mean)\n");
    std::printf("  capture buffer filling after the onset (200 ms buffers)   %8.1f\n", mean(library->fill));
    std::printf("  buffer full to B's speaker starting the buffer            %8.1f\n", mean(library->toPlay));
    std::printf("    of which the raw path's work on a packet                %8.3f\n", mean(raw->workUs) / 1000);
    std::printf("  onset's place in B's speaker buffer                       %8.1f\n", mean(library->inBuffer));
    std::printf("  (the onset detector's lag on GSM, in the raw path          %8.1f)\n", mean(raw->detectMs));
    // Both paths wait for 200 ms packets to fill; what the library adds beyond that and the work
    // is its pacing of the playback cycle, the speaker's ring and its 200 ms speaker buffers.
    const double added = mean(library->toPlay) + mean(library->inBuffer) - mean(raw->workUs) / 1000 - mean(raw->detectMs);
    std::printf("buffering: %.1f ms of the mean %.1f ms is buffers filling and waiting (all but %.3f ms of work);\n"
                "the playback side's buffering adds %.1f ms to the raw path's packet filling\n",
                mean(library->total) - mean(raw->workUs) / 1000 - mean(raw->detectMs), mean(library->total),
                mean(raw->workUs) / 1000, added);
    return 0;
}
