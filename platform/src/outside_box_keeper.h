#pragma once
// The keeper's side that the routing prompter uses (kvo/outside_boxes.h). The user-interface thread.
#include "kvo/prompter.h"

#include <functional>

namespace kvo::detail {

// A question whose asker keeps it (its own time-out and withdrawal) stands at once among the
// keeper's boxes, past the bound, the newest of them making room where the screen has none; done
// is called once, with Silent when it was withdrawn before it could be shown.
void placeAsked(const PromptRequest& request, std::function<void(PromptAnswer)> done);

} // namespace kvo::detail
