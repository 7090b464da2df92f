#pragma once
// Notices that something outside pushed at the user (a peer's refusal of a message, an
// invitation, the server's word about the room, the reason a request it caused was refused):
// each needs a box, and a flood of them must not open boxes inside each other's event loops (a
// thousand nested loops overflow the stack). This queue is the one place that opens boxes for
// outside events, and it knows how deep it is: one notice box is open at a time; notices that
// arrive while it is open wait in a bounded queue per kind and are shown one after another when
// it closes; past the bound they are only counted, and the next box of that kind says "(and N
// more)". Code that runs because of an outside event says so with FromOutside; while it runs,
// every message box asked of the prompter, however deep down, goes through this queue too.
// Owner: the user-interface thread.
#include "kvo/export.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kvo {

struct Notice {
    std::string kind; // notices of one kind share one waiting bound and one count
    std::string text, caption;
    unsigned style = 0;            // message box style (kvo/prompter.h)
    std::function<void(int)> done; // the box's result; never called for a notice not shown
    // The same news told again (an equal kind and text) while its box is open or waiting adds
    // nothing: it is dropped instead of waiting or being counted.
    bool mergeSame = false;
};

// How many notices of one kind wait while a box is open.
constexpr std::size_t kNoticesWaitingPerKind = 8;
// How many keys of work wait for their turn.
constexpr std::size_t kWorkWaiting = 64;
// The kind of the notices made of message boxes asked for from outside (the reason the server
// gave for refusing a request a push caused, and the like): one bound and one count for all.
inline constexpr std::string_view kOutsideBoxNotice = "outside-box";

// Marks the code that runs because of an outside event (a handler of a server push or a peer's
// notice). While one lives, a message box asked of the prompter becomes a notice of this queue:
// it opens at once when no notice box is open (and its answer is returned), else a notice (OK
// only) waits behind the open one, a question is not asked, and the caller gets the box's safe
// answer (kvo/prompter.h unansweredResult). A notice box's own event loop is not from
// outside: what the user does while it is open asks as usual. Nests.
class KVO_EXPORT FromOutside {
public:
    FromOutside();
    ~FromOutside();
    FromOutside(const FromOutside&) = delete;
    FromOutside& operator=(const FromOutside&) = delete;
};
// Whether the code running now runs because of an outside event.
KVO_EXPORT bool fromOutsideNow();

// Shows the notice through the prompter now, or queues it when a notice box is open (then it
// returns at once, and done runs when its box has been answered). Once the program is ending
// nothing is shown or answered any more, and what waits is dropped.
KVO_EXPORT void showNotice(Notice notice);
// Runs work that an outside event caused (it costs a request to the server, which blocks the
// window for as long as the server takes) once no notice box is open, one piece at a time, and
// lets the window answer between two pieces: the first at once when nothing else waits or just
// ran, the next on the event loop's next turn, or in the gap after a notice box has been
// answered and before the next waiting one opens. Work that waits under the same key is
// replaced, not added: a flood of pushes that each want the same request to the server costs
// one, and it never runs inside a box's event loop. At most kWorkWaiting keys wait; work under a
// further key is dropped, and the debug log says how many were. Work runs as FromOutside, and
// carries what it needs with it. Nothing runs once the program is ending.
KVO_EXPORT void whenNoNoticeOpen(std::string key, std::function<void()> work);
// Forgets the work waiting under every key that begins with prefix (its owner is going away).
KVO_EXPORT void dropWaitingWork(std::string_view prefix);
// Whether a notice box is open now.
KVO_EXPORT bool noticeOpen();
// Forgets the waiting notices of the kind and its count (a library's clean-up: their done
// callbacks reach into it).
KVO_EXPORT void dropNotices(std::string_view kind);
// The text a box shows for a notice when `more` others of its kind were not shown.
KVO_EXPORT std::string noticeTextWithMore(const std::string& text, std::size_t more);

} // namespace kvo
