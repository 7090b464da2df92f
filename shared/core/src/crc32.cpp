#include "kvo/crc32.h"

#include <zlib.h>

uint32_t CCrc32::Compute(const void* buffer, std::ptrdiff_t length)
{
    if (buffer == nullptr || length <= 4)
        return 0xFFFFFFFFu;
    // The value is the complement of the standard CRC-32, which zlib computes fast.
    const auto* bytes = static_cast<const Bytef*>(buffer) + 4;
    uLong crc = crc32_z(0L, bytes, static_cast<z_size_t>(length - 4));
    return ~static_cast<uint32_t>(crc);
}
