#include "queues/tcp_stream_buffer.h"

#include "kvo/bounded_stream.h"

#include <cstring>

namespace kvo::peer {

int CTcpStreamBuffer::Append(const void* data, int length)
{
    if (data == nullptr || length <= 0 || length > APPEND_MAX)
        return 0;
    // After every extraction loop at most 8191 bytes wait, so a receive always fits; two appends
    // without an extraction between them might not, and must not overrun.
    if (static_cast<std::size_t>(count_) + static_cast<std::size_t>(length) > CAPACITY)
        return 0;
    std::memcpy(buffer_.data() + count_, data, static_cast<std::size_t>(length));
    count_ += length;
    return 1;
}

int CTcpStreamBuffer::Extract(void* out)
{
    if (count_ < static_cast<int>(PACKET_HEAD_SIZE))
        return 0;
    BoundedReader head(buffer_.data() + 4, 4);
    const int32_t length = head.i32();
    if (length < static_cast<int32_t>(PACKET_MIN_PAYLOAD) || length > static_cast<int32_t>(PACKET_MAX_PAYLOAD)) {
        count_ = 0;
        return 0;
    }
    const int packetSize = length + static_cast<int>(PACKET_HEAD_SIZE);
    if (count_ < packetSize)
        return 0;
    std::memcpy(out, buffer_.data(), static_cast<std::size_t>(packetSize));
    std::memmove(buffer_.data(), buffer_.data() + packetSize, static_cast<std::size_t>(count_ - packetSize));
    count_ -= packetSize;
    return 1;
}

} // namespace kvo::peer
