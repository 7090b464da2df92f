#pragma once
// The lines a driver's input thread hands to the driver's window: queued from any thread with a
// message posted to the window, and taken one at a time on the window's own thread when that
// message arrives.
#include "kvo/event_origin.h"
#include "kvo/window.h"
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kvo::test {

class CommandQueue {
public:
    // Any thread.
    void put(KvoHWnd window, uint32_t message, std::string line)
    {
        {
            std::lock_guard lock(lock_);
            lines_.push_back(std::move(line));
        }
        kvo::postMessage(window, message, 0, 0);
    }

    // The window's thread: the oldest line, or nothing when the queue is empty.
    std::optional<std::string> take()
    {
        std::lock_guard lock(lock_);
        if (lines_.empty())
            return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

private:
    std::mutex lock_;
    std::deque<std::string> lines_;
};

} // namespace kvo::test
