#pragma once
// ServerFrame: the one record of the directory server protocol. On the wire a frame is a code
// byte, a sub byte, a big-endian 16-bit payload length and the payload, and frames follow one
// another on the TCP stream with no other separator. In every buffer that crosses the server
// kernel's exports the length is in host order and the bytes after the payload are zero, which
// the callers' field parsers rely on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ServerFrame {
    uint8_t code;   // request or push code
    uint8_t sub;    // qualifier of a request or push; the status of a reply
    uint16_t length; // payload bytes, 0 to 4096, host order
    uint8_t payload[4096];
};
static_assert(sizeof(ServerFrame) == 4100);
static_assert(offsetof(ServerFrame, code) == 0 && offsetof(ServerFrame, sub) == 1);
static_assert(offsetof(ServerFrame, length) == 2 && offsetof(ServerFrame, payload) == 4);

namespace kvo::server {

inline constexpr std::size_t FRAME_HEAD_SIZE = 4;
inline constexpr std::size_t FRAME_MAX_PAYLOAD = 4096;
inline constexpr std::size_t FRAME_MAX_SIZE = FRAME_HEAD_SIZE + FRAME_MAX_PAYLOAD; // 4100

// Payload fields: each followed by FIELD_SEP, the last one by FIELD_END.
inline constexpr uint8_t FIELD_SEP = 0x02;
inline constexpr uint8_t FIELD_END = 0x03;

// Writes the wire form of frame (length in host order) into out and returns its size,
// 4 + length. A length over 4096 or an out too small gives 0 and writes nothing.
std::size_t encodeServerFrame(const ServerFrame& frame, std::span<uint8_t> out);

// Cuts a received byte stream into frames, whatever the boundaries of the reads: a frame may
// arrive in pieces (even inside its head) and one read may carry several frames; bytes past a
// frame's end start the next one. The memory it uses is one frame and its head, whatever it is
// fed.
class ServerFrameAssembler {
public:
    enum class Result {
        NeedMore,   // every byte given was taken; no frame is complete
        FrameReady, // frame() holds a complete frame; the rest of the bytes are still to feed
        Oversize,   // a head declared more than 4096 payload bytes: the stream cannot be trusted
    };

    ServerFrameAssembler();

    // Takes bytes from the front of `bytes` (advancing it) up to the end of the current frame.
    // After FrameReady, frame() stays valid until the next call. Once Oversize is returned the
    // assembler stays broken and takes nothing until reset().
    Result take(std::span<const uint8_t>& bytes);
    // The complete frame: length in host order, the bytes after the payload zero.
    const ServerFrame& frame() const { return frame_; }
    bool broken() const { return broken_; }
    void reset();

private:
    ServerFrame frame_;
    std::array<uint8_t, FRAME_HEAD_SIZE> head_{}; // the wire head until all of it is in
    std::size_t have_ = 0;   // bytes of the current frame collected so far, head included
    std::size_t wanted_ = 0; // the current frame's full size once its head is in, else 0
    bool ready_ = false;
    bool broken_ = false;
};

} // namespace kvo::server
