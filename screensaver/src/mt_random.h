#pragma once
// The saver's one random source: MT19937 as first published (1998), seeded by the
// linear-congruential method of that publication with the seed made odd. Picture choice,
// music choice, placement and transition choice all draw from the process's generator.
// Callable from any thread (the loading thread chooses pictures while the GUI thread picks
// effects): the generator is guarded by its own lock.
#include <array>
#include <cstdint>
#include <mutex>

namespace vistrelle {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // 0 .. n - 1; 0 when n is 0.
    virtual uint32_t next(uint32_t n) = 0;
};

class MtRandom : public RandomSource {
public:
    explicit MtRandom(uint32_t seed);
    uint32_t genrand();
    uint32_t next(uint32_t n) override;

private:
    uint32_t genrandLocked();
    std::mutex lock_;
    std::array<uint32_t, 624> mt_{};
    int left_ = 0;
    int pos_ = 624;
};

// The seed of the process's generator: the low 16 bits of the tick count above the low 16
// bits of the free blocks of the current folder's file system XOR the tick count (the time of
// day when the file system cannot be asked).
uint32_t makeSaverSeed();

// The process's generator, seeded on first use; tests replace it with their own source.
RandomSource& saverRandom();
void setSaverRandom(RandomSource* source);
// saverRandom().next(n).
uint32_t GetRandom(uint32_t n);

} // namespace vistrelle
