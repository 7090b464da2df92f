/*
 * Loads a whole file into a byte vector, finding its size by seeking to the end. Files above 1 GiB
 * are refused as kPictureNoMemory, and any failure leaves the vector empty with its storage
 * released.
 */
#include "picture_readers.h"

#include <cstdio>
#include <new>

namespace vistrelle {
namespace {
// Larger files are not pictures the saver can show in any case.
constexpr long kMaxPictureFileBytes = 1L << 30;
}

int readPictureFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return kPictureCannotOpen;
    int result = kPictureOk;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // A failed seek or an ftell of -1 is a read error, and the rewind to the start must succeed
    // before anything is read.
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        result = kPictureReadError;
    } else if (size > kMaxPictureFileBytes) {
        result = kPictureNoMemory;
    } else {
        try {
            bytes.resize(std::size_t(size));
        } catch (const std::bad_alloc&) {
            result = kPictureNoMemory;
        }
        if (result == kPictureOk && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            result = kPictureReadError;
    }
    std::fclose(f);
    // Swapping with an empty vector frees any buffer that resize allocated before a short read.
    if (result != kPictureOk)
        std::vector<uint8_t>().swap(bytes);
    return result;
}

} // namespace vistrelle
