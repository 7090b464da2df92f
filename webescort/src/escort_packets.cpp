/*
 * Encodes and decodes the web escort's two peer messages at fixed byte offsets. Navigation packets
 * carry a kind byte, a recipient byte, a user id and whole 600-byte (frame, address) records.
 * Drawing packets carry a 28-byte head of seven little-endian 32-bit fields, then a payload. The
 * length helpers work out a record's or command block's payload size from counts stored inside it,
 * and buildDrawPacket sizes its buffer from the head's length field. Text fields are cut to fit
 * and always terminated on writing; on reading they stop at the field's size even without a
 * terminator.
 */
#include "escort_packets.h"

#include <algorithm>
#include <cstring>

namespace kvo::wescort {

namespace {

// Copies at most size - 1 bytes and zero-fills the rest, so the field always ends in a terminator:
// a 120-byte frame name in the 100-byte field keeps its first 99 bytes. size must be at least 1,
// since size - 1 is taken unsigned.
void copyField(char* field, size_t size, std::string_view text)
{
    const size_t n = std::min(text.size(), size - 1);
    if (n > 0)
        std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

std::string_view fieldText(const char* field, size_t size)
{
    // strnlen stops at the first zero or at size, so a field filled to the brim without a
    // terminator still yields a view bounded by the field.
    return std::string_view(field, strnlen(field, size));
}

// Little-endian reads with the byte at `at` lowest; the 16-bit value is taken as signed, so bytes
// 0xFF 0xFF read as -1.
int16_t readI16(const uint8_t* p, int at) { return int16_t(uint16_t(p[at] | p[at + 1] << 8)); }
int32_t readI32(const uint8_t* p, int at)
{
    return int32_t(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24);
}
// Stores the low byte first, matching readI32, so a value written and read at the same offset
// comes back unchanged.
void writeI32(uint8_t* p, int at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

} // namespace

WebUrlRecord WebUrlRecord::make(std::string_view frameName, std::string_view url)
{
    WebUrlRecord r;
    copyField(r.frameName, sizeof r.frameName, frameName);
    copyField(r.url, sizeof r.url, url);
    return r;
}

std::string_view WebUrlRecord::frame() const { return fieldText(frameName, sizeof frameName); }
std::string_view WebUrlRecord::address() const { return fieldText(url, sizeof url); }

// Compares texts only up to their terminators, so bytes after a terminator never make two records
// differ.
bool WebUrlRecord::operator==(const WebUrlRecord& other) const
{
    return frame() == other.frame() && address() == other.address();
}

std::vector<uint8_t> buildNavigationPacket(const UrlList& list, bool toOne, std::string_view userId)
{
    // Records past kMaxUrlRecordsPerPacket are dropped, not carried in a second packet: a list of
    // 9 sends its first 6.
    const size_t n = std::min(list.size(), size_t(kMaxUrlRecordsPerPacket));
    std::vector<uint8_t> packet(kNavigationHead + kUrlRecordSize * n, 0);
    packet[0] = kNavigationKind;
    // Bytes 2 onward of the zeroed head hold the recipient's id for a one-user packet; a longer id
    // is cut to KVO_USER_ID_SIZE and a shorter one stays zero-padded.
    packet[1] = toOne ? kToOneUser : kToEverybody;
    if (toOne && !userId.empty())
        std::memcpy(packet.data() + 2, userId.data(), std::min(userId.size(), size_t(KVO_USER_ID_SIZE)));
    for (size_t i = 0; i < n; ++i)
        std::memcpy(packet.data() + kNavigationHead + kUrlRecordSize * i, &list[i], kUrlRecordSize);
    return packet;
}

bool parseNavigationPacket(const uint8_t* data, unsigned length, NavigationPacket& out)
{
    out = NavigationPacket{};
    if (!data || length < 1 || data[0] != kNavigationKind)
        return false;
    // Only a recipient byte equal to kToOneUser makes the packet personal; any other value, or a
    // one-byte packet, reads as for everybody.
    if (length >= 2 && data[1] == kToOneUser) {
        out.toOne = true;
        // The id is read from no more bytes than the packet holds after byte 2, so a short packet
        // is never read past its length.
        const size_t have = length > 2 ? std::min<size_t>(length - 2, KVO_USER_ID_SIZE) : 0;
        out.userId.assign(fieldText(reinterpret_cast<const char*>(data + 2), have));
    }
    // Records start after the 66-byte head; only whole ones count.
    const size_t n = length > unsigned(kNavigationHead) ? (length - kNavigationHead) / kUrlRecordSize : 0;
    out.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto* at = reinterpret_cast<const char*>(data + kNavigationHead + kUrlRecordSize * i);
        // Each field passes through fieldText and then make, so a field received without a
        // terminator is cut to its size minus one and terminated.
        out.records.push_back(WebUrlRecord::make(fieldText(at, kFrameNameField),
                                                 fieldText(at + kFrameNameField, kUrlField)));
    }
    return true;
}

bool readDrawHead(const uint8_t* data, unsigned length, DrawHead& head)
{
    head = DrawHead{};
    // A buffer shorter than the 28-byte head is refused, and head stays zeroed.
    if (!data || length < unsigned(kDrawHead))
        return false;
    head.magic = readI32(data, 0);
    head.command = readI32(data, 4);
    head.page = readI32(data, 8);
    head.length = readI32(data, 12);
    head.extra = readI32(data, 16);
    head.scrollX = readI32(data, 20);
    head.scrollY = readI32(data, 24);
    return true;
}

int objectPayloadLength(const uint8_t* record)
{
    // The kind byte decides the size; kinds 2 and 3 carry a 16-bit count at byte 24, so a count of
    // 10 gives 4 x 10 + 8 = 48 bytes.
    switch (record[0]) {
    case 0:
    case 1:
        return 0;
    case 2:
    case 3:
        return 4 * readI16(record, 24) + 8;
    case 5:
        return 328;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
        return 16;
    default:
        return -1;
    }
}

int commandPayloadLength(int command, const uint8_t* block, int textLength)
{
    // Command 0, command 7 and anything outside 1..20 give -1.
    if (command == DRAW_REFUSED || command < DRAW_MOVE || command > DRAW_UNUSED_20)
        return -1;
    // Commands 1 to 6 and 13 need a block; without one they give -1 before any read.
    if (!block && ((command >= DRAW_MOVE && command <= DRAW_REORDER) || command == DRAW_PAGE_TITLE))
        return -1;
    switch (command) {
    case DRAW_MOVE:
        // Each command keeps its count at its own offset: a move whose block holds 3 at offset 4
        // sends 4 x 3 + 6 = 18 bytes.
        return 4 * readI16(block, 4) + 6;
    case DRAW_DELETE:
        return 4 * readI16(block, 0) + 2;
    case DRAW_ROTATE:
        return 4 * readI16(block, 8) + 10;
    case DRAW_RECOLOUR:
        return 8 * readI16(block, 0) + 2;
    case DRAW_UNUSED_5:
        return 4 * readI16(block, 66) + 68;
    case DRAW_REORDER:
        return 8;
    case DRAW_PAGE_TITLE:
        return textLength;
    case DRAW_ZOOM:
    case DRAW_GRID:
        return 2;
    case DRAW_RESIZE_SHAPE:
        return 12;
    case DRAW_UNUSED_20:
        return 6;
    // Commands 8 to 12 and 17 to 19 send no payload.
    default:
        return 0;
    }
}

std::vector<uint8_t> buildDrawPacket(const DrawHead& head, const uint8_t* source, int sourceSize)
{
    // L is the whole payload length from the head; L + 38 must stay below kDrawPacketLimit, so L
    // is at most 8192 - 38 - 1 = 8153.
    const int L = head.length;
    if (L <= 0 || L + kDrawHead + kDrawTail >= kDrawPacketLimit)
        return {};
    std::vector<uint8_t> packet(size_t(L + kDrawHead + kDrawTail), 0);
    writeI32(packet.data(), 0, head.magic);
    writeI32(packet.data(), 4, head.command);
    writeI32(packet.data(), 8, head.page);
    writeI32(packet.data(), 12, L);
    writeI32(packet.data(), 16, head.extra);
    writeI32(packet.data(), 20, head.scrollX);
    writeI32(packet.data(), 24, head.scrollY);
    // Only min(L, sourceSize) bytes are copied, so a short source leaves the rest of the payload
    // and the ten tail bytes zero.
    if (source && sourceSize > 0)
        std::memcpy(packet.data() + kDrawHead, source, size_t(std::min(L, sourceSize)));
    return packet;
}

} // namespace kvo::wescort
