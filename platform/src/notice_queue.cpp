#include "kvo/notice_queue.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "outside_boxes.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace kvo {
namespace {

// How deep the code running now on this thread is inside handlers of outside events. A notice
// box's event loop starts again from 0: what the user does there is the user's.
thread_local int outsideDepth = 0;

struct NoticeState {
    bool showing = false;
    std::deque<Notice> waiting;
    std::map<std::string, std::size_t, std::less<>> notShown;
    const Notice* open = nullptr; // the notice whose box is open
    std::deque<std::pair<std::string, std::function<void()>>> work; // waits for its turn
    bool working = false;    // a piece of work runs now
    bool turnAsked = false;  // the next piece waits for the event loop's next turn
    std::size_t dropped = 0; // pieces dropped past the bound and not yet logged
};

NoticeState& noticeState()
{
    static NoticeState state;
    return state;
}

void forgetAll(NoticeState& s)
{
    s.waiting.clear();
    s.notShown.clear();
    s.work.clear();
}

bool sameNews(const Notice& a, const Notice& b) { return a.kind == b.kind && a.text == b.text; }

// Whether an event loop runs on this thread that could answer the user between two pieces of
// work. Without one (a test calling a handler directly) nobody waits for an answer.
bool eventLoopRunning()
{
    return QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0;
}

// Runs the piece of work that has waited longest, from outside. False when none ran.
bool runOneWork(NoticeState& s)
{
    if (s.work.empty() || s.working)
        return false;
    if (programEnding()) {
        s.work.clear();
        return false;
    }
    if (s.dropped > 0) {
        debugOutput("kvo: %zu requests caused from outside dropped: %zu were waiting already\n", s.dropped,
                    kWorkWaiting);
        s.dropped = 0;
    }
    const std::function<void()> work = std::move(s.work.front().second);
    s.work.pop_front();
    s.working = true;
    {
        FromOutside outside;
        work();
    }
    s.working = false;
    return true;
}

void takeTurn();

// After a piece of work, the next one waits until the event loop has served what arrived
// meanwhile (the user's input above all). A timer, not a posted call: the event loop serves its
// sockets before its timers in a turn, but its posted calls before its sockets.
void askForTurn(NoticeState& s)
{
    if (!eventLoopRunning()) {
        while (!s.showing && runOneWork(s)) {
        }
        return;
    }
    if (s.turnAsked)
        return;
    s.turnAsked = true;
    QTimer::singleShot(1, QCoreApplication::instance(), [] { takeTurn(); });
}

void takeTurn()
{
    NoticeState& s = noticeState();
    s.turnAsked = false;
    // While a notice box is open, the gap after it runs the next piece.
    if (!s.showing && runOneWork(s))
        askForTurn(s);
}

int askedFromOutside(std::string_view text, std::string_view caption, unsigned style)
{
    // A question must be answered now or not at all: asked later, its answer would go nowhere.
    if (noticeState().showing && (style & 0x0F) != MB_OK) {
        debugOutput("kvo: question \"%.*s\" asked from outside behind an open box: not asked\n",
                    static_cast<int>(std::min<std::size_t>(caption.size(), 64)), caption.data());
        return unansweredResult(style);
    }
    // A notice that waits behind the open box gets the safe answer now.
    auto answer = std::make_shared<int>(unansweredResult(style));
    showNotice({std::string(kOutsideBoxNotice), std::string(text), std::string(caption), style,
                [answer](int result) { *answer = result; }, true});
    return *answer;
}

// The prompter in front of the real one while code runs from outside.
class OutsideBoxes final : public Prompter {
public:
    int messageBox(KvoHWnd, std::string_view text, std::string_view caption, unsigned style) override
    {
        return askedFromOutside(text, caption, style);
    }
    // Questions that do not block (a peer's connect request, a file offer) open no event loop.
    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        detail::realPrompter().ask(request, std::move(done));
    }
};

} // namespace

