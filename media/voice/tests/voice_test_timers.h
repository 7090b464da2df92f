#pragma once
// Time bases for the virtual wave devices in the voice tests.
#include "kvo/wave_device.h"

namespace kvo::voice {

// Time that stands still: lent buffers stay lent until the port closes.
class FrozenTimer final : public WaveTimer {
public:
    uint32_t now() const override { return 1000; }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t,
                   const std::function<bool()>& wake) override
    {
        cv.wait(lock, wake);
    }
};

} // namespace kvo::voice
