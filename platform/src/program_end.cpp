#include "kvo/program_end.h"

#include "profile_writer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kvo {
namespace {

std::atomic<bool> ending{false};

// The one thread that ends the process at the deadline. Never joined nor destroyed: it must
// outlive every static, which is why it is a detached thread over leaked state.
struct Deadline {
    std::mutex mutex;
    std::condition_variable closer;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    int status = 0;
    bool running = false;
    // What the end would lose now, in the order first marked.
    std::vector<const char*> unkept;
};

Deadline& deadline()
{
    static auto* instance = new Deadline;
    return *instance;
}

// How long the settings' writes may put the bound off: a few writes of each settings file on a
// disk that takes a second a sync. Only a hung disk is cut.
constexpr int kSettingsWriteBoundMs = 15000;

[[noreturn]] void waitForDeadline(Deadline* d)
{
    std::unique_lock lock(d->mutex);
    // The bound is on the end's own work: the time the disk takes to write the settings, one
    // under way included, is not counted, so a slow disk never cuts them short.
    for (;;) {
        const int settingsMs = std::min(detail::settingsWriteMsDuringEnd(), kSettingsWriteBoundMs);
        const auto until = d->at + std::chrono::milliseconds(settingsMs);
        if (std::chrono::steady_clock::now() >= until)
            break;
        d->closer.wait_until(lock, until);
    }
    // A slow disk must not cost the user his settings: what the settings still owe the disk is
    // written first (by their own writer thread; this one only waits), and marked kept if it was.
    lock.unlock();
    detail::finishProfileWritesWithin(std::max(0, kSettingsWriteBoundMs - detail::settingsWriteMsDuringEnd()));
    lock.lock();
    if (d->unkept.empty()) {
        // Not exit(): what is stuck may be exit's own handlers or a static's destructor.
        ::_exit(d->status);
    }
    // Said whether or not debugging is on: the user has lost something. One write, no
    // allocation: the heap's lock may be held by the thread that is stuck.
    char line[512];
    std::size_t length = 0;
    const auto add = [&](const char* text) {
        for (; *text && length < sizeof line - 1; ++text)
            line[length++] = *text;
    };
    add("kavuno: the end's bound came first; not kept: ");
    for (std::size_t i = 0; i < d->unkept.size(); ++i) {
        if (i > 0)
            add(", ");
        add(d->unkept[i]);
    }
    add("\n");
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
    ::_exit(kEndedUnkeptStatus);
}

struct EndStops {
    std::mutex mutex;
    std::vector<void (*)()> stops;
};

// Leaked: the stops run from exit handlers, while statics go.
EndStops& endStops()
{
    static auto* instance = new EndStops;
    return *instance;
}

} // namespace

void endProgram()
{
    ending.store(true);
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued, so that it runs on the application's thread whichever loop it is in: exit()
    // returns every loop running there (a box's too) and keeps new ones from starting.
    QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void beginProgramEnd() { ending.store(true); }

bool programEnding() { return ending.load(); }

bool insideNestedEventLoop()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->loopLevel() > 1;
}

void endProcessWithin(int boundMs, int status)
{
    Deadline& d = deadline();
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, boundMs));
    std::lock_guard lock(d.mutex);
    if (at >= d.at)
        return;
    d.at = at;
    d.status = status;
    if (d.running) {
        d.closer.notify_all();
        return;
    }
    try {
        std::thread(waitForDeadline, &d).detach();
        d.running = true;
    } catch (const std::system_error&) {
        // No thread to spare: the clean-up is then not bounded, as before.
    }
}

void markUnkeptAtEnd(const char* what, bool unkept)
{
    Deadline& d = deadline();
    std::lock_guard lock(d.mutex);
    const auto same = [what](const char* other) { return std::strcmp(what, other) == 0; };
    const auto found = std::find_if(d.unkept.begin(), d.unkept.end(), same);
    if (unkept && found == d.unkept.end())
        d.unkept.push_back(what);
    else if (!unkept && found != d.unkept.end())
        d.unkept.erase(found);
}

namespace {

struct QuitQuestions {
    int nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> asks;
};

// Leaked, as the other end state: a library may drop its question from an exit handler.
QuitQuestions& quitQuestions()
{
    static auto* instance = new QuitQuestions;
    return *instance;
}

} // namespace

int addQuitQuestion(std::function<void()> ask)
{
    QuitQuestions& q = quitQuestions();
    q.asks.emplace_back(q.nextId, std::move(ask));
    return q.nextId++;
}

void removeQuitQuestion(int id)
{
    auto& asks = quitQuestions().asks;
    std::erase_if(asks, [id](const auto& a) { return a.first == id; });
}

void askQuitQuestions()
{
    // Each looked up again after the one before: a question's loop may let a library go.
    for (std::size_t i = 0; i < quitQuestions().asks.size(); ++i) {
        const std::function<void()> ask = quitQuestions().asks[i].second;
        if (ask)
            ask();
    }
}

bool anythingUnkeptAtEnd()
{
    Deadline& d = deadline();
    std::lock_guard lock(d.mutex);
    return !d.unkept.empty();
}

int endStatus(int status) { return anythingUnkeptAtEnd() ? kEndedUnkeptStatus : status; }

void stopAtProcessEnd(void (*stop)())
{
    EndStops& e = endStops();
    std::lock_guard lock(e.mutex);
    e.stops.push_back(stop);
}

void runProcessEndStops()
{
    EndStops& e = endStops();
    std::vector<void (*)()> stops;
    {
        std::lock_guard lock(e.mutex);
        stops.swap(e.stops);
    }
    for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
        (*stop)();
}

} // namespace kvo
