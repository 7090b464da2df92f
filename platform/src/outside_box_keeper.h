#pragma once
// The keeper's side that the routing prompter uses (kvo/outside_boxes.h). The user-interface thread.
#include "kvo/export.h"
#include "kvo/prompter.h"

#include <functional>

namespace kvo::detail {

// A question whose asker keeps it (its own time-out and withdrawal) stands at once among the
// keeper's boxes, past the bound, the newest of them making room where the screen has none; done
// is called once, with Silent when it was withdrawn before it could be shown.
void placeAsked(const PromptRequest& request, std::function<void(PromptAnswer)> done);
// Whether the box that the user's answer to another brings into sight is being placed now: only
// that box takes places from others. While it is, and the place his answer freed is too small
// for it: whether the box asked with this withdrawal may give way to it (a question its sender
// asked anew, not brought into sight by the user himself), and giving way: the keeper takes that
// question off the screen into what waits, still asked, its answer still owed to its asker,
// before the window closes its box.
bool placingWhatTheUserBrought();
bool mayGiveWay(const PromptWithdrawal* asked);
void giveWay(const PromptWithdrawal* asked);
// Whether the box asked with this withdrawal is one the user brought into sight by answering
// another: what stands over other boxes for want of a place stands clear of it where it can.
bool broughtIntoSight(const PromptWithdrawal* asked);
// A box went out of sight or came back into it (hidden, shown, moved): the notice works out
// anew what it names, on a later turn.
void outsideSightChanged();
// Closes every box (their answers reach nothing), forgets what waits and what the keeper learned
// of the screen and of the user (the screen found full, the notice he closed): as at the start.
void forgetEveryBox();

} // namespace kvo::detail
