/*
 * Builds and reads single-entry ZIP archives entirely in memory, using zlib's raw DEFLATE for the
 * compressed data. The writer builds two buffers side by side: each local header and its
 * compressed data go into out_, and the matching central record goes into central_. The CRC and
 * size fields of both are left at zero and patched once the entry's stream is finished, and close
 * appends the central directory and end record. The reader looks for the end record in the file's
 * last 64 KiB and takes only the first central entry. It checks that entry's local header against
 * it, inflates in pieces, and checks the CRC when the entry is closed. Calls go in order:
 * openEntry, then writeEntry or readEntry, then closeEntry (or close for the writer).
 */
#include "ntz_archive.h"

#include "kvo/bounded_stream.h"
#include "kvo/wave_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kvo::wboard {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Fixed sizes of a local header and of the end record, not counting their variable-length name,
// extra and comment parts.
constexpr std::size_t kLocalHead = 30, kEndRecord = 22;
// The end record's comment is at most 65535 bytes long, so its signature has to lie within this
// distance of the end.
constexpr std::size_t kEndSearch = 65535;
// Used both as the least output room the writer reserves per deflate call and as the most input
// the reader hands inflate at once.
constexpr std::size_t kInputPiece = 16384;

// Appends least-significant byte first, as every ZIP field is stored; x is cut to its low 16 bits.
void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Overwrites four bytes already in a buffer; used to patch CRC and sizes after the data is known.
void set32(uint8_t* p, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(x >> (8 * i));
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// ZIP flag bits 1–2 record the deflate speed option: levels 8 and 9 give 2, level 2 gives 4, level
// 1 gives 6, and every other level gives 0.
uint16_t flagsForLevel(int level)
{
    if (level == 8 || level == 9)
        return 2;
    if (level == 2)
        return 4;
    if (level == 1)
        return 6;
    return 0;
}

} // namespace

// Folds zlib results and this archive's own errors into small cause numbers; any value not listed,
// Z_OK included, becomes 1.
int CZipException::causeOf(int error)
{
    switch (error) {
    case Z_STREAM_END:
        return 2;
    case Z_NEED_DICT:
        return 3;
    case Z_ERRNO:
        return 4;
    case Z_STREAM_ERROR:
        return 5;
    case Z_DATA_ERROR:
        return 6;
    case Z_MEM_ERROR:
        return 7;
    case Z_BUF_ERROR:
        return 8;
    case Z_VERSION_ERROR:
        return 9;
    case ZIP_PARAM_ERROR:
        return 10;
    case ZIP_BAD_ARCHIVE:
        return 11;
    case ZIP_BAD_CRC:
        return 12;
    default:
        return 1;
    }
}

CZipException::CZipException(int error, std::string path)
    : std::runtime_error("picture archive error " + std::to_string(causeOf(error)) + (path.empty() ? "" : " in " + path)),
      cause_(causeOf(error)), path_(std::move(path))
{
}

