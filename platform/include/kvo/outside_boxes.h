#pragma once
// Boxes that something outside the user asks for (a peer's refusal of a message, an invitation,
// the server's word about the room, the reason a request it caused was refused) and the work
// such events cause. None of them runs an event loop of its own: a box is shown beside whatever
// else is open and answers through its callback, and work runs on a later turn of the event loop.
//
// One keeper places every such box and knows each one: boxes of one kind from one sender merge
// into one box (the newest request's answer is the one given); at most kOpenBoxes stand at once,
// each where it covers no other box and nothing the user works in. What does not fit waits, in
// the order it came, and is shown as places free; while anything waits, one notice names the
// senders that wait, past the bound whatever the screen's size. A question whose asker times it
// (a peer's connect request or file offer) waits for nothing: it stands at once, past the bound,
// and where the screen has no free place the newest boxes make room, going back first in turn.
// One that its asker took back to ask anew (a file offered again) leaves its place to his new
// question of the kind for a while, not to another sender's box that the new one would take down
// again; every other place stays open to what waits. A question its sender asks anew (one of the
// kind he asked within its time-out, taken back or answered since) takes no box down: where it
// finds no place it waits first in turn, and the notice, while it names only such questions,
// takes none down either (it stands over the others, clear of the user's dialog). Nor is a box the user brought into
// sight by answering another taken down to make room; it stands in the place his answer freed,
// though his pointer rests there. No box stands over the user's own dialog.
// A burst costs the window little at a time: a request that cannot stand builds no box, and the
// notice's words change on the screen a few times a second at most. Boxes and work belong to an owner (a library, a window) through a handle:
// when the handle goes, its boxes close, its waiting requests go, and their answers, like its
// waiting work, reach nothing.
//
// A box from outside never answers from input meant for something else: it appears without the
// keyboard focus (it asks the window manager for none, as a notification does, and does not
// appear under the pointer, where a focus that follows the pointer would go to it, but in the
// place of the box he just answered with it) and with no default button, takes no key until the
// user has clicked into it, and takes a click only once it has stood in sight for
// kOutsideBoxClickDelay.
// Owner: the user-interface thread.
#include "kvo/clock.h"
#include "kvo/export.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvo {

struct Notice {
    std::string kind;   // what it is: "invitation", "refusal", ...
    std::string sender; // who asked; empty when nobody in particular (the text tells it apart)
    std::string text, caption;
    unsigned style = 0x40; // message box style (kvo/prompter.h): MB_OK or MB_YESNO with an icon
    // The answer: IDOK for a notice read or closed, IDYES or IDNO for a question (closed without
    // a button, IDNO). Not called for a box whose owner went, or that a newer one of its sender
    // replaced, or once the program is ending.
    std::function<void(int)> done;
    // The program ends right after it (the server lost) or on its answer (a duplicate login):
    // shown before whatever waits, past the bound of boxes, and where the screen has no free
    // place, in the middle over the others, as nothing after it would show it.
    bool endsProgram{};
};

// How many boxes from outside stand at once.
constexpr std::size_t kOpenBoxes = 12;
// How many requests wait for a place, each sender's merged into one; past that a further
// sender's request is not kept (the notice counts it, and the debug log says so).
constexpr std::size_t kWaitingBoxes = 256;
// How many keys of one owner's work wait for their turn.
constexpr std::size_t kWorkWaiting = 64;
// How long a box stands in sight before a click on it counts.
inline constexpr Interval kOutsideBoxClickDelay{"outside.box_click_delay", 1000};
// How often at most the notice of what waits changes its words on the screen.
inline constexpr Interval kWaitingNoticePace{"outside.waiting_notice_pace", 300};
// What waits on a screen that had no free place is tried again when something could have freed
// one (a box answered or closed, the place of one taken back let go, the user's dialog moved or
// closed, the screen changed) and, for what nothing tells, on its own: this long after the
// screen was found full, then twice as long each time it is still full, up to about half a
// minute. No retry runs while nothing waits.
inline constexpr Interval kFullScreenRetry{"outside.full_screen_retry", 250};
// How long the place of a question its sender took back is kept for his next one of the kind (a
// member who cancels a file offer offers anew a few hundred milliseconds later).
inline constexpr Interval kTakenBackHold{"outside.taken_back_hold", 400};
// The kind of the notices made of message boxes asked for from outside through the prompter.
inline constexpr std::string_view kOutsideBoxNotice = "outside-box";
// The kind of the keeper's own notice of the requests that wait for a place.
inline constexpr std::string_view kNotShownNotice = "not-shown";

// An owner's handle on the boxes it asked for.
class KVO_EXPORT OutsideBoxes {
public:
    OutsideBoxes();
    // Closes the owner's open boxes and forgets its waiting ones; their answers reach nothing.
    ~OutsideBoxes();
    OutsideBoxes(const OutsideBoxes&) = delete;
    OutsideBoxes& operator=(const OutsideBoxes&) = delete;

    // Shows the box beside whatever is open, merges it into the open or waiting box of its kind
    // and sender, or has it wait for a place; returns at once. Once the program is ending
    // nothing is shown.
    void show(Notice notice);
    // Closes the owner's boxes and forgets its waiting ones (their answers reach nothing).
    void closeAll();
    // How many of the owner's boxes are open, and how many wait for a place.
    std::size_t open() const;
    std::size_t waiting() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The boxes no library owns: they live as long as the program.
KVO_EXPORT OutsideBoxes& programBoxes();
// How many boxes from outside stand now, of every owner (the keeper's notice among them), and
// how many requests wait for a place.
KVO_EXPORT std::size_t outsideBoxesOpen();
KVO_EXPORT std::size_t outsideBoxesWaiting();
// The text of the keeper's notice of the requests that wait, by sender in the order they came,
// with those not kept counted apart.
KVO_EXPORT std::string waitingText(const std::vector<std::pair<std::string, std::size_t>>& bySender,
                                   std::size_t notKept);
// Asks the keeper to try its waiting requests again on a later turn: a place may have freed (a
// box closed, the user's dialog went). The prompter that places boxes calls it.
KVO_EXPORT void outsideRoomChanged();
// Closes every box from outside, forgets what waits, the places held and what was learned of the
// screen and the user, as at the program's start: the keeper lives as long as the process, and
// tests begin each case with it.
KVO_EXPORT void startOutsideBoxesAfresh();

// Work that an event from outside caused, run on a later turn of the event loop, one piece a
// turn, so that the window answers between two pieces; each piece runs as from outside and
// carries what it needs. Work that waits under the same key is replaced, not added: a flood of
// pushes that each want the same thing costs one. At most kWorkWaiting keys wait; work under a
// further key is dropped, and the debug log says so. Without an event loop (a test calling a
// handler) a piece runs at once. Nothing runs once the program is ending or the handle is gone.
class KVO_EXPORT OutsideWork {
public:
    OutsideWork();
    ~OutsideWork();
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;

    void later(std::string key, std::function<void()> work);
    // Forgets what waits.
    void drop();
    std::size_t waiting() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kvo
