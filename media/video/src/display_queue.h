#pragma once
// The display queue and the last-frame store. Every picture reaches the screen through the
// queue: any thread puts a frame with its source index, and the display worker, the queue's
// only reader, draws it. The store keeps the last frame of each source for a redraw.
#include "kvo/window_handle.h"
#include "video_frame.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace kvo::video {

// Source indexes: 0..8 the peers in those slots, 9 the local picture, 10 the replay, 11 the photo.
inline constexpr int kSourceLocal = 9;
inline constexpr int kSourceReplay = 10;
inline constexpr int kSourcePhoto = 11;
inline constexpr int kDisplaySources = 19;
inline constexpr int kDisplayLevels = 10;

// A target rectangle; all zero means the window's whole client area.
struct FrameRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct DisplayEntry {
    uint64_t serial = 0; // the last-frame store's number of the frame, 0 for frames it never held
    KvoHWnd window = 0; // 0: the windows registered for the source
    FrameRect rect;
    int length = 0;
    uint8_t frame[kMaxFrameBytes];

    std::span<const uint8_t> bytes() const { return {frame, std::size_t(length)}; }
};

// Any thread puts; one worker thread takes.
class DisplayQueue {
public:
    DisplayQueue();

    // Copies the frame into the first free level of its source. Does nothing for a source
    // outside 0..18, a frame outside 1..8192 bytes, or while the send switch is off; a frame
    // that finds all ten levels in use is dropped. True when queued.
    bool put(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window, uint64_t serial = 0);
    // Empties the queue; only while the worker is stopped (it may be reading an entry).
    void clear();

    // The capture's send switch: while it is off nothing is queued.
    void setSendSwitch(bool on);
    bool sendSwitch() const;

    // Worker side. Waits until a frame is queued or stop() was called; false once stopped.
    bool waitForWork();
    // The entry at (level, source) when it is in use. It stays the worker's until release().
    const DisplayEntry* usedEntry(int level, int source);
    void release(int level, int source);
    void stop();
    void restart();

private:
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::array<std::array<bool, kDisplaySources>, kDisplayLevels> used_{}; // guarded by mutex_
    int usedCount_ = 0;                                                      // guarded by mutex_
    bool stopping_ = false;                                                  // guarded by mutex_
    bool sendSwitch_ = true;                                                 // guarded by mutex_
    // An entry is written only while unused (by put, under the lock) and read only while used
    // (by the worker, without the lock).
    std::unique_ptr<DisplayEntry[]> entries_;
};

// Any thread.
class LastFrameStore {
public:
    LastFrameStore();
    // Keeps a copy of the frame as the source's last one (sources 0..18, frames of 1..8192 bytes),
    // numbered: the number returned (0 when not kept) is new for every frame kept.
    uint64_t put(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window);
    // Copies the source's last frame out; false when it has none or the source is out of range.
    bool take(int source, DisplayEntry& out) const;
    void reset(int source);
    void clear();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<DisplayEntry[]> entries_; // guarded by mutex_
    uint64_t lastSerial_ = 0;                 // guarded by mutex_
};

} // namespace kvo::video
