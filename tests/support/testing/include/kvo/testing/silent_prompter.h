#pragma once
// A prompter that records every box it is asked for and answers none of them, as a user who
// leaves them standing: boxes from outside stay open, and how deep in event loops each was asked
// is kept.
#include "kvo/prompter.h"

#include <QThread>

#include <algorithm>
#include <functional>

namespace kvo::test {

class SilentPrompter : public ScriptedPrompter {
public:
    int deepestLoop = 0; // the deepest event loop a box was asked in

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)>) override
    {
        deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
        ScriptedPrompter::ask(request, {});
    }
};

} // namespace kvo::test
