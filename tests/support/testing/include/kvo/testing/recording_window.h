#pragma once
// A hidden window that records every message it is posted or sent, in order, for tests of the
// notices a library gives its managers.
#include "kvo/window.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvo::test {

struct WindowMessage {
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
        return std::size_t(std::count_if(posted.begin(), posted.end(), [&](const WindowMessage& m) { return m.message == message; }));
    }
    bool has(uint32_t message, intptr_t lParam) const
    {
        return std::any_of(posted.begin(), posted.end(),
                           [&](const WindowMessage& m) { return m.message == message && m.lParam == lParam; });
    }
    // The message ids, in the order they came.
    std::vector<uint32_t> messages() const
    {
        std::vector<uint32_t> ids;
        for (const WindowMessage& m : posted)
            ids.push_back(m.message);
        return ids;
    }

    std::vector<WindowMessage> posted; // touched on the window's thread only
};

} // namespace kvo::test
