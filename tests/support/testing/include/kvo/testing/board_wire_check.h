#pragma once
// The board's messages as the protocol's table gives them, read apart from the whiteboard's own
// code: the head, what an object message carries by kind, the typed operations' lengths, and the
// check of one received message against that table (boardWireViolations). A scenario's test peer
// builds and reads its messages with these, so that a fault the whiteboard's codec shares with
// its own tests still shows.
#include "kvo/bounded_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo::test::board {

constexpr int kHeadSize = 20;
constexpr int kMagic = 99;
constexpr int kBundleType = 44;
constexpr int kRecordSize = 1052;
constexpr int kPages = 5;
constexpr int kPageObjects = 512;
constexpr int kTitleChars = 63;
// Every length is the operation's count N plus these bytes.
constexpr int kLengthExtra = 18;
// A single message is at most this many bytes, head included; the peer kernel takes one byte more.
constexpr std::size_t kSingleLimit = 4095;
constexpr std::size_t kKernelLimit = 4096;
// Counts of ids at or above this are never sent (receivers ignore the message).
constexpr int kCountLimit = 1024;

enum Kind : int {
    kPen = 2,
    kHighlighter = 3,
    kLine = 4,
    kText = 5,
    kRectangle = 6,
    kFilledRectangle = 7,
    kEllipse = 8,
    kFilledEllipse = 9,
    kPicture = 10,
};

enum Type : int {
    kAddObject = 0,
    kMove = 1,
    kDelete = 2,
    kRotate = 3,
    kRecolour = 4,
    kReorder = 6,
    kClearPage = 8,
    kDeletePage = 9,
    kAppendPage = 10,
    kInsertPage = 11,
    kSelectPage = 12,
    kPageTitle = 13,
    kZoom = 14,
    kGridLines = 15,
    kResize = 16,
    kPageInfoRequest = 17,
};

// Record fields (offsets into the 1052-byte object record).
namespace field {
constexpr int kind = 0, id = 4, left = 8, top = 10, right = 12, bottom = 14;
constexpr int width = 16, colour = 20, points = 24, x1 = 24, y1 = 26, x2 = 28, y2 = 30;
constexpr int textColour = 76, textOrigin = 84, pictureOrigin = 16, pictureName = 20;
constexpr int pictureNameField = 260;
} // namespace field

struct Head {
    int32_t magic = 0, type = 0, page = 0, length = 0, extra = 0;
};

inline std::optional<Head> readHead(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    Head h;
    h.magic = in.i32();
    h.type = in.i32();
    h.page = in.i32();
    h.length = in.i32();
    h.extra = in.i32();
    return in.ok() ? std::optional<Head>(h) : std::nullopt;
}

inline void writeHead(BoundedWriter& out, const Head& h)
{
    out.i32(h.magic);
    out.i32(h.type);
    out.i32(h.page);
    out.i32(h.length);
    out.i32(h.extra);
}

