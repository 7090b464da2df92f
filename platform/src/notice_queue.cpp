#include "kvo/notice_queue.h"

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
};

NoticeState& noticeState()
{
    static NoticeState state;
    return state;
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
    if (s.showing) {
        // Called from inside the open box's event loop: wait, or be counted, never a second box.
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
        const int result = prompter().messageBox(0, noticeTextWithMore(next->text, more), next->caption, next->style);
        const Notice shown = std::move(*next);
        next.reset();
        if (shown.done)
            shown.done(result);
        if (!s.waiting.empty()) {
            next.emplace(std::move(s.waiting.front()));
            s.waiting.pop_front();
        }
    }
    s.showing = false;
}

void dropNotices(std::string_view kind)
{
    NoticeState& s = noticeState();
    s.waiting.erase(std::remove_if(s.waiting.begin(), s.waiting.end(), [&](const Notice& n) { return n.kind == kind; }),
                    s.waiting.end());
    if (const auto counted = s.notShown.find(kind); counted != s.notShown.end())
        s.notShown.erase(counted);
}

} // namespace kvo