Prompter* detail::outsideBoxes()
{
    static OutsideBoxes boxes;
    return outsideDepth > 0 ? &boxes : nullptr;
}

FromOutside::FromOutside() { ++outsideDepth; }
FromOutside::~FromOutside() { --outsideDepth; }
bool fromOutsideNow() { return outsideDepth > 0; }

std::string noticeTextWithMore(const std::string& text, std::size_t more)
{
    if (more == 0)
        return text;
    return text + "\n\n(and " + std::to_string(more) + " more)";
}

void showNotice(Notice notice)
{
    NoticeState& s = noticeState();
    if (programEnding()) {
        // Nobody answers any more, and an answer's follow-up could wait on the server.
        forgetAll(s);
        return;
    }
    if (s.showing) {
        // Called from inside the open box's event loop: wait, or be counted, never a second box.
        if (notice.mergeSame && ((s.open && sameNews(*s.open, notice)) ||
                                 std::any_of(s.waiting.begin(), s.waiting.end(),
                                             [&](const Notice& n) { return sameNews(n, notice); })))
            return;
        const auto waitingOfKind = std::count_if(s.waiting.begin(), s.waiting.end(),
                                                 [&](const Notice& n) { return n.kind == notice.kind; });
        if (std::size_t(waitingOfKind) >= kNoticesWaitingPerKind)
            ++s.notShown[notice.kind];
        else
            s.waiting.push_back(std::move(notice));
        return;
    }
    s.showing = true;
    std::optional<Notice> next(std::move(notice));
    while (next) {
        std::size_t more = 0;
        if (const auto counted = s.notShown.find(next->kind); counted != s.notShown.end()) {
            more = counted->second;
            s.notShown.erase(counted);
        }
        s.open = &*next;
        const int outside = std::exchange(outsideDepth, 0);
        const int result =
            detail::realPrompter().messageBox(0, noticeTextWithMore(next->text, more), next->caption, next->style);
        outsideDepth = outside;
        s.open = nullptr;
        const Notice shown = std::move(*next);
        next.reset();
        if (programEnding()) {
            forgetAll(s);
            break;
        }
        if (shown.done) {
            FromOutside answered;
            shown.done(result);
        }
        // The gap between two boxes is a turn of its own: one piece of what waited runs in it.
        runOneWork(s);
        if (programEnding()) {
            forgetAll(s);
            break;
        }
        if (!s.waiting.empty()) {
            next.emplace(std::move(s.waiting.front()));
            s.waiting.pop_front();
        }
    }
    s.showing = false;
    if (!s.work.empty())
        askForTurn(s);
}

void whenNoNoticeOpen(std::string key, std::function<void()> work)
{
    NoticeState& s = noticeState();
    if (programEnding() || !work)
        return;
    const auto same = std::find_if(s.work.begin(), s.work.end(), [&](const auto& w) { return w.first == key; });
    if (same != s.work.end())
        same->second = std::move(work);
    else if (s.work.size() < kWorkWaiting)
        s.work.emplace_back(std::move(key), std::move(work));
    else
        ++s.dropped;
    if (s.showing || s.working || (s.turnAsked && eventLoopRunning()))
        return;
    if (runOneWork(s))
        askForTurn(s);
}

void dropWaitingWork(std::string_view prefix)
{
    NoticeState& s = noticeState();
    s.work.erase(std::remove_if(s.work.begin(), s.work.end(),
                                [&](const auto& w) { return std::string_view(w.first).substr(0, prefix.size()) == prefix; }),
                 s.work.end());
}

bool noticeOpen() { return noticeState().showing; }

void dropNotices(std::string_view kind)
{
    NoticeState& s = noticeState();
    s.waiting.erase(std::remove_if(s.waiting.begin(), s.waiting.end(), [&](const Notice& n) { return n.kind == kind; }),
                    s.waiting.end());
    if (const auto counted = s.notShown.find(kind); counted != s.notShown.end())
        s.notShown.erase(counted);
}

} // namespace kvo
