#pragma once
// Marked tone bursts for mouth-to-ear measures with the virtual wave devices: A's microphone
// file holds bursts (each of its own frequency) at known positions; where each one starts in B's
// speaker file, and when B's speaker played that sample, gives the latency of that burst. The
// clock both sides are lined up on is the machine's monotonic clock: A says when its reopened
// microphone started (its file's position 0), and a SpeakerWatch notes when each of B's speaker
// buffers reached the file (the virtual speaker writes a buffer once it has played it).
#include "kvo/wave_file.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace kvo::bench {

inline constexpr int kRate = 8000;
inline constexpr int kBufferSamples = 1600; // one 3200-byte capture buffer, one voice packet
inline constexpr int kBursts = 8;
inline constexpr int kBurstSpacing = kRate; // one burst a second
inline constexpr int kLoopSamples = kBursts * kBurstSpacing;
inline constexpr int kBurstSamples = 480; // 60 ms
inline constexpr double kBurstAmplitude = 8000;
inline constexpr int kOnsetLevel = 2000;
inline constexpr double kTones[kBursts] = {450, 650, 850, 1050, 1250, 1450, 1650, 1850};

inline long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Burst j starts at a different place in its capture buffer each time.
inline int burstOnset(int j) { return j * kBurstSpacing + (j * 397) % kBufferSamples; }

inline std::vector<int16_t> microphoneLoop()
{
    std::vector<int16_t> s(kLoopSamples, 0);
    for (int j = 0; j < kBursts; ++j)
        for (int i = 0; i < kBurstSamples; ++i)
            s[std::size_t(burstOnset(j) + i)] =
                int16_t(std::lround(kBurstAmplitude * std::sin(2 * std::numbers::pi * kTones[j] * i / kRate)));
    return s;
}

inline void writeWave(const std::string& path, const std::vector<int16_t>& s)
{
    std::vector<uint8_t> file = kvo::waveFileHeader(kvo::pcmWaveFormat(kRate, 16, 1, 0), uint32_t(s.size() * 2));
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    file.insert(file.end(), bytes, bytes + s.size() * 2);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

inline double goertzel(const int16_t* s, std::size_t n, double hz)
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
inline std::vector<Onset> findOnsets(const std::vector<int16_t>& s, std::size_t from)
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

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

inline double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? NAN : sum / double(v.size());
}

// How long after its onset the burst's capture buffer (or packet) is full, in ms.
inline double fillWaitMs(long long streamSample)
{
    const long long end = (streamSample / kBufferSamples + 1) * kBufferSamples;
    return double(end - streamSample) * 1000 / kRate;
}

struct Shares {
    std::vector<double> total, fill, toPlay, inBuffer;
};

// The latency of each burst heard in B's speaker samples from `before` on: growth is when B's
// speaker file reached which size, originUs when A's microphone file started (position 0).
inline Shares burstLatencies(const std::vector<int16_t>& heard, std::size_t before, const std::vector<Growth>& growth,
                             double originUs)
{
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
    return shares;
}

} // namespace kvo::bench
