#pragma once
// The two messages the web escort exchanges with its peers: the navigation list a controller
// publishes (a kind byte of 6 first) and the drawing packets of Draw Mode (everything else).
// Both are built and read here byte by byte at fixed little-endian offsets.
#include "kvo/peer_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::wescort {

inline constexpr int kFrameNameField = 100;
inline constexpr int kUrlField = 500;
inline constexpr int kUrlRecordSize = kFrameNameField + kUrlField;
inline constexpr uint8_t kNavigationKind = 6;
inline constexpr uint8_t kToOneUser = 7;
inline constexpr uint8_t kToEverybody = 8;
inline constexpr int kNavigationHead = 66;
// The peer kernel refuses a message above this many bytes without queuing it.
inline constexpr int kKernelMessageLimit = 4096;
// Records that fit one navigation packet: 66 + 6 x 600 = 3666 bytes.
inline constexpr int kMaxUrlRecordsPerPacket = (kKernelMessageLimit - kNavigationHead) / kUrlRecordSize;

inline constexpr int32_t kDrawMagic = 99;
inline constexpr int kDrawHead = 28;
// Every drawing packet carries 19 bytes past its payload, then ten zero bytes.
inline constexpr int kDrawSlack = 19;
inline constexpr int kDrawTail = 10;
inline constexpr int kDrawPacketLimit = 8192;
// The web escort keeps its drawing objects in records of this size.
inline constexpr int kEscortObjectSize = 8220;
inline constexpr int kStartPageMarkerLength = 16;
inline constexpr char kStartPageMarker[] = "Kv_InitWebEscort";
inline constexpr char kStartPageFile[] = "Kv_InitWebEscort.html";

enum DrawCommand : int32_t {
    DRAW_OBJECT = 0,
    DRAW_MOVE = 1,
    DRAW_DELETE = 2,
    DRAW_ROTATE = 3,
    DRAW_RECOLOUR = 4,
    DRAW_UNUSED_5 = 5,
    DRAW_REORDER = 6,
    DRAW_REFUSED = 7,
    DRAW_CLEAR_PAGE = 8,
    DRAW_DELETE_PAGE = 9,
    DRAW_ADD_PAGE = 10,
    DRAW_INSERT_PAGE = 11,
    DRAW_SELECT_PAGE = 12,
    DRAW_PAGE_TITLE = 13,
    DRAW_ZOOM = 14,
    DRAW_GRID = 15,
    DRAW_RESIZE_SHAPE = 16,
    DRAW_ASK_PAGE = 17,
    DRAW_ENTER_MODE = 18,
    DRAW_LEAVE_MODE = 19,
    DRAW_UNUSED_20 = 20,
};

// One page loaded into one frame; an empty frame name is the top-level document.
struct WebUrlRecord {
    char frameName[kFrameNameField] = {};
    char url[kUrlField] = {};

    // Copies that do not fit their field are cut to it, always leaving a terminator.
    static WebUrlRecord make(std::string_view frameName, std::string_view url);
    std::string_view frame() const;
    std::string_view address() const;
    bool operator==(const WebUrlRecord& other) const;
};
static_assert(sizeof(WebUrlRecord) == kUrlRecordSize);

using UrlList = std::vector<WebUrlRecord>;

// The navigation packet for everybody, or for the one user named (toOne). At most
// kMaxUrlRecordsPerPacket records go into it: the list's first ones, which hold the top-level
// page and the earliest frame navigations.
std::vector<uint8_t> buildNavigationPacket(const UrlList& list, bool toOne, std::string_view userId);

struct NavigationPacket {
    bool toOne = false;
    std::string userId; // up to its terminator, when toOne
    UrlList records;
};
// Reads a received navigation packet; false when the first byte is not the navigation kind.
// The record count is what the length holds (a partial last record is dropped), every field
// is terminated within its size.
bool parseNavigationPacket(const uint8_t* data, unsigned length, NavigationPacket& out);

struct DrawHead {
    int32_t magic = 0, command = 0, page = 0, length = 0, extra = 0, scrollX = 0, scrollY = 0;
};
bool readDrawHead(const uint8_t* data, unsigned length, DrawHead& head);

// Payload bytes an object record sends, by its kind; -1 for a kind above 9.
int objectPayloadLength(const uint8_t* record);
// Payload bytes a command's parameter block sends; -1 when the command needs a block it was
// not given or can never be sent. textLength is the length of a page title (command 13).
int commandPayloadLength(int command, const uint8_t* block, int textLength);

// Builds a drawing packet of L + 38 bytes (L = payload + 19) in a zeroed buffer: L bytes of the
// source go after the head, as many as the source holds (sourceSize), the rest stay zero.
// Empty when the packet would not fit the bounds.
std::vector<uint8_t> buildDrawPacket(const DrawHead& head, const uint8_t* source, int sourceSize);

} // namespace kvo::wescort
