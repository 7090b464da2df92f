#pragma once
// The prompter that the notice queue puts in front of the real one while code runs from
// outside (kvo/notice_queue.h): its message boxes become notices, its questions pass through.
#include "kvo/prompter.h"

namespace kvo::detail {

// The queue's prompter while the code running now is from outside, else nullptr.
Prompter* outsideBoxes();
// The prompter installed by a test, or the Qt one: what the queue opens its boxes with.
Prompter& realPrompter();

} // namespace kvo::detail
