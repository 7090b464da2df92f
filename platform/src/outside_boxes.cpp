#include "kvo/outside_boxes.h"

#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <map>

namespace kvo {

struct OutsideBoxes::State {
    std::size_t open = 0;
};

namespace {

// How many senders the notice of what was not shown names; the rest are counted together.
constexpr std::size_t kNamedNotShown = 8;
// How many senders are kept apart at all.
constexpr std::size_t kSendersCounted = 64;

struct OpenBox {
    uint64_t id = 0;
    std::weak_ptr<OutsideBoxes::State> owner;
    const OutsideBoxes::State* ownerKey = nullptr;
    std::string kind, sender, text, caption;
    unsigned style = 0;
    int place = 0;
    std::function<void(int)> done;
    std::shared_ptr<PromptWithdrawal> withdrawal;
};

struct Keeper {
    std::list<OpenBox> boxes;
    uint64_t nextId = 1;
    std::map<std::string, std::size_t> notShown; // by sender (or kind, when nobody sent it)
    std::size_t notShownOthers = 0;
    std::shared_ptr<OutsideBoxes::State> own = std::make_shared<OutsideBoxes::State>();
};

// Lives as long as the process: owners that are statics themselves go after it at exit.
Keeper& keeper()
{
    static Keeper* k = new Keeper;
    return *k;
}

bool sameRequest(const OpenBox& box, const OutsideBoxes::State* owner, const Notice& n)
{
    if (box.ownerKey != owner || box.kind != n.kind)
        return false;
    return n.sender.empty() ? box.sender.empty() && box.text == n.text : box.sender == n.sender;
}

int freePlace(const Keeper& k)
{
    for (int place = 0;; ++place) {
        if (std::none_of(k.boxes.begin(), k.boxes.end(), [&](const OpenBox& b) { return b.place == place; }))
            return place;
    }
}

int resultOf(PromptAnswer answer, unsigned style)
{
    switch (answer) {
    case PromptAnswer::Yes:
        return (style & 0x0F) == MB_OK ? IDOK : IDYES;
    case PromptAnswer::No:
        return IDNO;
    default:
        return unansweredResult(style);
    }
}

void countOpen(const OpenBox& box, int by)
{
    if (auto owner = box.owner.lock())
        owner->open = static_cast<std::size_t>(static_cast<long>(owner->open) + by);
}

void answered(uint64_t id, PromptAnswer answer)
{
    Keeper& k = keeper();
    const auto it = std::find_if(k.boxes.begin(), k.boxes.end(), [&](const OpenBox& b) { return b.id == id; });
    // Withdrawn: its owner went, or a newer request of its sender took its place.
    if (it == k.boxes.end())
        return;
    OpenBox box = std::move(*it);
    k.boxes.erase(it);
    countOpen(box, -1);
    if (box.kind == kNotShownNotice && box.ownerKey == k.own.get()) {
        k.notShown.clear();
        k.notShownOthers = 0;
    }
    if (programEnding() || box.owner.expired() || !box.done)
        return;
    box.done(resultOf(answer, box.style));
}

void openBox(OpenBox box)
{
    Keeper& k = keeper();
    box.id = k.nextId++;
    box.withdrawal = std::make_shared<PromptWithdrawal>();
    PromptRequest request;
    request.kind = box.kind;
    request.caption = box.caption;
    request.text = box.text;
    request.style = box.style;
    request.place = box.place;
    request.withdrawal = box.withdrawal;
    const uint64_t id = box.id;
    countOpen(box, 1);
    k.boxes.push_back(std::move(box));
    // A prompter may answer before it returns (a test's script): the box is kept first.
    installedPrompter().ask(request, [id](PromptAnswer answer) { answered(id, answer); });
}

// A question whose asker keeps it itself (a peer's connect request or file offer, with a time-out
// and a withdrawal of its own) still stands in a place of its own among the keeper's boxes, held
// until it is answered: no box opened beside it covers it, nor it them.
void placeAsked(PromptRequest request, std::function<void(PromptAnswer)> done)
{
    Keeper& k = keeper();
    OpenBox box;
    box.id = k.nextId++;
    box.kind = request.kind;
    box.text = request.text;
    box.caption = request.caption;
    box.style = request.style;
    box.place = freePlace(k);
    request.place = box.place;
    const uint64_t id = box.id;
    k.boxes.push_back(std::move(box));
    installedPrompter().ask(request, [id, done = std::move(done)](PromptAnswer answer) {
        keeper().boxes.remove_if([id](const OpenBox& b) { return b.id == id; });
        if (done)
            done(answer);
    });
}

// Takes the box out of the keeper's list and closes it; its answer reaches nothing.
void withdraw(std::list<OpenBox>::iterator it)
{
    Keeper& k = keeper();
    const std::shared_ptr<PromptWithdrawal> withdrawal = it->withdrawal;
    countOpen(*it, -1);
    k.boxes.erase(it);
    // After the application object went (a static owner at exit) there is no box left to close.
    if (withdrawal && QCoreApplication::instance())
        withdrawal->withdraw();
}

void tellNotShown()
{
    Keeper& k = keeper();
    std::vector<std::pair<std::string, std::size_t>> bySender(k.notShown.begin(), k.notShown.end());
    Notice notice{std::string(kNotShownNotice), {}, notShownText(bySender, k.notShownOthers), "kavuno",
                  MB_OK | MB_ICONINFORMATION, {}};
    const auto it = std::find_if(k.boxes.begin(), k.boxes.end(),
                                 [&](const OpenBox& b) { return b.ownerKey == k.own.get() && b.kind == kNotShownNotice; });
    int place = -1;
    if (it != k.boxes.end()) {
        place = it->place;
        withdraw(it);
    }
    OpenBox box{0, k.own, k.own.get(), notice.kind, {}, notice.text, notice.caption, notice.style,
                place >= 0 ? place : freePlace(k), {}, {}};
    openBox(std::move(box));
}

void show(const std::shared_ptr<OutsideBoxes::State>& owner, Notice notice)
{
    if (programEnding())
        return;
    Keeper& k = keeper();
    const auto same = std::find_if(k.boxes.begin(), k.boxes.end(),
                                   [&](const OpenBox& b) { return sameRequest(b, owner.get(), notice); });
    if (same != k.boxes.end()) {
        // The same sender asks again: one box, and the answer goes to the newest request.
        if (same->text == notice.text && same->style == notice.style) {
            same->done = std::move(notice.done);
            return;
        }
        const int place = same->place;
        withdraw(same);
        openBox({0, owner, owner.get(), std::move(notice.kind), std::move(notice.sender), std::move(notice.text),
              std::move(notice.caption), notice.style, place, std::move(notice.done), {}});
        return;
    }
    // The questions their askers keep are bounded by those askers, and count here only by place.
    const auto standing = static_cast<std::size_t>(std::count_if(k.boxes.begin(), k.boxes.end(), [&](const OpenBox& b) {
        return b.ownerKey != k.own.get() && b.ownerKey != nullptr;
    }));
    if (standing >= kOpenBoxes) {
        const std::string who = notice.sender.empty() ? notice.kind : notice.sender;
        if (auto counted = k.notShown.find(who); counted != k.notShown.end())
            ++counted->second;
        else if (k.notShown.size() < kSendersCounted)
            k.notShown.emplace(who, 1);
        else
            ++k.notShownOthers;
        tellNotShown();
        return;
    }
    openBox({0, owner, owner.get(), std::move(notice.kind), std::move(notice.sender), std::move(notice.text),
          std::move(notice.caption), notice.style, freePlace(k), std::move(notice.done), {}});
}

void closeOwned(const OutsideBoxes::State* owner)
{
    Keeper& k = keeper();
    for (auto it = k.boxes.begin(); it != k.boxes.end();) {
        if (it->ownerKey == owner)
            withdraw(it++);
        else
            ++it;
    }
}

bool onUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The prompter that code asks: a box for the user runs its own event loop; one asked from
// outside is shown by the keeper without one.
class BoxRouting final : public Prompter {
public:
    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        if (onUserInterfaceThread() && currentOrigin() == EventOrigin::User)
            return installedPrompter().messageBox(owner, text, caption, style);
        if ((style & 0x0F) != MB_OK) {
            // Its answer is wanted now, and only a loop of its own could wait for it: whoever
            // asks a question from outside asks it through OutsideBoxes with a callback.
            debugOutput("kvo: question \"%.*s\" asked from outside without a callback: not asked\n",
                        static_cast<int>(std::min<std::size_t>(caption.size(), 64)), caption.data());
            return unansweredResult(style);
        }
        std::string shown(text), title(caption);
        if (!onUserInterfaceThread()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shown, title, style] {
                    programBoxes().show({std::string(kOutsideBoxNotice), {}, shown, title, style, {}});
                },
                Qt::QueuedConnection);
            return IDOK;
        }
        programBoxes().show({std::string(kOutsideBoxNotice), {}, std::move(shown), std::move(title), style, {}});
        return IDOK;
    }

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        if (onUserInterfaceThread())
            placeAsked(request, std::move(done));
        else
            installedPrompter().ask(request, std::move(done));
    }
};

