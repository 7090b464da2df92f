#pragma once
// Bounded reader and writer for wire records and file headers, the one every codec uses (peer
// packets and records, directory server frames, bitmap files). Integers are little-endian
// unless the name says otherwise. Once a read or write would pass the end the stream's
// error flag stays set: a parser reads every field and checks ok() once at the end. A failed
// read yields zeros; a failed write never touches memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kvo {

namespace detail {
// The position and the sticky error flag that the reader and the writer share.
class BoundedCursor {
public:
    bool ok() const { return ok_; }

protected:
    explicit BoundedCursor(std::size_t size) : size_(size) {}
    // Whether n more bytes fit; the first miss fails the stream for good.
    bool fits(std::size_t n)
    {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};
} // namespace detail

class BoundedReader : public detail::BoundedCursor {
public:
    BoundedReader(const void* data, std::size_t size)
        : BoundedCursor(data ? size : 0), data_(static_cast<const uint8_t*>(data))
    {
    }
    explicit BoundedReader(std::span<const uint8_t> bytes) : BoundedReader(bytes.data(), bytes.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }

    uint8_t u8()
    {
        uint8_t b = 0;
        take(&b, 1);
        return b;
    }
    uint16_t u16()
    {
        uint8_t b[2];
        if (!take(b, 2))
            return 0;
        return uint16_t(b[0] | b[1] << 8);
    }
    uint16_t u16BigEndian()
    {
        uint8_t b[2];
        if (!take(b, 2))
            return 0;
        return uint16_t(b[0] << 8 | b[1]);
    }
    uint32_t u32()
    {
        uint8_t b[4];
        if (!take(b, 4))
            return 0;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint32_t u32BigEndian()
    {
        uint8_t b[4];
        if (!take(b, 4))
            return 0;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }
    // Copies n bytes out; on failure out is zeroed and nothing past the end is read.
    bool bytes(void* out, std::size_t n)
    {
        if (!take(out, n)) {
            if (n)
                std::memset(out, 0, n);
            return false;
        }
        return true;
    }
    // A view of the next n bytes without copying; empty on failure.
    std::span<const uint8_t> view(std::size_t n)
    {
        if (!fits(n))
            return {};
        std::span<const uint8_t> v(data_ + pos_, n);
        pos_ += n;
        return v;
    }
    std::span<const uint8_t> rest() { return view(remaining()); }
    void skip(std::size_t n) { view(n); }

private:
    bool take(void* out, std::size_t n)
    {
        if (!fits(n))
            return false;
        if (n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    const uint8_t* data_;
};

class BoundedWriter : public detail::BoundedCursor {
public:
    BoundedWriter(void* data, std::size_t size) : BoundedCursor(data ? size : 0), data_(static_cast<uint8_t*>(data)) {}
    explicit BoundedWriter(std::span<uint8_t> bytes) : BoundedWriter(bytes.data(), bytes.size()) {}

    // Bytes written so far.
    std::size_t size() const { return pos_; }

    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(b, 2);
    }
    void u16BigEndian(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        put(b, 2);
    }
    void u32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u32BigEndian(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        put(b, 4);
    }
    void bytes(const void* src, std::size_t n) { put(src, n); }
    void text(std::string_view s) { put(s.data(), s.size()); }
    void zeros(std::size_t n)
    {
        if (fits(n)) {
            if (n)
                std::memset(data_ + pos_, 0, n);
            pos_ += n;
        }
    }

private:
    void put(const void* src, std::size_t n)
    {
        if (fits(n)) {
            if (n)
                std::memcpy(data_ + pos_, src, n);
            pos_ += n;
        }
    }

    uint8_t* data_;
};

} // namespace kvo
