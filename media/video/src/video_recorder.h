#pragma once
// Records the frames one peer sends into a .bvv file. Owned by the slot's remote video window
// (window thread).
#include "kvo/clock.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace kvo::video {

class VideoRecorder {
public:
    VideoRecorder(const Clock& clock, std::function<int()> audioRecordIndex);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Creates or truncates the file: 1 started, -1 already recording, -2 the file could not be created.
    int open(const std::string& path);
    // Appends one record; a write error ends the recording silently, keeping what was written.
    void write(std::span<const uint8_t> frame);
    // Closes the file; keep false deletes it.
    void close(bool keep);
    bool recording() const { return file_ != nullptr; }

private:
    const Clock& clock_;
    std::function<int()> audioRecordIndex_;
    std::FILE* file_ = nullptr;
    std::string path_;
    uint32_t lastTick_ = 0;
};

} // namespace kvo::video