bool eventLoopRunning()
{
    return QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0;
}

} // namespace

Prompter& prompter()
{
    static BoxRouting routing;
    return routing;
}

std::string notShownText(const std::vector<std::pair<std::string, std::size_t>>& bySender, std::size_t others)
{
    std::string text = "Not shown, as too many boxes were open:";
    std::size_t named = 0, rest = others;
    for (const auto& [who, count] : bySender) {
        if (named++ < kNamedNotShown)
            text += "\n" + who + ": " + std::to_string(count);
        else
            rest += count;
    }
    if (rest > 0)
        text += "\nothers: " + std::to_string(rest);
    return text;
}

OutsideBoxes::OutsideBoxes() : state_(std::make_shared<State>()) {}

OutsideBoxes::~OutsideBoxes() { closeOwned(state_.get()); }

void OutsideBoxes::show(Notice notice) { kvo::show(state_, std::move(notice)); }

void OutsideBoxes::closeAll() { closeOwned(state_.get()); }

std::size_t OutsideBoxes::open() const { return state_->open; }

OutsideBoxes& programBoxes()
{
    // Never destroyed: a static's destructor would close its boxes after main has returned, when
    // the toolkit and the keeper may be gone already (a box still open at the end crashed the
    // exit). The process ends with them, and their answers reach nothing.
    static OutsideBoxes* boxes = new OutsideBoxes;
    return *boxes;
}

