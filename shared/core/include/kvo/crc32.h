#pragma once
#include <cstddef>
#include <cstdint>

// The system's CRC-32: reflected IEEE 802.3 polynomial, initial value all ones, no final
// complement, computed over a buffer from its fifth byte on (the first four bytes never
// count). Media messages carry it big-endian behind the record; the community's photo
// exchange carries it little-endian.
class CCrc32 {
public:
    // Stateless: safe to call from any number of threads at once.
    static uint32_t Compute(const void* buffer, std::ptrdiff_t length);
};
