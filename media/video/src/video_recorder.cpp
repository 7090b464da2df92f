/*
 * Appends each frame one peer sends to a file as a record: a header with the milliseconds since
 * the previous record, the audio record index and the length, then the frame bytes. open sets the
 * time base, write adds records, and close ends the file, keeping it or deleting it.
 */
#include "video_recorder.h"

#include "bvv_file.h"
#include "video_frame.h"

#include <cstring>

namespace kvo::video {

VideoRecorder::VideoRecorder(const Clock& clock, std::function<int()> audioRecordIndex)
    : clock_(clock), audioRecordIndex_(std::move(audioRecordIndex))
{
}

VideoRecorder::~VideoRecorder()
{
    if (file_)
        std::fclose(file_);
}

int VideoRecorder::open(const std::string& path)
{
    if (file_)
        return -1;
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f)
        return -2;
    file_ = f;
    path_ = path;
    // The first record's delta counts from open, not from an earlier recording.
    lastTick_ = clock_.now();
    return 1;
}

void VideoRecorder::write(std::span<const uint8_t> frame)
{
    // A frame shorter than its header is no picture, and its record would end the replay there.
    if (!file_ || frame.size() < kMinRecordedFrame || frame.size() > std::size_t(kMaxFrameBytes))
        return;
    const uint32_t now = clock_.now();
    VideoRecordHeader header;
    // lastTick 0xFFFFFF00 and now 0x100 give 0x200, that is 512 ms, because the subtraction is
    // unsigned.
    header.deltaMs = now - lastTick_; // wraps with the tick count
    lastTick_ = now;
    header.audioRecordIndex = uint32_t(audioRecordIndex_ ? audioRecordIndex_() : 0);
    header.length = uint32_t(frame.size());
    // Header and frame are built in one stack buffer, sized for the largest frame, so each record
    // takes a single fwrite.
    uint8_t record[kVideoRecordHeaderBytes + kMaxFrameBytes];
    writeRecordHeader(std::span<uint8_t, kVideoRecordHeaderBytes>(record, kVideoRecordHeaderBytes), header);
    std::memcpy(record + kVideoRecordHeaderBytes, frame.data(), frame.size());
    const std::size_t total = kVideoRecordHeaderBytes + frame.size();
    // The flush after every record puts it on the disk as soon as it is written. After a failure
    // file_ is null, but path_ is kept, so close(false) still deletes the partial file.
    if (std::fwrite(record, 1, total, file_) != total || std::fflush(file_) != 0) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void VideoRecorder::close(bool keep)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // Deletes the file by path even when a write error has already closed it.
    if (!keep && !path_.empty())
        std::remove(path_.c_str());
    path_.clear();
}

} // namespace kvo::video
