#include "kvo/outside_boxes.h"
#include "outside_box_keeper.h"
#include "outside_box_window.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <string_view>
#include <unordered_map>

namespace kvo {

struct OutsideBoxes::State {
    std::size_t open = 0, waiting = 0;
};

namespace {

// How many waiting senders the notice names; the rest are counted together.
constexpr std::size_t kNamedWaiting = 8;
// How many notices the program ends after may stand past the bound of other boxes.
constexpr std::size_t kProgramNotices = 4;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A box asked for: standing on the screen, or waiting for a place.
struct Request {
    uint64_t id = 0;
    std::weak_ptr<OutsideBoxes::State> owner;
    // Null for a question whose asker keeps it (its own time-out and withdrawal): it stands at
    // once in a place of its own, merges with nothing and counts only by place.
    const OutsideBoxes::State* ownerKey = nullptr;
    std::string sender;
    PromptRequest prompt;
    std::function<void(int)> done;              // an owner's notice or question
    std::function<void(PromptAnswer)> answer;   // a question its asker keeps
    // It stood in a place the user freed by answering another box: what he brought into sight
    // himself is not taken down to make room for a question asked after it.
    bool keptInSight = false;
    // A question its sender asked before of the kind, asked anew (a file offered again).
    bool askedAgain = false;
};

struct Keeper {
    std::list<Request> standing;
    std::deque<Request> waiting;
    std::size_t notKept = 0; // further senders' requests not kept while the waiting list was full
    uint64_t nextId = 1;
    // The notice of what waits: one box whose text follows the waiting list.
    uint64_t noticeId = 0;
    std::shared_ptr<PromptText> noticeText;
    bool noticeClosedByUser = false;
    bool pumping = false, pumpAgain = false, pumpAsked = false, sightAsked = false;
    // The standing boxes that were out of sight when the notice was last worked out: one that
    // goes out of sight since is news, which the notice tells even if the user closed it.
    std::vector<uint64_t> outOfSight;
    // The screen had no place for the request first in turn: what waits builds no box to find
    // none again until something could have freed a place (a box answered, closed or taken back
    // with no place held for its asker, a held place let go, the user's dialog moved or closed,
    // the screen changed). For what nothing tells, the retry tries again on its own, each time a
    // pace longer while it finds the screen still full: a program whose boxes wait on a full
    // screen is woken next to never. No retry runs while nothing waits.
    bool screenFull = false;
    QPointer<QTimer> retry;
    int retriesInVain = 0;
    // The user answered a box: the next that stands from what waits stands in the place he freed.
    bool userFreedAPlace = false;
    // That box is being placed now: questions asked anew may give way to it.
    bool placingWhatTheUserBrought = false;
    // Askers' questions by sender and kind, with when the last one asked would have timed out:
    // a question that comes before then is his earlier one asked anew (a file offered again,
    // whether he took the last back or the user answered it).
    std::unordered_map<std::string, int64_t> askedUntil;
    std::shared_ptr<OutsideBoxes::State> own = std::make_shared<OutsideBoxes::State>();
};

// Lives as long as the process: owners that are statics themselves go after it at exit.
Keeper& keeper()
{
    static Keeper* k = new Keeper;
    return *k;
}

void countIn(const Request& r, std::size_t OutsideBoxes::State::*field, int by)
{
    if (auto owner = r.owner.lock())
        (*owner).*field = static_cast<std::size_t>(static_cast<long>((*owner).*field) + by);
}

bool sameRequest(const Request& r, const OutsideBoxes::State* owner, const Notice& n)
{
    if (r.ownerKey == nullptr || r.ownerKey != owner || r.prompt.kind != n.kind)
        return false;
    return n.sender.empty() ? r.sender.empty() && r.prompt.text == n.text : r.sender == n.sender;
}

// A notice the program ends right after (the server lost, the login taken elsewhere): shown
// first and past the bound by a few places, as it is the last thing the program shows.
bool programNotice(const Request& r) { return r.ownerKey != nullptr && r.prompt.anywhere; }

void dropRetry()
{
    Keeper& k = keeper();
    delete k.retry.data();
    k.retriesInVain = 0;
}

// The retry, once armed, is not put off by what happens meanwhile: it fires when its time comes
// however busy the screen is.
void roomFreed() { keeper().screenFull = false; }

void pump();

// How many times longer than a pace the retry waits at most: one try in half a minute.
constexpr int kLongestRetryDoublings = 7;

// Tries what waits again once the screen was found full: a pace later the first time, then each
// time twice as long while it finds no place, until a box stands from what waits.
void armRetry()
{
    Keeper& k = keeper();
    if (k.retry || !QCoreApplication::instance() || programEnding())
        return;
    k.retry = new QTimer(QCoreApplication::instance());
    k.retry->setObjectName(QStringLiteral("kvo-outside-box-retry"));
    k.retry->setSingleShot(true);
    QObject::connect(k.retry, &QTimer::timeout, k.retry, [] {
        Keeper& k = keeper();
        k.retry->setObjectName({});
        k.retry->deleteLater();
        k.retry.clear();
        if (k.waiting.empty() || programEnding())
            return;
        k.retriesInVain = std::min(k.retriesInVain + 1, kLongestRetryDoublings);
        k.screenFull = false;
        pump();
    });
    const int64_t wait = intervalMs(kFullScreenRetry) << k.retriesInVain;
    k.retry->start(static_cast<int>(std::min<int64_t>(wait, std::numeric_limits<int>::max())));
}

void roomFull() { keeper().screenFull = true; }

bool mayTryThePlaces() { return !keeper().screenFull; }

bool ownersBox(const Request& r)
{
    const Keeper& k = keeper();
    return r.ownerKey != nullptr && r.ownerKey != k.own.get();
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

void answered(uint64_t id, PromptAnswer answer)
{
    Keeper& k = keeper();
    const auto it = std::find_if(k.standing.begin(), k.standing.end(), [&](const Request& r) { return r.id == id; });
    // Withdrawn: its owner went, or a newer request of its sender took its place.
    if (it == k.standing.end())
        return;
    Request box = std::move(*it);
    k.standing.erase(it);
    countIn(box, &OutsideBoxes::State::open, -1);
    // Taken back by its asker, a question's place is held for his next one (the prompter lets
    // it go after a while and says so): the screen is no freer for what waits meanwhile.
    const bool placeHeld = !box.ownerKey && !box.prompt.sender.empty() && box.prompt.withdrawal &&
                           box.prompt.withdrawal->withdrawn();
    const bool byTheUser = answer != PromptAnswer::Silent;
    if (box.id == k.noticeId) {
        k.noticeId = 0;
        k.noticeClosedByUser = true;
        // Read: what was not kept has been told.
        k.notKept = 0;
    }
    if (!placeHeld)
        roomFreed();
    if (byTheUser)
        k.userFreedAPlace = true;
    // What the user's dialog hid is first in turn: his answer brings it into sight, in the place
    // he freed, and it stays there as what he brought into sight does.
    if (byTheUser && !programEnding()) {
        k.placingWhatTheUserBrought = true;
        const PromptWithdrawal* shown = detail::showFirstHidden();
        k.placingWhatTheUserBrought = false;
        if (shown) {
            k.userFreedAPlace = false;
            for (Request& r : k.standing)
                if (r.prompt.withdrawal.get() == shown)
                    r.keptInSight = true;
        }
    }
    if (!programEnding()) {
        if (box.answer)
            box.answer(answer);
        else if (box.done && !box.owner.expired())
            box.done(resultOf(answer, box.prompt.style));
    }
    pump();
}

// Shows the request where the prompter finds a place; false, and nothing shown, when it finds none.
bool open(Request request)
{
    Keeper& k = keeper();
    request.id = k.nextId++;
    request.prompt.withdrawal = request.prompt.withdrawal ? request.prompt.withdrawal : std::make_shared<PromptWithdrawal>();
    const uint64_t id = request.id;
    // Known as the notice before it is asked: a prompter may answer it before it returns (a
    // test's script reads it at once), and that answer is the user's closing it.
    const bool notice = request.ownerKey == k.own.get();
    if (notice)
        k.noticeId = id;
    const PromptRequest prompt = request.prompt;
    countIn(request, &OutsideBoxes::State::open, 1);
    k.standing.push_back(std::move(request));
    // A prompter may answer before it returns (a test's script): the box is kept first.
    if (installedPrompter().tryAsk(prompt, [id](PromptAnswer answer) { answered(id, answer); }))
        return true;
    const auto it = std::find_if(k.standing.begin(), k.standing.end(), [&](const Request& r) { return r.id == id; });
    if (it != k.standing.end()) {
        countIn(*it, &OutsideBoxes::State::open, -1);
        k.standing.erase(it);
    }
    if (notice && k.noticeId == id)
        k.noticeId = 0;
    roomFull();
    return false;
}

// Takes the box out of the keeper's list and closes it; its answer reaches nothing.
void withdraw(std::list<Request>::iterator it)
{
    Keeper& k = keeper();
    const std::shared_ptr<PromptWithdrawal> withdrawal = it->prompt.withdrawal;
    countIn(*it, &OutsideBoxes::State::open, -1);
    if (it->id == k.noticeId)
        k.noticeId = 0;
    k.standing.erase(it);
    roomFreed();
    // After the application object went (a static owner at exit) there is no box left to close.
    if (withdrawal && QCoreApplication::instance())
        withdrawal->withdraw();
}

const std::string& waitingName(const Request& r)
{
    return !r.sender.empty() ? r.sender : r.prompt.caption.empty() ? r.prompt.kind : r.prompt.caption;
}

// How a standing box fares on the screen; the notice itself is in sight by its own account.
detail::Sight sightOf(const Request& r)
{
    return r.id == keeper().noticeId ? detail::Sight::InSight : detail::sightOf(r.prompt.withdrawal.get());
}

// The notice's words for what is not in sight as it is now: the boxes that stand out of sight
// (hidden until a place frees, off the screen, under a box that stands over others), then what
// waits, in turn. Read only when the notice's text is.
std::string currentWaitingText()
{
    const Keeper& k = keeper();
    std::vector<std::pair<std::string, std::size_t>> bySender;
    std::unordered_map<std::string_view, std::size_t> at;
    const auto name = [&](const Request& r) {
        const std::string& who = waitingName(r);
        const auto [same, added] = at.try_emplace(who, bySender.size());
        if (added)
            bySender.emplace_back(who, 1);
        else
            ++bySender[same->second].second;
    };
    // What the user's dialog hid first, in the turn it comes back in, then what else stands out
    // of sight.
    std::vector<std::pair<int, const Request*>> outOfSight;
    for (const Request& r : k.standing)
        if (sightOf(r) != detail::Sight::InSight) {
            const int turn = detail::hiddenTurn(r.prompt.withdrawal.get());
            outOfSight.emplace_back(turn < 0 ? std::numeric_limits<int>::max() : turn, &r);
        }
    std::stable_sort(outOfSight.begin(), outOfSight.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [turn, r] : outOfSight)
        name(*r);
    for (const Request& r : k.waiting)
        name(r);
    return waitingText(bySender, k.notKept);
}

// The box goes back first in turn (after the program's own last words), to be shown again as
// places free: taken down to make room, never dropped.
void makeRoom(std::list<Request>::iterator it)
{
    Keeper& k = keeper();
    Request back = *it;
    withdraw(it);
    back.id = 0;
    back.prompt.withdrawal.reset();
    const auto after = std::find_if(k.waiting.begin(), k.waiting.end(), [](const Request& r) { return !programNotice(r); });
    countIn(back, &OutsideBoxes::State::waiting, 1);
    k.waiting.insert(after, std::move(back));
    roomFull();
    if (k.noticeText)
        k.noticeText->changed();
}

void forgetWaitingQuestion(uint64_t id);

// A question its asker keeps that found no place waits first in turn (after the program's last
// words), as its time runs; one its sender asked anew waits behind what waits already, which his
// changes of mind would otherwise keep out of sight for as long as he goes on. Taken back
// meanwhile, it goes from the list at once, so that the notice names only what still asks.
void waitAsAsked(Request request)
{
    Keeper& k = keeper();
    request.id = k.nextId++;
    const uint64_t id = request.id;
    const std::shared_ptr<PromptWithdrawal> withdrawal = request.prompt.withdrawal;
    const auto after = request.askedAgain ? k.waiting.end()
                                          : std::find_if(k.waiting.begin(), k.waiting.end(), [](const Request& r) {
                                                return !programNotice(r) && r.ownerKey != nullptr;
                                            });
    k.waiting.insert(after, std::move(request));
    if (!withdrawal)
        return;
    // Withdrawn on any thread: the list is the user-interface thread's.
    withdrawal->onWithdraw([id] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread())
            forgetWaitingQuestion(id);
        else
            QMetaObject::invokeMethod(app, [id] { forgetWaitingQuestion(id); }, Qt::QueuedConnection);
    });
}

// Whether the asker's question is one he asked before of the kind, asked anew; remembers it. A
// question with no time-out of its own is remembered until newer senders push it out.
bool askedAnew(const PromptRequest& question)
{
    if (question.sender.empty())
        return false;
    Keeper& k = keeper();
    const int64_t now = nowMs();
    std::erase_if(k.askedUntil, [now](const auto& asked) { return asked.second <= now; });
    std::string key = question.sender + '\n' + question.kind;
    const auto before = k.askedUntil.find(key);
    const bool anew = before != k.askedUntil.end();
    if (!anew && k.askedUntil.size() >= kWaitingBoxes)
        k.askedUntil.erase(std::min_element(k.askedUntil.begin(), k.askedUntil.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; }));
    k.askedUntil[std::move(key)] =
        question.timeoutMs > 0 ? now + static_cast<int64_t>(question.timeoutMs) : std::numeric_limits<int64_t>::max();
    return anew;
}

