/*
 * Records each post under a mutex and always reports success; take returns every post since the
 * previous take and empties the record, so each test step's posts can be checked on their own.
 */
#pragma once
// A NoticePoster that remembers every post, for tests of the kernel's notices.
#include "status/notice_poster.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kvo::peer::testing {

struct Posted {
    KvoHWnd window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // The defaulted comparison lets tests compare whole recorded lists with EXPECT_EQ.
    bool operator==(const Posted&) const = default;
};

class RecordingPoster : public NoticePoster {
public:
    bool post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        posted_.push_back({window, message, wParam, lParam});
        return true;
    }
    std::vector<Posted> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(posted_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Posted> posted_;
};

} // namespace kvo::peer::testing
