#include "kvo/notice_queue.h"

#include "kvo/program_end.h"
#include "kvo/prompter.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace kvo {
namespace {

struct NoticeState {
    bool showing = false;
    std::deque<Notice> waiting;
    std::map<std::string, std::size_t, std::less<>> notShown;
    const Notice* open = nullptr; // the notice whose box is open
    std::deque<std::pair<std::string, std::function<void()>>> work; // waits for no box to be open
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

// Between two boxes: what waited for the open one to be answered. Work queued meanwhile (by the
// work itself) runs in the same turn.
void runWaitingWork(NoticeState& s)
{
    while (!s.work.empty()) {
        if (programEnding()) {
            s.work.clear();
            return;
        }
        const std::function<void()> work = std::move(s.work.front().second);
        s.work.pop_front();
        if (work)
            work();
    }
}

} // namespace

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
        const int result = prompter().messageBox(0, noticeTextWithMore(next->text, more), next->caption, next->style);
        s.open = nullptr;
        const Notice shown = std::move(*next);
        next.reset();
        if (programEnding()) {
            forgetAll(s);
            break;
        }
        if (shown.done)
            shown.done(result);
        runWaitingWork(s);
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
}

void whenNoNoticeOpen(std::string key, std::function<void()> work)
{
    NoticeState& s = noticeState();
    if (programEnding() || !work)
        return;
    if (!s.showing) {
        work();
        return;
    }
    const auto same = std::find_if(s.work.begin(), s.work.end(), [&](const auto& w) { return w.first == key; });
    if (same != s.work.end())
        same->second = std::move(work);
    else if (s.work.size() < kWorkWaiting)
        s.work.emplace_back(std::move(key), std::move(work));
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
