#pragma once
// What the kernel tests share: a manager window that records what it is posted, and a wait
// that keeps the thread's message loop running.
#include "kvo/window.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace kvo::server::test {

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class RecordingWindow : public HiddenWindow {
public:
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        posted.push_back({message, wParam, lParam});
        return 0;
    }
    std::size_t count(uint32_t message) const
    {
        std::size_t n = 0;
        for (const Posted& p : posted)
            n += p.message == message;
        return n;
    }
    std::vector<Posted> posted;
};

// Runs posted messages until done() holds; false after the time-out.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs every message already posted.
inline void pumpPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kvo::server::test