std::size_t outsideBoxesOpen() { return keeper().boxes.size(); }

struct OutsideWork::State {
    std::deque<std::pair<std::string, std::function<void()>>> work;
    bool turnAsked = false;
    bool running = false;
    std::size_t dropped = 0;
};

namespace {

void runOne(const std::shared_ptr<OutsideWork::State>& s)
{
    if (s->work.empty() || programEnding()) {
        s->work.clear();
        return;
    }
    if (s->dropped > 0) {
        debugOutput("kvo: %zu pieces of work caused from outside dropped: %zu were waiting already\n", s->dropped,
                    kWorkWaiting);
        s->dropped = 0;
    }
    const std::function<void()> work = std::move(s->work.front().second);
    s->work.pop_front();
    s->running = true;
    {
        const OriginScope outside(EventOrigin::Outside);
        work();
    }
    s->running = false;
}

void askForTurn(const std::shared_ptr<OutsideWork::State>& s)
{
    if (s->running || s->work.empty())
        return;
    if (!eventLoopRunning()) {
        while (!s->work.empty() && !programEnding())
            runOne(s);
        return;
    }
    if (s->turnAsked)
        return;
    s->turnAsked = true;
    // A timer, not a posted call: the event loop serves its sockets and the user's input before
    // its timers in a turn, but its posted calls before them.
    std::weak_ptr<OutsideWork::State> weak = s;
    QTimer::singleShot(1, QCoreApplication::instance(), [weak] {
        const std::shared_ptr<OutsideWork::State> state = weak.lock();
        if (!state)
            return;
        state->turnAsked = false;
        runOne(state);
        askForTurn(state);
    });
}

} // namespace

OutsideWork::OutsideWork() : state_(std::make_shared<State>()) {}
OutsideWork::~OutsideWork() = default;

void OutsideWork::later(std::string key, std::function<void()> work)
{
    if (programEnding() || !work)
        return;
    State& s = *state_;
    const auto same = std::find_if(s.work.begin(), s.work.end(), [&](const auto& w) { return w.first == key; });
    if (same != s.work.end())
        same->second = std::move(work);
    else if (s.work.size() < kWorkWaiting)
        s.work.emplace_back(std::move(key), std::move(work));
    else
        ++s.dropped;
    askForTurn(state_);
}

void OutsideWork::drop() { state_->work.clear(); }

std::size_t OutsideWork::waiting() const { return state_->work.size(); }

} // namespace kvo
