#pragma once
// Reading a drawing object record that came from outside: an object message of a board peer, a
// drawing packet of the web escort's controller, or an object entry of a board file. Every
// record that reaches a store from outside passes here, so they are all checked alike; each
// source says only where its own rules differ. Owner: whoever reads; no state.
#include "kvo/drawing/board_object.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kvo::drawing {

// Why a record was not taken.
enum class RecordFault {
    None,
    Length,      // fewer or more bytes than the source allows
    Kind,        // a kind the store does not keep
    StrokePoints, // a stroke's count is negative or passes the points that came with it
    PictureName, // a picture names its file as anything but a picture name of this system
};

// What a source allows. The defaults are a board peer's object message.
struct ObjectRecordRules {
    int recordSize = BOARD_OBJECT_SIZE;
    // The bytes a record may come with; those past the record size are not kept.
    int leastLength = 1;
    int mostLength = BOARD_OBJECT_SIZE - 1;
    // The kinds kept; a board file keeps every kind as it was written.
    int firstKind = KIND_PEN;
    int lastKind = KIND_PICTURE;
    // A stroke whose count does not fit what came is kept with its count held to the points
    // that did come, and the room past them zeroed, instead of being dropped.
    bool holdStrokeCount = false;
};

struct ObjectRecord {
    // The record, zero-filled past what came; null when it was not taken.
    std::unique_ptr<BoardObject> object;
    // The kind byte that came (0 for an empty record), taken or not.
    int kind = 0;
    RecordFault fault = RecordFault::None;
    // A stroke's count was held (holdStrokeCount).
    bool countHeld = false;
};

ObjectRecord readObjectRecord(std::span<const uint8_t> bytes, const ObjectRecordRules& rules = {});

} // namespace kvo::drawing
