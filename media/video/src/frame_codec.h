#pragma once
// The frame codec: pictures of the capture formats to video frames and back, on libjpeg.
// Both functions are reentrant; the shared buffers and the codec busy flag of the library
// live with their callers (see codec_gate.h).
#include "packed_bitmap.h"
#include "video_frame.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kvo::video {

// The size pictures are captured at; a picture of any other size is not coded.
struct CaptureSize {
    int width = 160;
    int height = 120;
    int bitCount = 24;
};

// Codes the picture (pixels laid out as format says) into frame: header then baseline JPEG.
// inputType 0 camera, 1 screen view, 2 character picture gives the source byte. A quality
// outside 1..85 becomes 45. Returns the frame's length, or 0 when the picture cannot be coded
// (format refused, size other than the capture size, too few pixels, frame buffer too small).
int encodeVideoFrame(const BitmapFormat& format, std::span<const uint8_t> pixels, const CaptureSize& captureSize,
                     int inputType, int quality, std::span<uint8_t> frame);

enum class DecodeStatus {
    Ok,
    TooShort,        // no room for the header and a JPEG
    BadSource,       // source byte other than camera, screen view or character
    BadSize,         // a size this kind of frame may not have
    BadPixelCode,
    BadJpeg,         // libjpeg refused the stream, or it ended early
    Progressive,     // only baseline frames are sent
    SizeMismatch,    // the JPEG's own size is not the header's
    ComponentMismatch,
};

// The largest picture a received frame may decode to (640 x 480): screen view frames may be
// wider than camera pictures, but no header makes the decoder allocate more than this.
inline constexpr int kMaxDecodedPixels = 640 * 480;

// Decodes a frame into picture (24-bit for the colour codes, 8 or 4-bit with the code's
// palette for the others; rows bottom-up as the sender stored them).
DecodeStatus decodeVideoFrame(std::span<const uint8_t> frame, PackedBitmap& picture);

// A picture as the screen takes it: 32-bit pixels 0xFFRRGGBB, rows top-down, no padding.
struct ShownPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // kept between pictures to spare allocations
};

// Decodes a frame for showing, with the checks of decodeVideoFrame, straight to shown pixels.
// The decoder scales by 1/2, 1/4 or 1/8 while decoding when the smaller picture still covers
// coverWidth x coverHeight (0 for either: full size). header, when given, gets the frame's.
DecodeStatus decodeVideoFrameToShow(std::span<const uint8_t> frame, int coverWidth, int coverHeight, ShownPixels& out,
                                    VideoFrameHeader* header = nullptr);

} // namespace kvo::video
