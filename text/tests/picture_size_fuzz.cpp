#include "picture_size.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

using namespace kvo::text;

// Any file, read as each format: a size, when there is one, is of two positive sides.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ReadFileBytes read = [&](uint64_t offset, std::size_t length) {
        if (offset >= size)
            return std::vector<uint8_t>{};
        return std::vector<uint8_t>(data + offset, data + std::min<uint64_t>(size, offset + length));
    };
    for (const char* format : {"jpeg", "png", "gif", "bmp", "ico", "cur"})
        if (const auto picture = readPictureSize(format, read); picture && (picture->width <= 0 || picture->height <= 0))
            std::abort();
    return 0;
}
