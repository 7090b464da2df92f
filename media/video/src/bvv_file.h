#pragma once
// Video recording files (.bvv): no file header, a sequence of records, each a 12-byte header
// (milliseconds since the previous record, the peer kernel's audio record index, the frame's
// length; little-endian) followed by the frame exactly as received.
#include "video_frame.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace kvo::video {

inline constexpr int kVideoRecordHeaderBytes = 12;
// Every frame the recorder writes: received frames that hold at least a frame header, up to the
// largest video message. A record of any other length (five bytes included) ends a replay.
inline constexpr uint32_t kMinRecordedFrame = kFrameHeaderBytes;

struct VideoRecordHeader {
    uint32_t deltaMs = 0;
    uint32_t audioRecordIndex = 0;
    uint32_t length = 0;
};

void writeRecordHeader(std::span<uint8_t, kVideoRecordHeaderBytes> out, const VideoRecordHeader& header);
// False when the header's length is not one the recorder writes.
bool readRecordHeader(std::span<const uint8_t, kVideoRecordHeaderBytes> in, VideoRecordHeader& header);

struct VideoRecord {
    VideoRecordHeader header;
    uint8_t frame[kMaxFrameBytes];
    std::span<const uint8_t> bytes() const { return {frame, header.length}; }
};

// Reads records from an open file. A short header, a length the recorder never writes, or fewer
// frame bytes than the length is the end of the recording (false; a half-read frame leaves the
// record empty).
bool readRecord(std::FILE* file, VideoRecord& record);

} // namespace kvo::video
