// Drawing object records from peers and files: what each source keeps, drops or holds.
#include "kvo/drawing/object_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kvo::drawing;

namespace {

// A record of the given kind and length whose every byte past the head is 0x5A, as stray bytes
// would be.
std::vector<uint8_t> record(int kind, std::size_t length, int count = 0)
{
    // Every byte starts as 0x5A; the kind goes in byte 0 when there is one.
    std::vector<uint8_t> r(length, 0x5A);
    if (length > 0)
        r[0] = uint8_t(kind);
    // The count is written only when the record reaches 26 bytes, the length before the first
    // point in these cases; shorter records keep 0x5A there.
    if (length >= 26)
        setI16(r.data(), off::pointCount, count);
    return r;
}

std::vector<uint8_t> picture(const std::string& name)
{
    // Zeros run to the end of the name field, so a name shorter than the field is followed by
    // zeros.
    std::vector<uint8_t> r(off::pictureName + kPictureNameField, 0);
    r[0] = KIND_PICTURE;
    std::memcpy(r.data() + off::pictureName, name.data(), name.size());
    return r;
}

// The three sources: a board peer's object message, a drawing packet of the web escort's
// controller, an object entry of a board file.
const ObjectRecordRules kBoardMessage{};
// Overlay records are 8220 bytes, packets at most 8219, and kinds end at the filled ellipse, so a
// picture is refused by kind.
const ObjectRecordRules kOverlayPacket{.recordSize = 8220, .mostLength = 8219, .lastKind = KIND_FILLED_ELLIPSE};
// Board file entries may be empty or up to 4095 bytes, any kind byte is taken, and a stroke's
// count is held to what fits rather than the entry being dropped.
const ObjectRecordRules kBoardFile{.leastLength = 0, .mostLength = 4095, .firstKind = 0, .lastKind = 255,
                                   .holdStrokeCount = true};

TEST(ObjectRecord, MalformedRecordsAreDroppedOrHeldBySource)
{
    // Lengths worked through: a board message of 1052 bytes is refused and one of 1051 is kept. A
    // 10-point stroke needs 26 + 40 = 66 bytes and 65 came. The 4095-byte file stroke claiming 300
    // is held to 256 points, and the 77-byte one to the 12 whole points it carries.
    constexpr int kDropped = -1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const ObjectRecordRules& rules;
        RecordFault fault;
        int count; // the stroke count taken; kDropped when nothing is taken; ignored for other kinds
    } cases[] = {
        {"empty message", {}, kBoardMessage, RecordFault::Length, kDropped},
        {"message as long as the record", record(KIND_LINE, 1052), kBoardMessage, RecordFault::Length, kDropped},
        {"message of kind 0", record(0, 40), kBoardMessage, RecordFault::Kind, kDropped},
        {"message of kind 11", record(11, 40), kBoardMessage, RecordFault::Kind, kDropped},
        {"stroke claiming a point it lacks", record(KIND_PEN, 26 + 4 * 9 + 3, 10), kBoardMessage,
         RecordFault::StrokePoints, kDropped},
        {"stroke with a negative count", record(KIND_HIGHLIGHTER, 100, -1), kBoardMessage, RecordFault::StrokePoints,
         kDropped},
        {"stroke cut before its points", record(KIND_PEN, 20), kBoardMessage, RecordFault::StrokePoints, kDropped},
        {"whole stroke", record(KIND_PEN, 26 + 4 * 10, 10), kBoardMessage, RecordFault::None, 10},
        {"full stroke", record(KIND_PEN, 1051, 256), kBoardMessage, RecordFault::None, 256},
        {"picture named as a path", picture("../../.bashrc"), kBoardMessage, RecordFault::PictureName, kDropped},
        {"picture of its own name", picture("12345.bmp"), kBoardMessage, RecordFault::None, 0},

        {"picture on the overlay", picture("12345.bmp"), kOverlayPacket, RecordFault::Kind, kDropped},
        {"overlay stroke claiming more than came", record(KIND_PEN, 26 + 4 * 1000, 1001), kOverlayPacket,
         RecordFault::StrokePoints, kDropped},
        {"overlay stroke past a board record", record(KIND_PEN, 26 + 4 * 1000, 1000), kOverlayPacket,
         RecordFault::None, 1000},
        {"overlay packet as long as its record", record(KIND_LINE, 8220), kOverlayPacket, RecordFault::Length,
         kDropped},

        {"file entry of no bytes", {}, kBoardFile, RecordFault::None, 0},
        {"file entry of an unknown kind", record(0x77, 44), kBoardFile, RecordFault::None, 0},
        {"file entry past the record", record(KIND_LINE, 4095), kBoardFile, RecordFault::None, 0},
        {"file entry past the longest", record(KIND_LINE, 4096), kBoardFile, RecordFault::Length, kDropped},
        {"file stroke claiming 300", record(KIND_PEN, 4095, 300), kBoardFile, RecordFault::None, 256},
        {"file stroke claiming more than came", record(KIND_PEN, 26 + 4 * 12 + 3, 300), kBoardFile,
         RecordFault::None, 12},
        {"file stroke with a negative count", record(KIND_PEN, 1052, -200), kBoardFile, RecordFault::None, 0},
        {"file picture named as a path", picture("/etc/passwd"), kBoardFile, RecordFault::PictureName, kDropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ObjectRecord read = readObjectRecord(c.bytes, c.rules);
        EXPECT_EQ(read.fault, c.fault);
        // The kind byte is reported even for a dropped record, and as 0 for an empty one.
        EXPECT_EQ(read.kind, c.bytes.empty() ? 0 : c.bytes[0]);
        if (c.count == kDropped) {
            EXPECT_EQ(read.object, nullptr);
            continue;
        }
        ASSERT_NE(read.object, nullptr);
        const BoardObject& o = *read.object;
        EXPECT_EQ(o.size(), c.rules.recordSize);
        // What came is kept as it came, up to the record's end; the rest is zero.
        const std::size_t kept = std::min(c.bytes.size(), std::size_t(o.size()));
        const int kind = c.bytes.empty() ? 0 : c.bytes[0];
        // A record that is not a stroke must match what came byte for byte, and every byte after
        // that must be 0.
        if (kind != KIND_PEN && kind != KIND_HIGHLIGHTER) {
            if (kept > 0) {
                EXPECT_EQ(std::memcmp(o.data(), c.bytes.data(), kept), 0);
            }
            for (int i = int(kept); i < o.size(); ++i)
                ASSERT_EQ(o.data()[i], 0) << i;
            continue;
        }
        // A stroke's count field holds the count taken, and its points match the ones received.
        EXPECT_EQ(o.i16(off::pointCount), c.count);
        const int end = off::points + 4 * c.count;
        EXPECT_EQ(std::memcmp(o.data() + off::points, c.bytes.data() + off::points, std::size_t(end - off::points)), 0);
        // A held count leaves nothing of what it no longer covers.
        if (read.countHeld) {
            for (int i = end; i < o.size(); ++i)
                ASSERT_EQ(o.data()[i], 0) << i;
        }
    }
}

} // namespace
