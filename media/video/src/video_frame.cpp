/*
 * Reads and writes the six-byte frame header: the pixel code byte, the source byte, then one
 * 32-bit field carrying the width in its low half and the height in its high half. It also checks
 * a size against the three picture sizes allowed.
 */
#include "video_frame.h"

#include "kvo/bounded_stream.h"

namespace kvo::video {

bool readFrameHeader(std::span<const uint8_t> frame, VideoFrameHeader& header)
{
    BoundedReader in(frame);
    VideoFrameHeader h;
    h.pixelCode = in.u8();
    h.source = in.u8();
    const uint32_t size = in.u32();
    if (!in.ok())
        return false;
    // 160 x 120 travels as 0x007800A0: the low half gives 160 and the high half gives 120;
    // writeFrameHeader packs the same value.
    h.width = uint16_t(size & 0xFFFF);
    h.height = uint16_t(size >> 16);
    header = h;
    return true;
}

void writeFrameHeader(std::span<uint8_t, kFrameHeaderBytes> out, const VideoFrameHeader& header)
{
    BoundedWriter w(out.data(), out.size());
    w.u8(header.pixelCode);
    w.u8(header.source);
    w.u32(uint32_t(header.width) | uint32_t(header.height) << 16);
}

bool IsSupportedFrameSize(int width, int height)
{
    return (width == 160 && height == 120) || (width == 176 && height == 144) || (width == 320 && height == 240);
}

} // namespace kvo::video
