#pragma once
// The keeper's side that the routing prompter uses (kvo/outside_boxes.h). The user-interface thread.
#include "kvo/prompter.h"

#include <functional>

namespace kvo::detail {

// A question whose asker keeps it (its own time-out and withdrawal) takes a place among the
// keeper's boxes, or waits its turn for one; done is called once, with Silent when it was
// withdrawn before it could be shown.
void placeAsked(const PromptRequest& request, std::function<void(PromptAnswer)> done);

} // namespace kvo::detail
