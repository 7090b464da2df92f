/*
 * Helpers shared by the whiteboard tests. RecordingLink is a BoardLink that logs every outgoing
 * message instead of sending it, and ManualClock gives a time that only the test moves. The make*
 * builders fill board objects field by field, and message() builds a raw peer message. boardBytes
 * flattens a whole DrawingStore so two boards can be compared at once. RecordingLink keeps two
 * logs: sent holds only what went to the selection of peers, while wire holds every message in
 * order with its addressee, so a test can replay to any one slot exactly what reached it.
 */
#pragma once
// Records and links shared by the whiteboard's tests.
#include "board_messages.h"
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kvo::wboard::test {

struct RecordingLink : BoardLink {
    // What went to the board's selection.
    std::vector<std::vector<uint8_t>> sent;
    // Every message in order with its addressee: kEveryPeer for the selection (less the slots
    // whose bits leftOut sets), else the slot.
    struct Put {
        int slot;
        std::vector<uint8_t> bytes;
        // Bit n set means slot n does not get this broadcast; 0 leaves no slot out. Sends to a
        // single slot never set it.
        unsigned leftOut = 0;
        // Worked example: a Put to kEveryPeer with leftOut 0x40 reaches slot 0 but not slot 6,
        // because bit 6 is set; a Put to slot 3 reaches only slot 3.
        bool reaches(int member) const
        {
            return slot == member || (slot == kEveryPeer && !(leftOut & (1u << member)));
        }
    };
    std::vector<Put> wire;
    // A broadcast goes into both logs: into sent, and into wire with kEveryPeer and no slot left
    // out. It always reports success with 1.
    int putBoardData(const void* data, int length) override
    {
        auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        wire.push_back({kEveryPeer, sent.back()});
        return 1;
    }
    // A message to one slot is logged in wire only, so sent stays the list of what went to the
    // peers as a group.
    int putBoardDataTo(int slot, const void* data, int length) override
    {
        auto* p = static_cast<const uint8_t*>(data);
        wire.push_back({slot, std::vector<uint8_t>(p, p + length)});
        return 1;
    }
    // Logged in sent like a broadcast, and in wire together with its mask, so reaches can tell
    // which slots got it.
    int putBoardDataExcept(unsigned leftOut, const void* data, int length) override
    {
        auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        wire.push_back({kEveryPeer, sent.back(), leftOut});
        return 1;
    }
    // Reads the 32-bit field at byte 4 of the i-th entry in sent. That is the second head field,
    // the type, in the layout message() builds below.
    int typeOf(size_t i) const { return getI32(sent[i].data(), 4); }
};

struct ManualClock : Clock {
    // Starts at 1000 and changes only when a test sets t.
    uint32_t t = 1000;
    uint32_t now() const override { return t; }
};

inline BoardObject makeShape(int kind, uint32_t id, int x1, int y1, int x2, int y2, uint32_t colour = 0)
{
    BoardObject o;
    o.setKind(kind);
    o.setId(id);
    // The box is normalised so that left and top are the smaller values, while the end points keep
    // the order given. A line from (30,40) to (1,2) gets the box 1,2,30,40.
    o.setBox(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    o.setU32At(off::width, 2);
    o.setU32At(off::colour, colour);
    o.setI16At(off::x1, x1);
    o.setI16At(off::y1, y1);
    o.setI16At(off::x2, x2);
    o.setI16At(off::y2, y2);
    return o;
}

inline BoardObject makePen(uint32_t id, int points, int x0 = 0)
{
    BoardObject o;
    o.setKind(KIND_PEN);
    o.setId(id);
    // Each point takes four bytes at off::points: x, then y, both 16-bit. Point i is (x0 + i, i),
    // one step along a diagonal.
    o.setI16At(off::pointCount, points);
    for (int i = 0; i < points; ++i) {
        o.setI16At(off::points + 4 * i, x0 + i);
        o.setI16At(off::points + 4 * i + 2, i);
    }
    // The box spans that diagonal. For 3 points from x0 = 10 it is 10,0,12,2. The max with 0 keeps
    // zero points from giving a negative size.
    o.setBox(x0, 0, x0 + std::max(points - 1, 0), std::max(points - 1, 0));
    return o;
}

inline BoardObject makeText(uint32_t id, const std::string& text)
{
    BoardObject o;
    o.setKind(KIND_TEXT);
    o.setId(id);
    o.setBox(0, 0, 50, 20);
    o.setTextAt(off::text, kTextField, text);
    return o;
}

inline BoardObject makePicture(uint32_t id, const std::string& name, int x = 0, int y = 0, int w = 40, int h = 20)
{
    BoardObject o;
    o.setKind(KIND_PICTURE);
    o.setId(id);
    o.setBox(x, y, x + w, y + h);
    o.setI16At(off::pictureX, x);
    o.setI16At(off::pictureY, y);
    o.setPictureName(name);
    return o;
}

// A typed message as a peer builds it: head, payload, then zeros up to the padded length.
inline std::vector<uint8_t> message(int type, int page, const std::vector<uint8_t>& payload, int length, int extra = 0)
{
    // The buffer is 20 head bytes plus the larger of length and the payload size, zero-filled, so
    // the padding past the payload reads as zeros. A 6-byte payload with length 16 gives 36 bytes.
    std::vector<uint8_t> m(size_t(20 + std::max<int>(length, int(payload.size()))), 0);
    // Five 32-bit head fields in order: a fixed first value, type, page, length and extra. extra
    // is 0 unless the caller passes one.
    const int32_t head[5] = {99, type, page, length, extra};
    for (int i = 0; i < 5; ++i)
        setU32(m.data(), 4 * i, uint32_t(head[i]));
    if (!payload.empty())
        std::memcpy(m.data() + 20, payload.data(), payload.size());
    return m;
}

inline void le16(std::vector<uint8_t>& v, int x)
{
    // Appends the low 16 bits, low byte first: 0x1234 gives 0x34, then 0x12.
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(unsigned(x) >> 8));
}
inline void le32(std::vector<uint8_t>& v, uint32_t x)
{
    // Writes the low half first, so all four bytes come out lowest first.
    le16(v, int(x & 0xFFFF));
    le16(v, int(x >> 16));
}

// Every page's title and records, to compare whole boards.
inline std::vector<uint8_t> boardBytes(const DrawingStore& store)
{
    std::vector<uint8_t> v;
    for (int p = 0; p < store.GetPageCount(); ++p) {
        const char* title = store.GetPageTitle(p);
        // Each page adds its whole fixed-width title field, then each object's raw bytes, then
        // 0xEE as a page end. The end mark makes the same objects split differently over pages
        // compare unequal.
        v.insert(v.end(), title, title + kTitleField);
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i) {
            const BoardObject* o = store.objectAt(p, i);
            v.insert(v.end(), o->data(), o->data() + o->size());
        }
        v.push_back(0xEE);
    }
    return v;
}

// The recovery files in a folder (none where the folder is missing).
inline std::vector<std::string> recoveryFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    // With an error_code, a missing folder gives an empty range instead of a throw.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().string().find(".recovered") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

} // namespace kvo::wboard::test
