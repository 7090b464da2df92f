#pragma once
// A prompter whose boxes run a hook while they are "open", as a real box's event loop delivers
// what arrives meanwhile (pushes, posted messages), and that records how deeply boxes nested.
#include "kvo/prompter.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kvo::test {

class NestingPrompter : public ScriptedPrompter {
public:
    std::function<void()> whileOpen; // runs inside every box
    int depth = 0, deepest = 0;
    std::vector<std::string> texts;

    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        texts.emplace_back(text);
        ++depth;
        deepest = std::max(deepest, depth);
        if (whileOpen)
            whileOpen();
        --depth;
        return ScriptedPrompter::messageBox(owner, text, caption, style);
    }
};

} // namespace kvo::test
