/*
 * Implements the shared random source. Each MtRandom keeps a 624-word state that is refilled all
 * at once whenever it is used up. Every draw is then tempered under the object's mutex.
 * saverRandom hands out an installed source if there is one, otherwise a process-wide MtRandom
 * seeded by makeSaverSeed.
 */
#include "mt_random.h"

#include <QDateTime>

#include <atomic>
#include <sys/statvfs.h>

namespace vistrelle {

MtRandom::MtRandom(uint32_t seed)
{
    // The seed is forced odd, and each later word is the one before times 69069, modulo 2^32.
    mt_[0] = seed | 1u;
    for (std::size_t i = 1; i < mt_.size(); ++i)
        mt_[i] = mt_[i - 1] * 69069u;
}

uint32_t MtRandom::genrandLocked()
{
    constexpr int n = 624, m = 397;
    constexpr uint32_t upper = 0x80000000u, lower = 0x7FFFFFFFu, twist = 0x9908B0DFu;
    // pos_ starts at 624, so the first draw fills the whole state before any word is used.
    if (pos_ >= n) {
        for (int k = 0; k < n; ++k) {
            const uint32_t y = (mt_[k] & upper) | (mt_[(k + 1) % n] & lower);
            mt_[k] = mt_[(k + m) % n] ^ (y >> 1) ^ ((y & 1u) ? twist : 0u);
        }
        pos_ = 0;
        left_ = n;
    }
    uint32_t y = mt_[pos_++];
    --left_;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t MtRandom::genrand()
{
    std::lock_guard guard(lock_);
    return genrandLocked();
}

// Plain modulo, so results lean slightly toward small values when n does not divide 2^32.
uint32_t MtRandom::next(uint32_t n)
{
    // A modulo by zero would be undefined; an empty range has only 0 to give.
    const uint32_t value = genrand();
    return n ? value % n : 0;
}

uint32_t makeSaverSeed()
{
    const auto tick = [] { return uint32_t(QDateTime::currentMSecsSinceEpoch()); };
    // The milliseconds tick fills the top 16 bits; the low 16 bits come from the file system, or
    // from the time of day if statvfs fails.
    const uint32_t high = (tick() & 0xFFFFu) << 16;
    struct statvfs fs {};
    if (statvfs(".", &fs) == 0)
        return high | ((uint32_t(fs.f_bfree) ^ tick()) & 0xFFFFu);
    const QTime now = QDateTime::currentDateTimeUtc().time();
    const uint32_t ms = uint32_t(now.msec());
    return high | ((ms & 0xFFu) << 8) | (((ms >> 8) + uint32_t(now.second())) & 0xFFu);
}

namespace {
std::atomic<RandomSource*> installed{nullptr};
}

RandomSource& saverRandom()
{
    if (RandomSource* source = installed.load())
        return *source;
    // A function-local static, so it is built once, on first use, even with several threads
    // calling.
    static MtRandom process(makeSaverSeed());
    return process;
}

// Passing nullptr returns to the process generator.
void setSaverRandom(RandomSource* source) { installed.store(source); }

uint32_t GetRandom(uint32_t n) { return saverRandom().next(n); }

} // namespace vistrelle