// Shows the request now, past the bound, in a place of its own: where the screen has none free,
// the newest of the owners' boxes make room, but not one the user brought into sight by
// answering another, and none for a question asked anew, which would otherwise take a box down
// at each of its sender's changes of mind. A question its asker keeps that still finds no place
// waits first in turn, never over the user's dialog; the keeper's own notice, with nothing left
// to make room, stands wherever it can, as the program's last word does.
void standNow(Request request, bool takesNoBoxDown = false)
{
    Keeper& k = keeper();
    request.prompt.atOnce = true;
    for (;;) {
        if (request.prompt.liveText)
            request.prompt.text = request.prompt.liveText->text();
        if (open(request))
            return;
        if (takesNoBoxDown)
            break;
        const auto newest = std::find_if(k.standing.rbegin(), k.standing.rend(), [](const Request& r) {
            return ownersBox(r) && !programNotice(r) && !r.keptInSight;
        });
        if (newest == k.standing.rend())
            break;
        makeRoom(std::next(newest).base());
    }
    if (!request.ownerKey) {
        waitAsAsked(std::move(request));
        return;
    }
    request.prompt.anywhere = true;
    open(std::move(request));
}

// The notice of what waits: stands while anything waits or was not kept (unless the user closed
// it and nothing came since), past the bound and whatever the screen's size, as nothing else
// tells the user of what he does not see; its words follow the list in place, a few times a
// second at most; closed once nothing waits.
void tellWaiting()
{
    Keeper& k = keeper();
    // Worked out from what stands as it is now, whatever took a box out of sight: the user's
    // dialog moved or grew over it, the screen changed.
    std::vector<uint64_t> hidden;
    for (const Request& r : k.standing)
        if (sightOf(r) == detail::Sight::Hidden)
            hidden.push_back(r.id);
    if (std::any_of(hidden.begin(), hidden.end(), [&](uint64_t id) {
            return std::find(k.outOfSight.begin(), k.outOfSight.end(), id) == k.outOfSight.end();
        }))
        k.noticeClosedByUser = false;
    k.outOfSight = std::move(hidden);
    const auto notice = std::find_if(k.standing.begin(), k.standing.end(), [&](const Request& r) { return r.id == k.noticeId; });
    if (k.waiting.empty() && k.notKept == 0 && k.outOfSight.empty()) {
        k.noticeClosedByUser = false;
        if (notice != k.standing.end())
            withdraw(notice);
        return;
    }
    if (notice != k.standing.end()) {
        if (k.noticeText)
            k.noticeText->changed();
        return;
    }
    if (k.noticeClosedByUser || programEnding())
        return;
    Request r;
    r.owner = k.own;
    r.ownerKey = k.own.get();
    r.prompt.kind = std::string(kNotShownNotice);
    r.prompt.caption = "kavuno";
    r.prompt.style = MB_OK | MB_ICONINFORMATION;
    k.noticeText = std::make_shared<PromptText>(currentWaitingText, intervalMs(kWaitingNoticePace));
    r.prompt.liveText = k.noticeText;
    // What waits is only questions asked anew, which take no box down: nor does the notice that
    // names them, which would otherwise do it for them.
    const bool onlyAskedAnew =
        std::all_of(k.waiting.begin(), k.waiting.end(), [](const Request& w) { return w.ownerKey == nullptr; });
    standNow(std::move(r), onlyAskedAnew);
}

