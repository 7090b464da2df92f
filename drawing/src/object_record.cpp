#include "kvo/drawing/object_record.h"

#include "kvo/bounded_stream.h"

#include <algorithm>
#include <cstring>

namespace kvo::drawing {

namespace {

ObjectRecord refused(int kind, RecordFault fault)
{
    ObjectRecord result;
    result.kind = kind;
    result.fault = fault;
    return result;
}

bool isStroke(int kind) { return kind == KIND_PEN || kind == KIND_HIGHLIGHTER; }

} // namespace

ObjectRecord readObjectRecord(std::span<const uint8_t> bytes, const ObjectRecordRules& rules)
{
    const std::size_t length = bytes.size();
    BoundedReader head(bytes);
    const int kind = head.u8();
    if (length < std::size_t(std::max(rules.leastLength, 0)) || length > std::size_t(std::max(rules.mostLength, 0)))
        return refused(kind, RecordFault::Length);
    if (kind < rules.firstKind || kind > rules.lastKind)
        return refused(kind, RecordFault::Kind);

    auto object = std::make_unique<BoardObject>(rules.recordSize);
    // A longer record keeps its leading bytes.
    const std::size_t kept = std::min(length, std::size_t(object->size()));
    BoundedReader(bytes).bytes(object->data(), kept);

    ObjectRecord result;
    result.kind = kind;
    if (isStroke(kind)) {
        // The points that came whole with the record; a record too short for even the count's
        // first point has none, and a count of 0 then claims the room it lacks as well.
        const int claimed = object->i16(off::pointCount);
        const bool roomForPoints = kept >= std::size_t(off::points);
        const int carried = roomForPoints ? int(kept - off::points) / 4 : 0;
        if (!roomForPoints || claimed < 0 || claimed > carried) {
            if (!rules.holdStrokeCount)
                return refused(kind, RecordFault::StrokePoints);
            const int held = std::clamp(claimed, 0, carried);
            object->setI16At(off::pointCount, held);
            // Whatever lay past the held points is no stroke's: a record written back from
            // here carries none of it.
            const int end = off::points + 4 * held;
            if (end < object->size())
                std::memset(object->data() + end, 0, std::size_t(object->size() - end));
            result.countHeld = true;
        }
    } else if (kind == KIND_PICTURE && !isOwnPictureName(object->pictureName())) {
        // Its name would become a path in the picture folder.
        return refused(kind, RecordFault::PictureName);
    }
    result.object = std::move(object);
    return result;
}

} // namespace kvo::drawing
