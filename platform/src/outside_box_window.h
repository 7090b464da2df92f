#pragma once
// The windows that something outside the user opens (the prompter's modeless boxes, a received
// file's Save dialog, a short message's window), on the screen: where each stands, and what
// input it takes. The user-interface thread.
#include "kvo/prompter.h"

#include <functional>

class QWidget;

namespace kvo::detail {

// Shows the modeless box of the request where it covers no other box and nothing the user works
// in; false, and nothing shown, when the screen has no such place now. finish is called once,
// with the button or Silent (closed without one, timed out, withdrawn). With anywhere, a box that
// finds no free place stands over other boxes where it is clear of the user's modal dialog, and,
// unless it is asked at once (request.atOnce), in the middle of the screen where it is not.
bool showOutsideBox(const PromptRequest& request, std::function<void(PromptAnswer)> finish, bool anywhere);

// How the box asked with this withdrawal stands on the screen now: in sight; lying under a box
// that may stand over others (the notice of what waits, the program's last word); or out of sight
// (hidden until a place frees, off every screen). A question no box of this layer shows (another
// prompter's) is in sight.
enum class Sight { InSight, Covered, Hidden };
Sight sightOf(const PromptWithdrawal* asked);
// Where the box asked with this withdrawal stands in the turn of those the user's dialog hid,
// which come back in that turn: 0 for the first; -1 when it is not one of them.
int hiddenTurn(const PromptWithdrawal* asked);
// Shows the box first in turn among those the user's dialog hid that finds a place now (the place
// the user's answer freed among them, those asked anew beside it giving way); the withdrawal its
// question was asked with, or null when none was shown.
const PromptWithdrawal* showFirstHidden();
// Whether the box may stand over others for want of a place (the notice of what waits, the
// program's last word): one that is never hidden for want of one.
bool standsOverOthers(const QWidget* box);

} // namespace kvo::detail