// Little-endian fields of a record or payload; bytes past the end read as zero, as a receiver's
// zero-filled buffer gives them.
inline int32_t i16At(std::span<const uint8_t> b, std::size_t at)
{
    return at + 2 <= b.size() ? int16_t(uint16_t(b[at] | b[at + 1] << 8)) : 0;
}
inline uint32_t u32At(std::span<const uint8_t> b, std::size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}
inline void putI16(std::span<uint8_t> b, std::size_t at, int v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(unsigned(v) >> 8);
}
inline void putU32(std::span<uint8_t> b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

// The zero-terminated name of a picture record, within the bytes given.
inline std::size_t pictureNameLength(std::span<const uint8_t> record)
{
    if (record.size() <= std::size_t(field::pictureName))
        return 0;
    const std::size_t room = std::min<std::size_t>(record.size() - field::pictureName, field::pictureNameField);
    const void* end = std::memchr(record.data() + field::pictureName, 0, room);
    return end ? std::size_t(static_cast<const uint8_t*>(end) - (record.data() + field::pictureName)) : room;
}

// N of an object message for the record (its leading bytes suffice), by kind; -1 for a kind that
// is never sent.
inline int objectCount(std::span<const uint8_t> record, bool inBundle)
{
    if (record.empty())
        return -1;
    switch (record[0]) {
    case kPen:
    case kHighlighter:
        return 8 + 4 * i16At(record, field::points);
    case kText:
        return 328;
    case kPicture:
        return int(pictureNameLength(record)) + (inBundle ? 8 : 4);
    case kLine:
    case kRectangle:
    case kFilledRectangle:
    case kEllipse:
    case kFilledEllipse:
        return 16;
    default:
        return -1;
    }
}

// An object message {99, 0, page, N + 18, position} with the record's first N + 18 bytes; empty
// for a record that is not sent.
inline std::vector<uint8_t> objectMessage(std::span<const uint8_t> record, int page, int position, bool inBundle = false)
{
    const int n = objectCount(record, inBundle);
    if (n < 0 || std::size_t(n + kLengthExtra) > record.size())
        return {};
    std::vector<uint8_t> message(std::size_t(kHeadSize + n + kLengthExtra));
    BoundedWriter out(message.data(), message.size());
    writeHead(out, {kMagic, kAddObject, page, n + kLengthExtra, inBundle ? 0 : position});
    out.bytes(record.data(), std::size_t(n + kLengthExtra));
    if (!out.ok() || message.size() > kSingleLimit)
        return {};
    return message;
}

// N of a typed operation for its payload; -1 for a type that is not a typed operation, a payload
// too short to say, or a count that is never sent.
inline int operationCount(int type, std::span<const uint8_t> payload)
{
    auto counted = [&](std::size_t head, int count, int each) {
        return payload.size() < head || count < 0 || count >= kCountLimit ? -1 : int(head) - 2 + each * count;
    };
    switch (type) {
    case kMove:
        return counted(8, i16At(payload, 4), 4);
    case kDelete:
        return counted(4, int32_t(u32At(payload, 0)), 4);
    case kRotate:
        return counted(12, i16At(payload, 8), 4);
    case kRecolour:
        return counted(4, int32_t(u32At(payload, 0)), 8);
    case kReorder:
        return 8;
    case kClearPage:
    case kDeletePage:
    case kAppendPage:
    case kInsertPage:
    case kSelectPage:
    case kPageInfoRequest:
        return 0;
    case kPageTitle: {
        const void* end = std::memchr(payload.data(), 0, payload.size());
        return end ? int(static_cast<const uint8_t*>(end) - payload.data()) : int(payload.size());
    }
    case kZoom:
    case kGridLines:
        return 2;
    case kResize:
        return 12;
    default:
        return -1;
    }
}

// The payload's real size for a count N: counted operations carry two bytes more than N.
inline int payloadSize(int type, int n) { return type >= kMove && type <= kRecolour ? n + 2 : n; }

// A typed operation {99, type, page, N + 18, 0}: the payload, zeros up to N + 18.
inline std::vector<uint8_t> operationMessage(int type, int page, std::span<const uint8_t> payload = {})
{
    const int n = operationCount(type, payload);
    if (n < 0 || std::size_t(payloadSize(type, n)) > payload.size())
        return {};
    std::vector<uint8_t> message(std::size_t(kHeadSize + n + kLengthExtra), 0);
    BoundedWriter out(message.data(), message.size());
    writeHead(out, {kMagic, type, page, n + kLengthExtra, 0});
    out.bytes(payload.data(), std::size_t(payloadSize(type, n)));
    return out.ok() && message.size() <= kSingleLimit ? message : std::vector<uint8_t>{};
}

// What is wrong with an object message's head and record against the table (bundle column when
// inBundle), each as a short text; head says where.
inline void checkObjectMessage(const Head& h, std::span<const uint8_t> record, bool inBundle, const std::string& where,
                               std::vector<std::string>& found)
{
    if (record.empty()) {
        found.push_back(where + "object message without a record");
        return;
    }
    const int kind = record[0];
    const int n = objectCount(record, inBundle);
    if (n < 0) {
        found.push_back(where + "kind " + std::to_string(kind) + " is not sent");
        return;
    }
    if ((kind == kPen || kind == kHighlighter) && (record.size() < 26 || i16At(record, field::points) < 0))
        found.push_back(where + "stroke without a point count");
    if (kind == kPicture && pictureNameLength(record) + field::pictureName >= record.size())
        found.push_back(where + "picture name not ended within the record");
    if (h.length != n + kLengthExtra)
        found.push_back(where + "length " + std::to_string(h.length) + " for kind " + std::to_string(kind) +
                        ", the table gives " + std::to_string(n + kLengthExtra));
    if (inBundle && h.extra != 0)
        found.push_back(where + "extra " + std::to_string(h.extra) + " in a bundle's object message");
    if (!inBundle && (h.extra < -1 || h.extra >= kPageObjects))
        found.push_back(where + "position " + std::to_string(h.extra) + " is no place on a page");
}

// The violations of the protocol's message table in one received board message (empty when it
// keeps to it): its type, magic, length, extra, page, size, and for a bundle each message it
// holds.
inline std::vector<std::string> boardWireViolations(std::span<const uint8_t> message)
{
    std::vector<std::string> found;
    const std::optional<Head> head = readHead(message);
    if (!head) {
        found.push_back("shorter than a head (" + std::to_string(message.size()) + " bytes)");
        return found;
    }
    const Head& h = *head;
    if (h.type == kBundleType) {
        if (message.size() > kKernelLimit)
            found.push_back("bundle of " + std::to_string(message.size()) + " bytes, above " +
                            std::to_string(kKernelLimit));
        if (std::size_t(h.magic) != message.size() - kHeadSize || h.magic < 0)
            found.push_back("bundle head's byte count " + std::to_string(h.magic) + " for " +
                            std::to_string(message.size() - kHeadSize) + " bytes that follow");
        if (h.page != 0 || h.length != 0 || h.extra != 0)
            found.push_back("bundle head {" + std::to_string(h.page) + ", " + std::to_string(h.length) + ", " +
                            std::to_string(h.extra) + "} where {page 0, length 0, extra 0}");
        std::size_t at = kHeadSize;
        for (int index = 0; at < message.size(); ++index) {
            const std::string where = "bundle message " + std::to_string(index) + ": ";
            const std::optional<Head> inner = readHead(message.subspan(at));
            if (!inner) {
                found.push_back(where + "the bundle ends inside its head");
                break;
            }
            if (inner->length < 0 || std::size_t(inner->length) > message.size() - at - kHeadSize) {
                found.push_back(where + "length " + std::to_string(inner->length) + " runs past the bundle");
                break;
            }
            if (inner->magic != kMagic)
                found.push_back(where + "magic " + std::to_string(inner->magic));
            if (inner->type != kAddObject)
                found.push_back(where + "type " + std::to_string(inner->type) + " in a bundle, which holds object messages");
            else
                checkObjectMessage(*inner, message.subspan(at + kHeadSize, std::size_t(inner->length)), true, where, found);
            if (inner->page < 0 || inner->page >= kPages)
                found.push_back(where + "page " + std::to_string(inner->page));
            at += kHeadSize + std::size_t(inner->length);
        }
        return found;
    }
    const bool known = (h.type >= kAddObject && h.type <= kRotate) || h.type == kRecolour || h.type == kReorder ||
                       (h.type >= kClearPage && h.type <= kPageInfoRequest);
    if (!known)
        found.push_back("type " + std::to_string(h.type) + " is no board message");
    if (h.magic != kMagic)
        found.push_back("magic " + std::to_string(h.magic));
    if (message.size() > kSingleLimit)
        found.push_back("single message of " + std::to_string(message.size()) + " bytes, above " +
                        std::to_string(kSingleLimit));
    if (h.length < 0 || std::size_t(h.length) != message.size() - kHeadSize)
        found.push_back("length " + std::to_string(h.length) + " for " + std::to_string(message.size() - kHeadSize) +
                        " bytes that follow the head");
    if (h.type != kAddObject && h.extra != 0)
        found.push_back("extra " + std::to_string(h.extra) + " in type " + std::to_string(h.type));
    if (h.page < 0 || h.page >= kPages)
        found.push_back("page " + std::to_string(h.page) + " outside the board's pages");
    if (!known)
        return found;
    const std::span<const uint8_t> body = message.subspan(kHeadSize);
    if (h.type == kAddObject) {
        checkObjectMessage(h, body, false, "", found);
        return found;
    }
    const std::string name = "type " + std::to_string(h.type) + ": ";
    if (h.type == kMove || h.type == kDelete || h.type == kRotate || h.type == kRecolour) {
        const int count = h.type == kMove ? i16At(body, 4) : h.type == kRotate ? i16At(body, 8) : int32_t(u32At(body, 0));
        if (count < 0 || count >= kCountLimit) {
            found.push_back(name + "count " + std::to_string(count));
            return found;
        }
    }
    const int n = operationCount(h.type, body);
    if (n < 0) {
        found.push_back(name + "payload too short for its count");
        return found;
    }
    if (h.length != n + kLengthExtra)
        found.push_back(name + "length " + std::to_string(h.length) + ", the table gives " +
                        std::to_string(n + kLengthExtra));
    if (h.type == kPageTitle && n > kTitleChars)
        found.push_back(name + "title of " + std::to_string(n) + " characters");
    if (h.type == kZoom && (i16At(body, 0) < 0 || i16At(body, 0) > 2))
        found.push_back(name + "zoom step " + std::to_string(i16At(body, 0)));
    if (h.type == kGridLines && i16At(body, 0) != 0 && i16At(body, 0) != 1)
        found.push_back(name + "grid flag " + std::to_string(i16At(body, 0)));
    // What follows the payload is zeros up to the length.
    for (std::size_t i = std::size_t(std::max(payloadSize(h.type, n), 0)); i < body.size(); ++i)
        if (body[i] != 0) {
            found.push_back(name + "byte " + std::to_string(i) + " after the payload is not zero");
            break;
        }
    return found;
}

} // namespace kvo::test::board
