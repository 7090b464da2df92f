/*
 * Turns a file into a gzip file and back through zlib. Each side reads in 64 KiB chunks, checks
 * the cancel flag before each chunk, and stops at the first failure. A failure at close counts
 * only when nothing failed before it. Any result other than Done removes the partly written
 * target.
 */
#include "transfer/gzip_pack.h"

#include "transfer/block_file.h"

#include <zlib.h>

#include <vector>

namespace kvo::peer {

namespace {

constexpr unsigned CHUNK = 64 * 1024;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

PackResult PackFile(const std::string& source, const std::string& target, const std::atomic<bool>* cancel)
{
    BlockFile in;
    if (!in.OpenUserFile(source))
        return PackResult::SourceUnreadable;
    BlockFile out;
    if (!out.CreateNew(target))
        return PackResult::TargetNotCreated;
    // release() hands the open descriptor to zlib, so from here gzclose_w closes it and out no
    // longer does.
    gzFile gz = gzdopen(out.release(), "wb");
    if (!gz) {
        RemoveFile(target);
        return PackResult::WriteFailed;
    }
    std::vector<char> buffer(CHUNK);
    PackResult result = PackResult::Done;
    for (;;) {
        if (cancelled(cancel)) {
            result = PackResult::Cancelled;
            break;
        }
        // Read gives the byte count, 0 at end of file and a negative value on error; the first two
        // end the loop as Done or SourceUnreadable.
        const long n = in.Read(buffer.data(), buffer.size());
        if (n < 0) {
            result = PackResult::SourceUnreadable;
            break;
        }
        if (n == 0)
            break;
        // gzwrite returns how many input bytes it took, so any count short of n is taken as a
        // failed write.
        if (gzwrite(gz, buffer.data(), unsigned(n)) != int(n)) {
            result = PackResult::WriteFailed;
            break;
        }
    }
    // Closing writes the last compressed data and the gzip trailer, so a failure here means the
    // target is incomplete; an earlier result is kept in preference.
    if (gzclose_w(gz) != Z_OK && result == PackResult::Done)
        result = PackResult::WriteFailed;
    if (result != PackResult::Done)
        RemoveFile(target);
    return result;
}

PackResult UnpackFile(const std::string& source, const std::string& target, uint64_t cap, const std::atomic<bool>* cancel)
{
    BlockFile in;
    if (!in.OpenForReading(source))
        return PackResult::SourceUnreadable;
    // As in packing, the descriptor now belongs to zlib, and each later exit closes it with
    // gzclose_r.
    gzFile gz = gzdopen(in.release(), "rb");
    if (!gz)
        return PackResult::SourceUnreadable;
    // zlib would copy a file that is no gzip stream through unchanged.
    if (gzdirect(gz)) {
        gzclose_r(gz);
        return PackResult::Damaged;
    }
    BlockFile out;
    if (!out.CreateNew(target)) {
        gzclose_r(gz);
        return PackResult::TargetNotCreated;
    }
    std::vector<char> buffer(CHUNK);
    PackResult result = PackResult::Done;
    uint64_t total = 0;
    for (;;) {
        if (cancelled(cancel)) {
            result = PackResult::Cancelled;
            break;
        }
        const int n = gzread(gz, buffer.data(), CHUNK);
        if (n < 0) {
            result = PackResult::Damaged;
            break;
        }
        if (n == 0)
            break;
        total += uint64_t(n);
        // The cap counts unpacked bytes and is checked before the chunk is written. For example,
        // with cap 100 the first full chunk brings total to 65536, so nothing of it reaches the
        // target.
        if (total > cap) {
            result = PackResult::TooLarge;
            break;
        }
        if (!out.Write(buffer.data(), std::size_t(n))) {
            result = PackResult::WriteFailed;
            break;
        }
    }
    // A stream cut short shows only here ("unexpected end of file").
    if (gzclose_r(gz) != Z_OK && result == PackResult::Done)
        result = PackResult::Damaged;
    // Unlike packing, out still owns the target here, so it closes and removes the file itself.
    if (result != PackResult::Done)
        out.CloseAndRemove();
    return result;
}

} // namespace kvo::peer