// Shows what waits, in order, while places are free.
void pump()
{
    Keeper& k = keeper();
    if (k.pumping) {
        k.pumpAgain = true;
        return;
    }
    k.pumping = true;
    do {
        k.pumpAgain = false;
        while (!k.waiting.empty() && !programEnding()) {
            Request next = std::move(k.waiting.front());
            k.waiting.pop_front();
            countIn(next, &OutsideBoxes::State::waiting, -1);
            if (next.ownerKey != nullptr && next.owner.expired())
                continue;
            if (next.prompt.withdrawal && next.prompt.withdrawal->withdrawn()) {
                if (next.answer)
                    next.answer(PromptAnswer::Silent);
                continue;
            }
            const auto standing = static_cast<std::size_t>(std::count_if(k.standing.begin(), k.standing.end(), ownersBox));
            const bool fits = !ownersBox(next) || standing < kOpenBoxes ||
                              (programNotice(next) && standing < kOpenBoxes + kProgramNotices);
            // Where the screen had no place a moment ago, no box is built to find none again.
            next.keptInSight = k.userFreedAPlace;
            k.placingWhatTheUserBrought = k.userFreedAPlace;
            const bool stood = fits && (programNotice(next) || mayTryThePlaces()) && open(next);
            k.placingWhatTheUserBrought = false;
            if (!stood) {
                next.keptInSight = false;
                countIn(next, &OutsideBoxes::State::waiting, 1);
                k.waiting.push_front(std::move(next));
                break;
            }
            k.userFreedAPlace = false;
            k.retriesInVain = 0;
        }
        if (!programEnding())
            tellWaiting();
    } while (k.pumpAgain);
    k.pumping = false;
    k.userFreedAPlace = false;
    if (k.waiting.empty())
        dropRetry();
    else if (k.screenFull)
        armRetry();
}

