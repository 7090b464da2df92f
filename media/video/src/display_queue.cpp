/*
 * Stores queued frames in a fixed grid of levels by sources, with one in-use flag per cell and a
 * count of cells in use that wakes the worker; the last-frame store keeps one entry per source and
 * a serial counter. put claims a free cell under the lock and copies into it, the worker finds the
 * cell through usedEntry and frees it with release, and stop and restart set the flag that ends
 * waitForWork.
 */
#include "display_queue.h"

#include <cstring>

namespace kvo::video {

namespace {

bool validSource(int source)
{
    return source >= 0 && source < kDisplaySources;
}

bool validFrame(std::span<const uint8_t> frame)
{
    return !frame.empty() && frame.size() <= std::size_t(kMaxFrameBytes);
}

void fill(DisplayEntry& e, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window, uint64_t serial)
{
    e.serial = serial;
    e.window = window;
    e.rect = rect;
    // Callers check the frame with validFrame first, so the copy fits the entry's buffer.
    e.length = int(frame.size());
    std::memcpy(e.frame, frame.data(), frame.size());
}

} // namespace

DisplayQueue::DisplayQueue() : entries_(new DisplayEntry[kDisplayLevels * kDisplaySources]) {}

bool DisplayQueue::put(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window,
                       uint64_t serial)
{
    if (!validSource(source) || !validFrame(frame))
        return false;
    {
        std::lock_guard lock(mutex_);
        if (!sendSwitch_)
            return false;
        int level = 0;
        // Level 0 is tried first: with level 0 of source 3 in use and level 1 free, the frame
        // lands in level 1.
        while (level < kDisplayLevels && used_[level][source])
            ++level;
        if (level == kDisplayLevels)
            return false;
        // Entries are stored level-major, so cell (2, 5) is entry 2 * 19 + 5 = 43.
        fill(entries_[level * kDisplaySources + source], frame, rect, window, serial);
        used_[level][source] = true;
        ++usedCount_;
    }
    // Notified after the lock is dropped, so the woken worker does not block on the mutex that
    // waitForWork's predicate needs.
    work_.notify_one();
    return true;
}

void DisplayQueue::clear()
{
    std::lock_guard lock(mutex_);
    for (auto& level : used_)
        level.fill(false);
    usedCount_ = 0;
}

void DisplayQueue::setSendSwitch(bool on)
{
    std::lock_guard lock(mutex_);
    sendSwitch_ = on;
}

bool DisplayQueue::sendSwitch() const
{
    std::lock_guard lock(mutex_);
    return sendSwitch_;
}

bool DisplayQueue::waitForWork()
{
    std::unique_lock lock(mutex_);
    work_.wait(lock, [this] { return stopping_ || usedCount_ > 0; });
    return !stopping_;
}

const DisplayEntry* DisplayQueue::usedEntry(int level, int source)
{
    std::lock_guard lock(mutex_);
    return used_[level][source] ? &entries_[level * kDisplaySources + source] : nullptr;
}

void DisplayQueue::release(int level, int source)
{
    std::lock_guard lock(mutex_);
    // Releasing a cell that is not in use changes nothing, so usedCount_ never drops twice for one
    // frame.
    if (used_[level][source]) {
        used_[level][source] = false;
        --usedCount_;
    }
}

void DisplayQueue::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
}

void DisplayQueue::restart()
{
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

LastFrameStore::LastFrameStore() : entries_(new DisplayEntry[kDisplaySources]) {}

uint64_t LastFrameStore::put(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window)
{
    if (!validSource(source) || !validFrame(frame))
        return 0;
    std::lock_guard lock(mutex_);
    // The serial is incremented before use, so the first frame kept gets 1 and 0 stays free to
    // mean not kept.
    fill(entries_[source], frame, rect, window, ++lastSerial_);
    return lastSerial_;
}

bool LastFrameStore::take(int source, DisplayEntry& out) const
{
    if (!validSource(source))
        return false;
    std::lock_guard lock(mutex_);
    const DisplayEntry& e = entries_[source];
    // reset and clear mark a source empty with length 0, which this range check turns into false.
    if (e.length < 1 || e.length > kMaxFrameBytes)
        return false;
    fill(out, e.bytes(), e.rect, e.window, e.serial);
    return true;
}

void LastFrameStore::reset(int source)
{
    if (!validSource(source))
        return;
    std::lock_guard lock(mutex_);
    entries_[source].length = 0;
}

void LastFrameStore::clear()
{
    std::lock_guard lock(mutex_);
    for (int s = 0; s < kDisplaySources; ++s)
        entries_[s].length = 0;
}

} // namespace kvo::video