uint32_t toDosDateTime(std::time_t when)
{
    std::tm t{};
    localtime_r(&when, &t);
    // A DOS year is a 7-bit offset from 1980, so years outside 1980–2107 are pinned to the nearest
    // end.
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    // Seconds are kept in two-second steps: 14:30:21 gives 14*2048 + 30*32 + 10 = 29642.
    const uint32_t time = uint32_t(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
    const uint32_t date = uint32_t((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
    return date << 16 | time;
}

std::time_t fromDosDateTime(uint32_t dos)
{
    std::tm t{};
    const uint32_t date = dos >> 16, time = dos & 0xFFFF;
    t.tm_year = int(date >> 9) + 80;
    t.tm_mon = int((date >> 5) & 15) - 1;
    t.tm_mday = int(date & 31);
    t.tm_hour = int(time >> 11);
    t.tm_min = int((time >> 5) & 63);
    t.tm_sec = int(time & 31) * 2;
    // -1 lets mktime decide whether daylight saving applies.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// ---- writer

PictureArchiveWriter::~PictureArchiveWriter()
{
    // zs_ holds deflate state only between openEntry and closeEntry.
    if (entryOpen_)
        deflateEnd(&zs_);
}

void PictureArchiveWriter::fail(int error) { throw CZipException(error, {}); }

void PictureArchiveWriter::openEntry(const std::string& nameIn, uint32_t dosTime, uint32_t attributes, int level, int method)
{
    // Only DEFLATE with a non-zero level is accepted. A second openEntry first finishes the entry
    // before it.
    if (method != Z_DEFLATED || level == 0)
        fail(ZIP_PARAM_ERROR);
    if (entryOpen_)
        closeEntry();
    // An empty name becomes "-", and the name is cut to what the 16-bit length field can record.
    const std::string name = nameIn.empty() ? "-" : nameIn.substr(0, 0xFFFF);
    const uint16_t flags = flagsForLevel(level);
    // Remembered so closeEntry can patch this entry's headers after further bytes have been
    // appended.
    localAt_ = out_.size();
    centralAt_ = central_.size();
    put32(central_, kCentralSignature);
    put16(central_, 0);
    put16(central_, 20);
    put16(central_, flags);
    put16(central_, Z_DEFLATED);
    put32(central_, dosTime);
    // CRC, compressed size and uncompressed size, zero until closeEntry patches them at offsets
    // 16, 20 and 24.
    put32(central_, 0);
    put32(central_, 0);
    put32(central_, 0);
    put16(central_, uint32_t(name.size()));
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put32(central_, attributes);
    // The local header's offset from the archive start, which the reader adds to the prepended
    // byte count.
    put32(central_, uint32_t(localAt_));
    central_.insert(central_.end(), name.begin(), name.end());

    put32(out_, kLocalSignature);
    put16(out_, 20);
    put16(out_, flags);
    put16(out_, Z_DEFLATED);
    put32(out_, dosTime);
    // Same three fields as in the central record; patched at offsets 14, 18 and 22.
    put32(out_, 0);
    put32(out_, 0);
    put32(out_, 0);
    put16(out_, uint32_t(name.size()));
    put16(out_, 0);
    out_.insert(out_.end(), name.begin(), name.end());
    dataAt_ = out_.size();

    zs_ = {};
    // A negative window size makes zlib write raw DEFLATE with no zlib header or trailer, as ZIP
    // entries hold it.
    const int r = deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK)
        fail(r);
    entryOpen_ = true;
    crc_ = crc32(0, nullptr, 0);
    uncompressed_ = 0;
}

void PictureArchiveWriter::deflateInto(int flush)
{
    for (;;) {
        const std::size_t at = out_.size();
        // Room is at least kInputPiece, or deflateBound for the pending input if larger, and out_
        // shrinks back to what deflate wrote.
        const std::size_t room = std::max<std::size_t>(kInputPiece, deflateBound(&zs_, zs_.avail_in));
        out_.resize(at + room);
        zs_.next_out = out_.data() + at;
        zs_.avail_out = uInt(room);
        const int r = deflate(&zs_, flush);
        out_.resize(at + room - zs_.avail_out);
        if (r == Z_STREAM_END)
            return;
        if (r != Z_OK && r != Z_BUF_ERROR)
            fail(r);
        // Without flushing, the call returns once all input is taken. When finishing, it loops
        // until deflate reports the stream's end, carrying on whenever deflate filled all the room
        // given.
        if (zs_.avail_in == 0 && (flush == Z_NO_FLUSH || zs_.avail_out != 0))
            return;
    }
}

void PictureArchiveWriter::writeEntry(const void* data, std::size_t length)
{
    if (!entryOpen_)
        fail(ZIP_PARAM_ERROR);
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // avail_in is a 32-bit uInt, so the input goes in pieces of at most 1 GiB.
        const uInt piece = uInt(std::min<std::size_t>(length, 1u << 30));
        crc_ = crc32(crc_, p, piece);
        zs_.next_in = const_cast<Bytef*>(p);
        zs_.avail_in = piece;
        // deflateInto returns only when the piece is fully consumed, so the caller's buffer is not
        // referenced after this call.
        deflateInto(Z_NO_FLUSH);
        uncompressed_ += piece;
        p += piece;
        length -= piece;
    }
}

void PictureArchiveWriter::closeEntry()
{
    if (!entryOpen_)
        return;
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    deflateInto(Z_FINISH);
    deflateEnd(&zs_);
    entryOpen_ = false;
    // Compressed and uncompressed sizes are written into 32-bit fields.
    const uint32_t compressed = uint32_t(out_.size() - dataAt_);
    uint8_t* c = central_.data() + centralAt_;
    set32(c + 16, crc_);
    set32(c + 20, compressed);
    set32(c + 24, uint32_t(uncompressed_));
    uint8_t* l = out_.data() + localAt_;
    set32(l + 14, crc_);
    set32(l + 18, compressed);
    set32(l + 22, uint32_t(uncompressed_));
    ++entries_;
}

std::vector<uint8_t> PictureArchiveWriter::close()
{
    closeEntry();
    // The central directory starts right after the last entry's data; its offset goes into the end
    // record.
    const uint32_t centralOffset = uint32_t(out_.size());
    out_.insert(out_.end(), central_.begin(), central_.end());
    put32(out_, kEndSignature);
    // Disk numbers are zero, and the entry count on this disk equals the total, as the reader
    // requires.
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, uint32_t(entries_));
    put16(out_, uint32_t(entries_));
    put32(out_, uint32_t(central_.size()));
    put32(out_, centralOffset);
    put16(out_, 0);
    // Reset so the writer's counters start again from nothing.
    central_.clear();
    entries_ = 0;
    return std::move(out_);
}

// ---- reader

PictureArchiveReader::PictureArchiveReader(std::span<const uint8_t> archive, std::string path)
    : bytes_(archive), path_(std::move(path))
{
    const std::size_t size = bytes_.size();
    if (size < 4)
        fail(ZIP_BAD_ARCHIVE);
    std::size_t end = SIZE_MAX;
    // Scans backwards, starting four bytes from the end, for the end record's signature bytes, and
    // stops at the first one found.
    const std::size_t lowest = size > kEndSearch ? size - kEndSearch : 0;
    for (std::size_t p = size - 4 + 1; p-- > lowest;) {
        if (bytes_[p] == 'P' && bytes_[p + 1] == 'K' && bytes_[p + 2] == 5 && bytes_[p + 3] == 6) {
            end = p;
            break;
        }
    }
    if (end == SIZE_MAX || size - end < kEndRecord)
        fail(ZIP_BAD_ARCHIVE);
    const uint8_t* e = bytes_.data() + end;
    const uint16_t disk = le16(e + 4), centralDisk = le16(e + 6), onDisk = le16(e + 8), total = le16(e + 10);
    const uint32_t centralSize = le32(e + 12), centralOffset = le32(e + 16);
    // Multi-disk archives, disagreeing counts and a central directory reaching past the end record
    // are refused.
    if (disk != 0 || centralDisk != 0 || onDisk != total || uint64_t(centralOffset) + centralSize > end)
        fail(ZIP_BAD_ARCHIVE);
    // Bytes before the archive start: with end at 106, a central directory of size 50 at offset 40
    // gives 16.
    prepended_ = end - centralOffset - centralSize;
    // An archive with no entries is accepted, but entryInfo and openEntry then throw.
    if (total == 0)
        return;
    const std::size_t at = prepended_ + centralOffset;
    BoundedReader r(bytes_.subspan(at, end - at));
    if (r.u32() != kCentralSignature)
        fail(ZIP_BAD_ARCHIVE);
    // Skips the two version fields; the later skip(4) passes the start disk and internal
    // attributes.
    r.skip(4);
    info_.flags = uint16_t(r.u8() | r.u8() << 8);
    info_.method = uint16_t(r.u8() | r.u8() << 8);
    info_.dosTime = r.u32();
    info_.crc = r.u32();
    info_.compressedSize = r.u32();
    info_.uncompressedSize = r.u32();
    const uint16_t nameLength = uint16_t(r.u8() | r.u8() << 8);
    const uint16_t extraLength = uint16_t(r.u8() | r.u8() << 8);
    const uint16_t commentLength = uint16_t(r.u8() | r.u8() << 8);
    r.skip(4);
    info_.externalAttributes = r.u32();
    info_.localOffset = r.u32();
    const auto name = r.view(nameLength);
    r.skip(size_t(extraLength) + commentLength);
    // The reader's state is checked once, after all fields have been read.
    if (!r.ok())
        fail(ZIP_BAD_ARCHIVE);
    info_.name.assign(name.begin(), name.end());
    info_.modified = fromDosDateTime(info_.dosTime);
    hasEntry_ = true;
}

PictureArchiveReader::~PictureArchiveReader()
{
    if (inflating_)
        inflateEnd(&zs_);
}

void PictureArchiveReader::fail(int error) const { throw CZipException(error, path_); }

const ArchiveEntryInfo& PictureArchiveReader::entryInfo() const
{
    if (!hasEntry_)
        fail(ZIP_PARAM_ERROR);
    return info_;
}

void PictureArchiveReader::openEntry()
{
    if (!hasEntry_)
        fail(ZIP_PARAM_ERROR);
    if (open_)
        closeEntry();
    // The recorded offset is relative to the archive start, so the prepended bytes are added back.
    const uint64_t local = uint64_t(prepended_) + info_.localOffset;
    if (local > bytes_.size())
        fail(ZIP_BAD_ARCHIVE);
    BoundedReader r(bytes_.subspan(std::size_t(local)));
    const uint32_t signature = r.u32();
    r.skip(2);
    r.skip(2);
    const uint16_t method = uint16_t(r.u8() | r.u8() << 8);
    r.skip(4);
    const uint32_t crc = r.u32(), compressed = r.u32(), uncompressed = r.u32();
    const uint16_t nameLength = uint16_t(r.u8() | r.u8() << 8);
    const uint16_t extraLength = uint16_t(r.u8() | r.u8() << 8);
    // With flag bit 3 set, the local header's CRC and sizes may be zero, so they are compared only
    // when it is clear.
    const bool sizesLater = info_.flags & 8;
    if (!r.ok() || signature != kLocalSignature || method != info_.method || (method != 0 && method != Z_DEFLATED) ||
        nameLength != info_.name.size() ||
        (!sizesLater && (crc != info_.crc || compressed != info_.compressedSize || uncompressed != info_.uncompressedSize)))
        fail(ZIP_BAD_ARCHIVE);
    // Data follows the 30-byte local header and its name and extra fields; the local extra length
    // can differ from the central one.
    dataAt_ = std::size_t(local) + kLocalHead + nameLength + extraLength;
    if (dataAt_ > bytes_.size())
        fail(ZIP_BAD_ARCHIVE);
    // The data never reaches past the file, and never unpacks past the cap.
    if (info_.uncompressedSize > kMaxUnpackedBytes)
        fail(ZIP_BAD_ARCHIVE);
    // Input is limited to the bytes actually present, whatever size the central record claims.
    inputLeft_ = std::min<std::size_t>(info_.compressedSize, bytes_.size() - dataAt_);
    outputLeft_ = info_.uncompressedSize;
    crc_ = crc32(0, nullptr, 0);
    if (method == Z_DEFLATED) {
        zs_ = {};
        const int rc = inflateInit2(&zs_, -MAX_WBITS);
        if (rc != Z_OK)
            fail(rc);
        inflating_ = true;
    }
    open_ = true;
}

std::size_t PictureArchiveReader::readEntry(void* buffer, std::size_t length)
{
    if (!open_)
        fail(ZIP_PARAM_ERROR);
    // Limiting each read to the remaining claimed size keeps output from ever passing that size,
    // and so the cap.
    length = std::size_t(std::min<uint64_t>(length, outputLeft_));
    if (length == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t produced = 0;
    if (!inflating_) {
        produced = std::min(length, inputLeft_);
        // A stored entry that runs out of input while output is still owed is damaged.
        if (produced == 0)
            fail(ZIP_BAD_ARCHIVE);
        std::memcpy(out, bytes_.data() + dataAt_, produced);
        dataAt_ += produced;
        inputLeft_ -= produced;
    } else {
        zs_.next_out = out;
        zs_.avail_out = uInt(std::min<std::size_t>(length, 1u << 30));
        while (zs_.avail_out > 0) {
            // Inflate gets at most kInputPiece of input at a time, taken straight from the archive
            // span.
            if (zs_.avail_in == 0 && inputLeft_ > 0) {
                const std::size_t piece = std::min(inputLeft_, kInputPiece);
                zs_.next_in = const_cast<Bytef*>(bytes_.data() + dataAt_);
                zs_.avail_in = uInt(piece);
                dataAt_ += piece;
                inputLeft_ -= piece;
            }
            const uInt before = zs_.avail_out;
            const int r = inflate(&zs_, Z_SYNC_FLUSH);
            if (r == Z_STREAM_END)
                break;
            // No progress possible and no input left means the data is truncated.
            if (r == Z_BUF_ERROR && zs_.avail_in == 0 && inputLeft_ == 0)
                fail(ZIP_BAD_ARCHIVE); // the data ends before the entry does
            if (r != Z_OK && r != Z_NEED_DICT && r != Z_BUF_ERROR)
                fail(r);
            // Preset dictionaries are refused, as is any pass that produced nothing with no input
            // left to give.
            if (r == Z_NEED_DICT || (zs_.avail_out == before && zs_.avail_in == 0 && inputLeft_ == 0))
                fail(ZIP_BAD_ARCHIVE);
        }
        produced = std::size_t(zs_.next_out - out);
        // So a return of 0 happens only once outputLeft_ is zero, which is how callers detect the
        // end.
        if (produced == 0)
            fail(ZIP_BAD_ARCHIVE);
    }
    crc_ = crc32(crc_, out, uInt(produced));
    outputLeft_ -= produced;
    return produced;
}

void PictureArchiveReader::closeEntry()
{
    if (!open_)
        return;
    // The CRC is checked only if the whole entry was read; an early close skips the check.
    const bool whole = outputLeft_ == 0;
    if (inflating_) {
        inflateEnd(&zs_);
        inflating_ = false;
    }
    open_ = false;
    // inflate state is already released before this throws, so the destructor does not release it
    // again.
    if (whole && crc_ != info_.crc)
        fail(ZIP_BAD_CRC);
}

std::vector<uint8_t> packNtz(const std::string& name, std::span<const uint8_t> data, uint32_t dosTime, uint32_t attributes)
{
    PictureArchiveWriter writer;
    writer.openEntry(name, dosTime, attributes, 9);
    // Feeds the writer in 10000-byte pieces. Empty data writes no piece but still produces a
    // finished, empty entry.
    constexpr std::size_t kPiece = 10000;
    for (std::size_t at = 0; at < data.size(); at += kPiece)
        writer.writeEntry(data.data() + at, std::min(kPiece, data.size() - at));
    return writer.close();
}

std::vector<uint8_t> unpackNtz(std::span<const uint8_t> archive, const std::string& path, ArchiveEntryInfo* info)
{
    PictureArchiveReader reader(archive, path);
    reader.openEntry();
    // Grown as the data comes, so a claimed size alone allocates nothing.
    const std::size_t claimed = reader.entryInfo().uncompressedSize;
    std::vector<uint8_t> data;
    std::size_t at = 0;
    while (at < claimed) {
        // Doubles from 64 KiB up to the claim: a claim of 200000 reads into 65536, 131072, then
        // 200000 bytes.
        data.resize(std::min(claimed, std::max(2 * at, std::size_t(65536))));
        const std::size_t n = reader.readEntry(data.data() + at, data.size() - at);
        if (n == 0)
            break;
        at += n;
    }
    // Trims any unused tail in case reading stopped short of the claim.
    data.resize(at);
    reader.closeEntry();
    if (info)
        *info = reader.entryInfo();
    return data;
}

namespace {

bool writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::time_t modifiedTime(const std::string& path)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    // If the time cannot be read, the current time is used instead.
    if (ec)
        return std::time(nullptr);
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

} // namespace

int CompressToNtz(const std::string& source, std::string& archivePath)
{
    // Set before anything can throw, so the caller learns the intended path even on failure.
    archivePath = source + ".ntz";
    const auto data = readWholeFile(source);
    if (!data)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), source);
    const std::string name = std::filesystem::path(source).filename().string();
    // A regular file carries the Windows archive attribute.
    const auto archive = packNtz(name, *data, toDosDateTime(modifiedTime(source)), 0x20);
    if (!writeFile(archivePath, archive))
        throw std::system_error(std::make_error_code(std::errc::io_error), archivePath);
    return 1;
}

int ExtractNtz(const std::string& archivePath, bool deleteArchive)
{
    static constexpr std::string_view kExt = ".ntz";
    // Needs ".ntz" with at least one character before it, so the output name is never empty.
    if (archivePath.size() <= kExt.size() || archivePath.compare(archivePath.size() - kExt.size(), kExt.size(), kExt) != 0)
        throw CZipException(ZIP_PARAM_ERROR, archivePath);
    const auto bytes = readWholeFile(archivePath);
    if (!bytes)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), archivePath);
    ArchiveEntryInfo info;
    const auto data = unpackNtz(*bytes, archivePath, &info);
    const std::string output = archivePath.substr(0, archivePath.size() - kExt.size());
    if (!writeFile(output, data))
        throw std::system_error(std::make_error_code(std::errc::io_error), output);
    std::error_code ec;
    // Errors in setting the time are ignored; the extracted data is kept regardless.
    std::filesystem::last_write_time(
        output, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(info.modified)), ec);
    // The archive is removed only after its data was written, and a failed removal is ignored.
    if (deleteArchive)
        std::filesystem::remove(archivePath, ec);
    return 1;
}

} // namespace kvo::wboard