void wait(Request request, bool first)
{
    Keeper& k = keeper();
    countIn(request, &OutsideBoxes::State::waiting, 1);
    if (first)
        k.waiting.push_front(std::move(request));
    else
        k.waiting.push_back(std::move(request));
}

Request requestOf(const std::shared_ptr<OutsideBoxes::State>& owner, Notice notice)
{
    Request r;
    r.owner = owner;
    r.ownerKey = owner.get();
    r.sender = std::move(notice.sender);
    r.prompt.kind = std::move(notice.kind);
    r.prompt.caption = std::move(notice.caption);
    r.prompt.text = std::move(notice.text);
    r.prompt.style = notice.style;
    r.done = std::move(notice.done);
    r.prompt.anywhere = notice.endsProgram;
    return r;
}

void show(const std::shared_ptr<OutsideBoxes::State>& owner, Notice notice)
{
    if (programEnding())
        return;
    Keeper& k = keeper();
    const auto same = std::find_if(k.standing.begin(), k.standing.end(),
                                   [&](const Request& r) { return sameRequest(r, owner.get(), notice); });
    if (same != k.standing.end()) {
        // The same sender asks again: one box, and the answer goes to the newest request.
        if (same->prompt.text == notice.text && same->prompt.style == notice.style) {
            same->done = std::move(notice.done);
            return;
        }
        // Its new words in a box of its own, first in turn: it stood already.
        withdraw(same);
        wait(requestOf(owner, std::move(notice)), true);
        pump();
        return;
    }
    const auto waiting = std::find_if(k.waiting.begin(), k.waiting.end(),
                                      [&](const Request& r) { return sameRequest(r, owner.get(), notice); });
    if (waiting != k.waiting.end()) {
        // Keeps its turn with the newest words and answer.
        const std::size_t at = static_cast<std::size_t>(waiting - k.waiting.begin());
        countIn(*waiting, &OutsideBoxes::State::waiting, -1);
        k.waiting[at] = requestOf(owner, std::move(notice));
        countIn(k.waiting[at], &OutsideBoxes::State::waiting, 1);
        pump();
        return;
    }
    if (k.waiting.size() >= kWaitingBoxes) {
        ++k.notKept;
        debugOutput("kvo: a box from outside was not kept: %zu wait already\n", kWaitingBoxes);
        k.noticeClosedByUser = false;
        pump();
        return;
    }
    Request request = requestOf(owner, std::move(notice));
    // Notices the program ends after go before what waits; among themselves, in order.
    const bool first = programNotice(request);
    if (first) {
        const auto after = std::find_if(k.waiting.begin(), k.waiting.end(), [](const Request& r) { return !programNotice(r); });
        countIn(request, &OutsideBoxes::State::waiting, 1);
        k.waiting.insert(after, std::move(request));
    } else {
        wait(std::move(request), false);
    }
    // Something new waits, if it cannot be shown: the notice names it even if the user closed it.
    k.noticeClosedByUser = false;
    pump();
}

