/*
 * Encodes and decodes the 12-byte record header and reads whole records: readRecord reads the
 * header bytes, checks them through readRecordHeader, then reads exactly the declared number of
 * frame bytes into the record's buffer.
 */
#include "bvv_file.h"

#include "kvo/bounded_stream.h"

namespace kvo::video {

void writeRecordHeader(std::span<uint8_t, kVideoRecordHeaderBytes> out, const VideoRecordHeader& header)
{
    BoundedWriter w(out.data(), out.size());
    w.u32(header.deltaMs);
    w.u32(header.audioRecordIndex);
    w.u32(header.length);
}

bool readRecordHeader(std::span<const uint8_t, kVideoRecordHeaderBytes> in, VideoRecordHeader& header)
{
    BoundedReader r(in.data(), in.size());
    VideoRecordHeader h;
    h.deltaMs = r.u32();
    h.audioRecordIndex = r.u32();
    h.length = r.u32();
    // On a failed read or a length outside kMinRecordedFrame..kMaxFrameBytes, header is left
    // untouched; the upper bound also keeps readRecord's frame read inside the record's buffer.
    if (!r.ok() || h.length < kMinRecordedFrame || h.length > uint32_t(kMaxFrameBytes))
        return false;
    header = h;
    return true;
}

bool readRecord(std::FILE* file, VideoRecord& record)
{
    if (!file)
        return false;
    uint8_t head[kVideoRecordHeaderBytes];
    if (std::fread(head, 1, sizeof head, file) != sizeof head)
        return false;
    VideoRecordHeader header;
    if (!readRecordHeader(head, header))
        return false;
    if (std::fread(record.frame, 1, header.length, file) != header.length) {
        record.header.length = 0; // what was read over the old frame is no frame
        return false;
    }
    record.header = header;
    return true;
}

} // namespace kvo::video
