#pragma once
// Notices that something outside pushed at the user (a peer's refusal of a message, an
// invitation, the server's word about the room): each needs a box, and a flood of them must not
// open boxes inside each other's event loops (a thousand nested loops overflow the stack). One
// notice box is open at a time; notices that arrive while it is open wait in a bounded queue per
// kind and are shown one after another when it closes; past the bound they are only counted, and
// the next box of that kind says "(and N more)". Owner: the user-interface thread.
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
// How many keys of work wait for the open box.
constexpr std::size_t kWorkWaiting = 64;

// Shows the notice through the prompter now, or queues it when a notice box is open (then it
// returns at once, and done runs when its box has been answered). Once the program is ending
// nothing is shown or answered any more, and what waits is dropped.
KVO_EXPORT void showNotice(Notice notice);
// Runs work once no notice box is open: at once when none is, else as soon as the open box has
// been answered, before the next waiting one opens. Work that waits under the same key is
// replaced, not added: a flood of pushes that each want the same request to the server costs
// one, and it never runs inside a box's event loop. At most kWorkWaiting keys wait; work under
// a further key is dropped. Nothing runs once the program is ending.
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