void forgetWaitingQuestion(uint64_t id)
{
    Keeper& k = keeper();
    const auto it = std::find_if(k.waiting.begin(), k.waiting.end(), [id](const Request& r) { return r.id == id; });
    if (it == k.waiting.end())
        return;
    const Request gone = std::move(*it);
    k.waiting.erase(it);
    if (gone.answer && !programEnding())
        gone.answer(PromptAnswer::Silent);
    if (!programEnding())
        pump();
}

void closeOwned(const OutsideBoxes::State* owner)
{
    Keeper& k = keeper();
    for (auto it = k.standing.begin(); it != k.standing.end();) {
        if (it->ownerKey == owner)
            withdraw(it++);
        else
            ++it;
    }
    const auto gone = std::remove_if(k.waiting.begin(), k.waiting.end(), [&](const Request& r) { return r.ownerKey == owner; });
    for (auto it = gone; it != k.waiting.end(); ++it)
        countIn(*it, &OutsideBoxes::State::waiting, -1);
    k.waiting.erase(gone, k.waiting.end());
    if (!programEnding())
        pump();
}

} // namespace

namespace detail {

// A question whose asker keeps it itself (a peer's connect request or file offer, with a time-out
// and a withdrawal of its own) stands at once, before whatever waits and past the bound: its
// time runs from when it was asked, so the user has all of it only if it is in sight from then.
// The peer kernel keeps one of each a slot, which bounds them.
void placeAsked(const PromptRequest& request, std::function<void(PromptAnswer)> done)
{
    if (programEnding())
        return;
    if (request.withdrawal && request.withdrawal->withdrawn()) {
        if (done)
            done(PromptAnswer::Silent);
        return;
    }
    Request r;
    // Named by what he calls himself; known by his connection.
    r.sender = request.senderName.empty() ? request.sender : request.senderName;
    r.prompt = request;
    r.answer = std::move(done);
    r.askedAgain = askedAnew(request);
    const bool anew = r.askedAgain;
    standNow(std::move(r), anew);
    // Boxes that made room for it wait again, and the notice names them.
    pump();
}

bool placingWhatTheUserBrought() { return keeper().placingWhatTheUserBrought; }

bool mayGiveWay(const PromptWithdrawal* asked)
{
    const Keeper& k = keeper();
    if (!k.placingWhatTheUserBrought || !asked)
        return false;
    return std::any_of(k.standing.begin(), k.standing.end(), [asked](const Request& r) {
        return r.prompt.withdrawal.get() == asked && !r.ownerKey && r.askedAgain && !r.keptInSight;
    });
}

bool broughtIntoSight(const PromptWithdrawal* asked)
{
    const Keeper& k = keeper();
    return asked && std::any_of(k.standing.begin(), k.standing.end(), [asked](const Request& r) {
        return r.prompt.withdrawal.get() == asked && r.keptInSight;
    });
}

void giveWay(const PromptWithdrawal* asked)
{
    Keeper& k = keeper();
    const auto it = std::find_if(k.standing.begin(), k.standing.end(),
                                 [asked](const Request& r) { return r.prompt.withdrawal.get() == asked; });
    if (!asked || it == k.standing.end() || it->ownerKey)
        return;
    Request back = std::move(*it);
    k.standing.erase(it);
    // Its asker still holds the withdrawal, and its time still runs: it waits as it would have,
    // had it found no place, and is named by the notice.
    waitAsAsked(std::move(back));
    roomFull();
    if (k.noticeText)
        k.noticeText->changed();
}

void forgetEveryBox()
{
    Keeper& k = keeper();
    while (!k.standing.empty())
        withdraw(k.standing.begin());
    for (const Request& r : k.waiting)
        countIn(r, &OutsideBoxes::State::waiting, -1);
    k.waiting.clear();
    k.notKept = 0;
    k.noticeId = 0;
    k.noticeText.reset();
    k.noticeClosedByUser = false;
    k.screenFull = false;
    k.userFreedAPlace = false;
    k.placingWhatTheUserBrought = false;
    k.askedUntil.clear();
    k.outOfSight.clear();
    dropRetry();
}

void outsideSightChanged()
{
    Keeper& k = keeper();
    if (k.sightAsked || !QCoreApplication::instance() || programEnding())
        return;
    k.sightAsked = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        keeper().sightAsked = false;
        if (!programEnding())
            pump();
    });
}

} // namespace detail

