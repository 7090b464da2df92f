// The first image of a GIF file, with our own LZW decoder. Extensions are skipped unread
// (no transparency, no animation). Damaged code streams still give a picture: codes beyond
// the table are decoded as the previous string plus its first byte, and pixels beyond the
// picture are dropped.
#include "byte_order.h"
#include "picture_readers.h"
#include "progress.h"
#include "trace_log.h"

#include <cstring>

namespace vistrelle {
namespace {

constexpr int kMaxCodes = 4096;

// Data sub-blocks as one stream of bits, least significant first.
class SubBlockBits {
public:
    SubBlockBits(const uint8_t* data, std::size_t size, std::size_t pos) : data_(data), size_(size), pos_(pos) {}

    // The next code of `width` bits, or -1 when the data ends.
    int read(int width)
    {
        while (count_ < width) {
            int byte = nextByte();
            if (byte < 0)
                return -1;
            buffer_ |= uint32_t(byte) << count_;
            count_ += 8;
        }
        int code = int(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        count_ -= width;
        return code;
    }

private:
    int nextByte()
    {
        if (left_ == 0) {
            if (ended_ || pos_ >= size_ || data_[pos_] == 0) {
                ended_ = true;
                return -1;
            }
            left_ = data_[pos_++];
        }
        if (pos_ >= size_) {
            ended_ = true;
            return -1;
        }
        --left_;
        return data_[pos_++];
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_;
    std::size_t left_ = 0;
    uint32_t buffer_ = 0;
    int count_ = 0;
    bool ended_ = false;
};

// Rows of the picture in file order: straight, or the four interlace passes.
class RowSequencer {
public:
    RowSequencer(int height, bool interlaced) : height_(height), interlaced_(interlaced) { row_ = 0; }
    // The row now being filled, or -1 when no rows remain.
    int row() const { return row_; }
    void advance()
    {
        static const int start[] = {0, 4, 2, 1};
        static const int step[] = {8, 8, 4, 2};
        if (!interlaced_) {
            row_ = row_ + 1 < height_ ? row_ + 1 : -1;
            return;
        }
        row_ += step[pass_];
        while (row_ >= height_) {
            if (++pass_ >= 4) {
                row_ = -1;
                return;
            }
            row_ = start[pass_];
        }
    }

private:
    int height_;
    bool interlaced_;
    int pass_ = 0;
    int row_;
};

} // namespace

int decodeGif(const uint8_t* data, std::size_t size, CDib& out)
{
    out = CDib();
    if (size < 13)
        return kPictureReadError;
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (std::memcmp(data, "GIF", 3) != 0 || !digit(data[3]) || !digit(data[4]) || data[5] < 'A' || data[5] > 'z')
        return kPictureBadFormat;

    std::size_t pos = 13;
    std::size_t tablePos = 0, tableEntries = 0;
    if (data[10] & 0x80) {
        tablePos = pos;
        tableEntries = std::size_t(2) << (data[10] & 7);
        pos += tableEntries * 3;
    }

    // Forward to the first image descriptor.
    for (;;) {
        if (pos >= size)
            return kPictureUnsupported;
        uint8_t b = data[pos++];
        if (b == ',')
            break;
        if (b != '!')
            continue;
        ++pos; // label
        while (pos < size && data[pos] != 0)
            pos += std::size_t(data[pos]) + 1;
        ++pos;
    }
    if (size - pos < 9)
        return kPictureReadError;
    int width = getLe16(data + pos + 4);
    int height = getLe16(data + pos + 6);
    uint8_t flags = data[pos + 8];
    pos += 9;
    bool interlaced = flags & 0x40;
    if (interlaced)
        TraceLog("GifRead: reading interlaced image");
    if (flags & 0x80) {
        tablePos = pos;
        tableEntries = std::size_t(2) << (flags & 7);
        pos += tableEntries * 3;
    }
    if (width == 0 || height == 0)
        return kPictureUnsupported;

    Rgb colors[256] = {};
    if (tableEntries) {
        if (tablePos > size || size - tablePos < tableEntries * 3)
            return kPictureReadError;
        for (std::size_t i = 0; i < tableEntries; ++i)
            colors[i] = Rgb{data[tablePos + i * 3], data[tablePos + i * 3 + 1], data[tablePos + i * 3 + 2]};
    }
    int made = CreateDib(width, height, 8, int(tableEntries), colors, out);
    if (made != kPictureOk)
        return made;

    if (pos >= size)
        return out = CDib(), kPictureReadError;
    int codeSize = data[pos++];
    if (codeSize < 2 || codeSize > 9)
        return out = CDib(), kPictureUnsupported;

    const int clear = 1 << codeSize;
    const int end = clear + 1;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<uint8_t> suffix(kMaxCodes), first(kMaxCodes), stack(kMaxCodes + 1);
    for (int i = 0; i < clear && i < kMaxCodes; ++i) {
        suffix[i] = uint8_t(i);
        first[i] = uint8_t(i);
    }
    int width_ = codeSize + 1;
    int next = clear + 2;
    int previous = -1;

    RowSequencer rows(height, interlaced);
    int column = 0, rowsDone = 0;
    std::vector<uint8_t> rowBuffer(std::size_t(width), 0);
    auto flushRow = [&] {
        if (rows.row() >= 0)
            std::memcpy(out.rowFromTop(rows.row()), rowBuffer.data(), std::size_t(width));
        rows.advance();
        column = 0;
        std::fill(rowBuffer.begin(), rowBuffer.end(), 0);
        if (++rowsDone % 4 == 0)
            progressPosition(uint64_t(rowsDone));
    };
    auto emit = [&](uint8_t pixel) {
        if (rows.row() < 0)
            return;
        rowBuffer[std::size_t(column)] = pixel;
        if (++column == width)
            flushRow();
    };

    progressBegin(uint64_t(height), "", kProgressRead);
    SubBlockBits bits(data, size, pos);
    for (;;) {
        int code = bits.read(width_);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            width_ = codeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            // After a clear the code is a pixel of its own.
            if (code >= next)
                code = 0;
            emit(suffix[std::size_t(code)]);
            previous = code;
            continue;
        }
        // Every table entry's prefix is a smaller code, so the walk below always ends.
        int sp = 0;
        int current = code;
        if (code >= next) {
            // The string not yet in the table: the previous one plus its own first byte.
            stack[std::size_t(sp++)] = first[std::size_t(previous)];
            current = previous;
        }
        while (current >= clear) {
            stack[std::size_t(sp++)] = suffix[std::size_t(current)];
            current = prefix[std::size_t(current)];
        }
        stack[std::size_t(sp++)] = suffix[std::size_t(current)];
        while (sp > 0)
            emit(stack[std::size_t(--sp)]);
        bool known = code < next;
        if (next < kMaxCodes) {
            prefix[std::size_t(next)] = uint16_t(previous);
            suffix[std::size_t(next)] = known ? first[std::size_t(code)] : first[std::size_t(previous)];
            first[std::size_t(next)] = first[std::size_t(previous)];
            ++next;
            if (next == (1 << width_) && width_ < 12)
                ++width_;
        }
        // A code beyond the table now names the entry just made (the table cannot be full
        // then: with 12-bit codes every code of a full table is known).
        previous = known ? code : next - 1;
    }
    if (column > 0)
        flushRow();
    progressEnd();
    return kPictureOk;
}

} // namespace vistrelle

int GifRead(const std::string& path, vistrelle::CDib& out)
{
    using namespace vistrelle;
    out = CDib();
    std::vector<uint8_t> bytes;
    int result = readPictureFile(path, bytes);
    if (result != kPictureOk)
        return result;
    return decodeGif(bytes.data(), bytes.size(), out);
}
