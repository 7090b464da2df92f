#pragma once
// The drawing object record. Its leading bytes travel to the peers and into board files, so
// fields are read and written at fixed little-endian offsets of a byte record rather than
// through a C++ struct. The web escort keeps the same layout in longer records.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvo::drawing {

inline constexpr int MAX_BOARD_PAGES = 5;
inline constexpr int MAX_PAGE_OBJECTS = 512;
inline constexpr int BOARD_OBJECT_SIZE = 1052;
// The points a board stroke's record has room for.
inline constexpr int BOARD_STROKE_POINTS = 256;
inline constexpr int kToolCount = 10;
inline constexpr int kTitleField = 64; // bytes, terminating zero included
inline constexpr int kPictureNameField = 260;
inline constexpr int kTextField = 256;

enum BoardObjectKind : uint8_t {
    KIND_PEN = 2,
    KIND_HIGHLIGHTER = 3,
    KIND_LINE = 4,
    KIND_TEXT = 5,
    KIND_RECTANGLE = 6,
    KIND_FILLED_RECTANGLE = 7,
    KIND_ELLIPSE = 8,
    KIND_FILLED_ELLIPSE = 9,
    KIND_PICTURE = 10,
};

// Field offsets.
namespace off {
inline constexpr int kind = 0, id = 4, left = 8, top = 10, right = 12, bottom = 14;
inline constexpr int width = 16, colour = 20;
inline constexpr int pointCount = 24, points = 26;
inline constexpr int x1 = 24, y1 = 26, x2 = 28, y2 = 30;
inline constexpr int font = 16, textColour = 76, pointSize = 80, lineCount = 82, textX = 84, textY = 86, text = 88;
inline constexpr int pictureX = 16, pictureY = 18, pictureName = 20;
} // namespace off

inline int16_t getI16(const uint8_t* p, int at) { return int16_t(uint16_t(p[at] | p[at + 1] << 8)); }
inline void setI16(uint8_t* p, int at, int v)
{
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(unsigned(v) >> 8);
}
inline uint32_t getU32(const uint8_t* p, int at)
{
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
inline void setU32(uint8_t* p, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = uint8_t(v >> (8 * i));
}
inline int32_t getI32(const uint8_t* p, int at) { return int32_t(getU32(p, at)); }

// One record owned by a page, the deleted list, undo or the clipboard. Always the store's
// record size, zero-filled beyond what was written.
class BoardObject {
public:
    explicit BoardObject(int size = BOARD_OBJECT_SIZE) : bytes_(size_t(size), 0) {}
    BoardObject(const void* data, int length, int size = BOARD_OBJECT_SIZE) : bytes_(size_t(size), 0)
    {
        if (length > size)
            length = size;
        if (data && length > 0)
            std::memcpy(bytes_.data(), data, size_t(length));
    }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    int size() const { return int(bytes_.size()); }

    int kind() const { return bytes_[off::kind]; }
    void setKind(int k) { bytes_[off::kind] = uint8_t(k); }
    uint32_t id() const { return getU32(data(), off::id); }
    void setId(uint32_t v) { setU32(data(), off::id, v); }
    int16_t i16(int at) const { return getI16(data(), at); }
    void setI16At(int at, int v) { setI16(data(), at, v); }
    uint32_t u32(int at) const { return getU32(data(), at); }
    void setU32At(int at, uint32_t v) { setU32(data(), at, v); }
    void setBox(int l, int t, int r, int b)
    {
        setI16At(off::left, l);
        setI16At(off::top, t);
        setI16At(off::right, r);
        setI16At(off::bottom, b);
    }

    // The stored count, bounded to what the record holds, so a record from a file or a peer can
    // never make a walk over its points leave the record.
    int pointCount() const
    {
        const int n = i16(off::pointCount);
        const int cap = (size() - off::points) / 4;
        return n < 0 ? 0 : (n > cap ? cap : n);
    }
    int pointX(int i) const { return i16(off::points + 4 * i); }
    int pointY(int i) const { return i16(off::points + 4 * i + 2); }

    // The zero-terminated string at a field, bounded by the field.
    std::string textAt(int at, int field) const
    {
        const char* s = reinterpret_cast<const char*>(data() + at);
        return std::string(s, strnlen(s, size_t(field)));
    }
    void setTextAt(int at, int field, const std::string& text)
    {
        std::memset(data() + at, 0, size_t(field));
        std::memcpy(data() + at, text.data(), text.size() < size_t(field) ? text.size() : size_t(field - 1));
    }
    std::string pictureName() const { return textAt(off::pictureName, kPictureNameField); }
    void setPictureName(const std::string& name) { setTextAt(off::pictureName, kPictureNameField, name); }

    // Marks an object this member drew or changed on his own board. It lives beside the record,
    // never in it: no message, file or copy made from record bytes carries it, so nobody else's
    // object can pass for his by taking one of his ids. 0 for everyone else's.
    uint64_t ownKey() const { return ownKey_; }
    void setOwnKey(uint64_t key) { ownKey_ = key; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t ownKey_ = 0;
};

// A picture file name as this system makes it: digits and ".bmp". Names from peers and files
// are used as paths only in this form.
bool isOwnPictureName(const std::string& name);

} // namespace kvo::drawing