std::string waitingText(const std::vector<std::pair<std::string, std::size_t>>& bySender, std::size_t notKept)
{
    std::string text = "Waiting to be shown as boxes close:";
    std::size_t named = 0, rest = 0;
    for (const auto& [who, count] : bySender) {
        if (named++ < kNamedWaiting)
            text += "\n" + who + (count > 1 ? " (" + std::to_string(count) + ")" : std::string());
        else
            rest += count;
    }
    if (rest > 0)
        text += "\nand " + std::to_string(rest) + " more";
    if (notKept > 0)
        text += "\nNot kept, as too many were waiting: " + std::to_string(notKept);
    return text;
}

void outsideRoomChanged()
{
    Keeper& k = keeper();
    if (k.pumpAsked || !QCoreApplication::instance() || programEnding())
        return;
    k.pumpAsked = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        keeper().pumpAsked = false;
        roomFreed();
        pump();
    });
}

PromptText::PromptText(std::function<std::string()> source, uint32_t paceMs) : source_(std::move(source)), paceMs_(paceMs)
{
}

const std::string& PromptText::text() const
{
    if (stale_) {
        text_ = source_ ? source_() : std::string();
        stale_ = false;
    }
    return text_;
}

void PromptText::changed()
{
    stale_ = true;
    if (tellAsked_)
        return;
    const int64_t wait = toldAtMs_ < 0 ? 0 : toldAtMs_ + static_cast<int64_t>(paceMs_) - nowMs();
    if (wait <= 0 || !QCoreApplication::instance() || weak_from_this().expired()) {
        tell();
        return;
    }
    tellAsked_ = true;
    QTimer::singleShot(std::chrono::milliseconds(wait), QCoreApplication::instance(), [self = weak_from_this()] {
        if (const auto text = self.lock()) {
            text->tellAsked_ = false;
            text->tell();
        }
    });
}

void PromptText::tell()
{
    if (text() == told_)
        return;
    told_ = text();
    toldAtMs_ = nowMs();
    if (change_)
        change_(told_);
}

OutsideBoxes::OutsideBoxes() : state_(std::make_shared<State>()) {}

OutsideBoxes::~OutsideBoxes() { closeOwned(state_.get()); }

void OutsideBoxes::show(Notice notice) { kvo::show(state_, std::move(notice)); }

void OutsideBoxes::closeAll() { closeOwned(state_.get()); }

std::size_t OutsideBoxes::open() const { return state_->open; }

std::size_t OutsideBoxes::waiting() const { return state_->waiting; }

OutsideBoxes& programBoxes()
{
    // Never destroyed: a static's destructor would close its boxes after main has returned, when
    // the toolkit and the keeper may be gone already (a box still open at the end crashed the
    // exit). The process ends with them, and their answers reach nothing.
    static OutsideBoxes* boxes = new OutsideBoxes;
    return *boxes;
}

std::size_t outsideBoxesOpen() { return keeper().standing.size(); }

std::size_t outsideBoxesWaiting() { return keeper().waiting.size(); }

} // namespace kvo
