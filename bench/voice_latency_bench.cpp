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
// Usage: kvo_voice_latency_bench [seconds]   (default 30; prints one table)
#include "child_process.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wave_file.h"

#include <gsm.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvo::e2e::ChildProcess;
using kvo::e2e::isEvent;
using kvo::e2e::isNotice;

constexpr int kRate = 8000;
constexpr int kBlock = 233;
constexpr int kBufferSamples = 1600; // one 3200-byte capture buffer, one voice packet
constexpr int kBursts = 8;
constexpr int kBurstSpacing = kRate; // one burst a second
constexpr int kLoopSamples = kBursts * kBurstSpacing;
constexpr int kBurstSamples = 480; // 60 ms
constexpr double kBurstAmplitude = 8000;
constexpr int kOnsetLevel = 2000;
constexpr double kTones[kBursts] = {450, 650, 850, 1050, 1250, 1450, 1650, 1850};

long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Burst j starts at a different place in its capture buffer each time.
int burstOnset(int j) { return j * kBurstSpacing + (j * 397) % kBufferSamples; }

std::vector<int16_t> microphoneLoop()
{
    std::vector<int16_t> s(kLoopSamples, 0);
    for (int j = 0; j < kBursts; ++j)
        for (int i = 0; i < kBurstSamples; ++i)
            s[std::size_t(burstOnset(j) + i)] =
                int16_t(std::lround(kBurstAmplitude * std::sin(2 * std::numbers::pi * kTones[j] * i / kRate)));
    return s;
}

void writeWave(const std::string& path, const std::vector<int16_t>& s)
{
    std::vector<uint8_t> file = kvo::waveFileHeader(kvo::pcmWaveFormat(kRate, 16, 1, 0), uint32_t(s.size() * 2));
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    file.insert(file.end(), bytes, bytes + s.size() * 2);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

std::vector<int16_t> readWave(const std::string& path)
{
    const auto bytes = kvo::readWholeFile(path);
    if (!bytes)
        return {};
    const auto view = kvo::parseWaveFile(*bytes);
    if (!view || view->format.bitsPerSample != 16)
        return {};
    std::vector<int16_t> s(view->data.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), view->data.data(), s.size() * 2);
    return s;
}

double goertzel(const int16_t* s, std::size_t n, double hz)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

struct Onset {
    std::size_t sample;
    int burst; // which of the bursts, by its frequency
};

// Bursts heard in s from `from` on: a sample above the onset level after a quiet stretch, and the
// burst whose frequency is strongest just after it.
std::vector<Onset> findOnsets(const std::vector<int16_t>& s, std::size_t from)
{
    std::vector<Onset> found;
    std::size_t quiet = 0;
    for (std::size_t i = from; i + kBurstSamples < s.size(); ++i) {
        if (std::abs(int(s[i])) < kOnsetLevel) {
            ++quiet;
            continue;
        }
        if (quiet >= 2000) {
            int best = 0;
            double bestPower = -1;
            for (int j = 0; j < kBursts; ++j) {
                const double p = goertzel(&s[i], kBurstSamples / 2, kTones[j]);
                if (p > bestPower)
                    bestPower = p, best = j;
            }
            found.push_back({i, best});
        }
        quiet = 0;
    }
    return found;
}

// The sizes B's speaker file reached, and when.
struct Growth {
    std::size_t samples;
    long long micros;
};

class SpeakerWatch {
public:
    explicit SpeakerWatch(const std::string& path) : path_(path)
    {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ >= 0)
            inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
        thread_ = std::thread([this] { run(); });
    }
    ~SpeakerWatch()
    {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    std::vector<Growth> growth()
    {
        std::lock_guard lock(mutex_);
        return growth_;
    }

private:
    void run()
    {
        char events[4096];
        while (!stop_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || read(fd_, events, sizeof events) <= 0)
                continue;
            const long long now = monotonicMicros();
            struct stat st {};
            if (stat(path_.c_str(), &st) != 0 || st.st_size < 44)
                continue;
            const std::size_t samples = std::size_t(st.st_size - 44) / 2;
            std::lock_guard lock(mutex_);
            if (growth_.empty() || samples > growth_.back().samples)
                growth_.push_back({samples, now});
        }
    }

    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Growth> growth_;
    std::thread thread_;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? NAN : sum / double(v.size());
}

// How long after its onset the burst's capture buffer (or packet) is full, in ms.
double fillWaitMs(long long streamSample)
{
    const long long end = (streamSample / kBufferSamples + 1) * kBufferSamples;
    return double(end - streamSample) * 1000 / kRate;
}

struct Shares {
    std::vector<double> total, fill, toPlay, inBuffer;
};

std::string address(int host) { return "127." + std::to_string(kBlock) + ".0." + std::to_string(host); }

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
    const std::size_t before = readWave(speaker).size();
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
    const std::vector<int16_t> heard = readWave(speaker);

    Shares shares;
    for (const Onset& onset : findOnsets(heard, before)) {
        // When B's speaker played the onset sample: its buffer was written once played.
        const auto chunk = std::find_if(growth.begin(), growth.end(), [&](const Growth& g) { return g.samples > onset.sample; });
        if (chunk == growth.end())
            continue;
        const std::size_t chunkStart = chunk == growth.begin() ? onset.sample : std::prev(chunk)->samples;
        const double playedUs = double(chunk->micros) - double(chunk->samples - onset.sample) * 1e6 / kRate;
        // The latest repeat of that burst in A's looping microphone that was spoken before it.
        const double sinceOrigin = (playedUs - originUs) * kRate / 1e6;
        const long long loops = std::llround(std::floor((sinceOrigin - burstOnset(onset.burst)) / kLoopSamples));
        if (loops < 0)
            continue;
        const long long spoken = loops * kLoopSamples + burstOnset(onset.burst);
        const double spokenUs = originUs + double(spoken) * 1e6 / kRate;
        const double total = (playedUs - spokenUs) / 1000;
        const double fill = fillWaitMs(spoken);
        const double inBuffer = double(onset.sample - chunkStart) * 1000 / kRate;
        shares.total.push_back(total);
        shares.fill.push_back(fill);
        shares.inBuffer.push_back(inBuffer);
        shares.toPlay.push_back(total - fill - inBuffer);
    }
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
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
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
