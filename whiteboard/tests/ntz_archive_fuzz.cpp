// The picture archive reader on any bytes: the first entry is unpacked and checked.
#include "ntz_archive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace kvo::wboard;
    try {
        ArchiveEntryInfo info;
        const auto out = unpackNtz(std::span(data, size), "fuzz.ntz", &info);
        if (out.size() > info.uncompressedSize)
            __builtin_trap();
    } catch (const CZipException&) {
    }
    return 0;
}
