#pragma once
// Files for transfer tests: noise that gzip cannot shrink, a source whose packed form has an
// exact size, and reading files back.
#include "transfer/gzip_pack.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvo::peer::testing {

// A file of n bytes of a fixed pseudo-random sequence.
inline void writeNoise(const std::string& path, std::size_t n, uint32_t seed = 7)
{
    std::vector<char> bytes(n);
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A source file noise.dat in folder whose packed form is exactly packedSize bytes, found by
// trying lengths of noise; its path.
inline std::string sourceWithPackedSize(const std::string& folder, std::size_t packedSize)
{
    const std::string source = folder + "/noise.dat";
    const std::string packed = folder + "/probe.gz";
    // Noise packs to a little more than itself; walk the length down until it fits exactly.
    for (std::size_t n = packedSize; n + 200 > packedSize && n > 0; --n) {
        writeNoise(source, n);
        std::filesystem::remove(packed);
        if (PackFile(source, packed) == PackResult::Done && std::filesystem::file_size(packed) == packedSize) {
            std::filesystem::remove(packed);
            return source;
        }
    }
    throw std::runtime_error("no noise length packs to that size");
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kvo::peer::testing
