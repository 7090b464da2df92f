#pragma once
// Picture archives (.ntz): a one-entry ZIP archive with raw DEFLATE, the form in which a board
// file carries each picture. The writer and reader work on bytes in memory; CompressToNtz and
// ExtractNtz move them to and from files. Errors are thrown as CZipException and are caught by
// the board file's reader and writer. Owner: the calling thread; no shared state.
#include <cstdint>
#include <ctime>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace kvo::wboard {

inline constexpr int ZIP_PARAM_ERROR = -102;
inline constexpr int ZIP_BAD_ARCHIVE = -103;
inline constexpr int ZIP_BAD_CRC = -105;

// The largest entry an archive may unpack to; a larger claim, or inflation past it, is refused.
inline constexpr uint64_t kMaxUnpackedBytes = 64u * 1024 * 1024;

class CZipException : public std::runtime_error {
public:
    CZipException(int error, std::string path);
    int cause() const { return cause_; }
    const std::string& path() const { return path_; }
    // The cause for an error value: zlib's results and the archive's own errors.
    static int causeOf(int error);

private:
    int cause_;
    std::string path_;
};

uint32_t toDosDateTime(std::time_t when);
std::time_t fromDosDateTime(uint32_t dos);

class PictureArchiveWriter {
public:
    PictureArchiveWriter() = default;
    ~PictureArchiveWriter();
    PictureArchiveWriter(const PictureArchiveWriter&) = delete;
    PictureArchiveWriter& operator=(const PictureArchiveWriter&) = delete;

    void openEntry(const std::string& name, uint32_t dosTime, uint32_t attributes, int level, int method = Z_DEFLATED);
    void writeEntry(const void* data, std::size_t length);
    void closeEntry();
    // Closes an open entry and returns the finished archive.
    std::vector<uint8_t> close();

private:
    void deflateInto(int flush);
    void fail(int error);

    std::vector<uint8_t> out_;
    std::vector<uint8_t> central_;
    int entries_ = 0;
    bool entryOpen_ = false;
    std::size_t localAt_ = 0, dataAt_ = 0;
    std::size_t centralAt_ = 0;
    uint32_t crc_ = 0;
    uint64_t uncompressed_ = 0;
    z_stream zs_{};
};

struct ArchiveEntryInfo {
    std::string name;
    uint16_t flags = 0, method = 0;
    uint32_t dosTime = 0, crc = 0, compressedSize = 0, uncompressedSize = 0, externalAttributes = 0;
    uint32_t localOffset = 0;
    std::time_t modified = 0;
};

class PictureArchiveReader {
public:
    // Finds the end record and makes the first entry current; throws for a damaged archive.
    PictureArchiveReader(std::span<const uint8_t> archive, std::string path = {});
    ~PictureArchiveReader();
    PictureArchiveReader(const PictureArchiveReader&) = delete;
    PictureArchiveReader& operator=(const PictureArchiveReader&) = delete;

    const ArchiveEntryInfo& entryInfo() const;
    void openEntry();
    // Up to length bytes of the entry; 0 at its end.
    std::size_t readEntry(void* buffer, std::size_t length);
    void closeEntry();
    // Bytes found before the archive proper.
    std::size_t prepended() const { return prepended_; }

private:
    void fail(int error) const;

    std::span<const uint8_t> bytes_;
    std::string path_;
    std::size_t prepended_ = 0;
    bool hasEntry_ = false;
    ArchiveEntryInfo info_;
    bool open_ = false;
    std::size_t dataAt_ = 0, inputLeft_ = 0;
    uint64_t outputLeft_ = 0;
    uint32_t crc_ = 0;
    z_stream zs_{};
    bool inflating_ = false;
};

// The archive of one file in memory, compressed at level 9.
std::vector<uint8_t> packNtz(const std::string& name, std::span<const uint8_t> data, uint32_t dosTime, uint32_t attributes);
// The first entry's data, its CRC checked; throws for a damaged archive.
std::vector<uint8_t> unpackNtz(std::span<const uint8_t> archive, const std::string& path = {},
                               ArchiveEntryInfo* info = nullptr);

// Packs source into source + ".ntz", returned through archivePath. A missing source throws
// std::system_error.
int CompressToNtz(const std::string& source, std::string& archivePath);
// Unpacks an archive "<file>.ntz" into "<file>" beside it, with the entry's time. The entry's
// own name and attributes are not used: an archive never chooses where its data lands.
int ExtractNtz(const std::string& archivePath, bool deleteArchive);

} // namespace kvo::wboard
