// The platform's own ways from outside to a box, against what the user has open: a notice asked
// through the prompter from a timer or from another thread, a question asked without a callback,
// a question a kernel's thread asks with a time-out, a window's posted messages and what they
// post in turn, and queued work that asks a question.
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/window.h"

#include "kvo/testing/outside_table.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvo {
namespace {

constexpr uint32_t kFirst = WM_USER + 10, kFollowUp = WM_USER + 11;

class RunningWindow : public HiddenWindow {
public:
    std::function<void(uint32_t)> run;
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (run)
            run(message);
        return 0;
    }
};

// A kernel's thread that asks through the prompter and goes on with its answer. The table's
// thread never blocks on it: a prompter that ran the box on that thread for the kernel's would
// hold both for ever; the table's waits keep its loop running, so such a box opens, the table
// closes it and says so. The thread shares nothing with the row, which may go first.
class KernelThreadCall {
public:
    KernelThreadCall() = default;
    KernelThreadCall(const KernelThreadCall&) = delete;
    KernelThreadCall& operator=(const KernelThreadCall&) = delete;
    ~KernelThreadCall()
    {
        if (!thread_.joinable())
            return;
        if (test::waitUntil([this] { return returned(); }, std::chrono::seconds(10))) {
            thread_.join();
        } else {
            ADD_FAILURE() << "the kernel's thread never came back from the prompter";
            thread_.detach();
        }
    }
    void start(std::function<int()> call)
    {
        thread_ = std::thread([state = state_, call = std::move(call)] {
            state->result = call();
            state->returned = true;
        });
    }
    bool returned() const { return state_->returned; }
    int result() const { return state_->result; }

private:
    struct State {
        std::atomic<bool> returned{false};
        std::atomic<int> result{-1};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

// One row's world: made afresh for each column.
struct Row {
    test::OutsideSource made;
    RunningWindow window;
    OutsideBoxes owner;
    OutsideWork work;
    bool done = false, yes = false;
    int answer = -1;
    KernelThreadCall kernel;
    const test::OutsideSource& source() const { return made; }
};

using MakeRow = std::function<std::unique_ptr<Row>()>;

std::unique_ptr<Row> noticeFromATimer()
{
    auto row = std::make_unique<Row>();
    Row* r = row.get();
    r->made = {"a notice through the prompter from a timer",
               [r] { r->answer = prompter().messageBox(0, "The line went.", "kavuno", MB_OK); }, [r] {
                   return r->answer == IDOK && test::standingBoxWithText("The line went.");
               }, {}, {}};
    return row;
}

std::unique_ptr<Row> noticeFromAnotherThread()
{
    auto row = std::make_unique<Row>();
    Row* r = row.get();
    r->made = {"a notice through the prompter from another thread",
               [r] { r->kernel.start([] { return prompter().messageBox(0, "A kernel says so.", "kavuno", MB_OK); }); },
               [r] { return r->kernel.result() == IDOK && test::standingBoxWithText("A kernel says so."); }, {}, {}};
    return row;
}

std::unique_ptr<Row> questionWithoutCallback()
{
    auto row = std::make_unique<Row>();
    Row* r = row.get();
    r->made = {"a question asked through the prompter from outside",
               [r] { r->answer = prompter().messageBox(0, "Overwrite?", "kavuno", MB_YESNO); },
               [r] { return r->answer == IDNO && !test::standingBoxWithText("Overwrite?"); }, {}, {}};
    return row;
}

// Another thread posts to a window, whose handler posts a follow-up, whose handler asks.
std::unique_ptr<Row> postedFollowUp()
{
    auto row = std::make_unique<Row>();
    Row* r = row.get();
    r->window.run = [r](uint32_t message) {
        if (message == kFirst)
            postMessage(r->window.hwnd(), kFollowUp, 0, 0);
        else if (message == kFollowUp)
            r->owner.show({"follow-up", "kernel", "Shall the follow-up go on?", "kavuno", MB_YESNO | MB_ICONQUESTION,
                           [r](int answer) { r->yes = answer == IDYES; }});
    };
    r->made = {"a question in the follow-up of a post from another thread",
               [r] { std::thread([r] { postMessage(r->window.hwnd(), kFirst, 0, 0); }).join(); },
               [r] { return r->owner.open() == 1; }, "follow-up", [r] { return r->yes; }};
    return row;
}

std::unique_ptr<Row> queuedWork()
{
    auto row = std::make_unique<Row>();
    Row* r = row.get();
    r->made = {"queued work that asks a question",
               [r] {
                   for (int i = 0; i < 3; ++i)
                       r->work.later("ask", [r, i] {
                           r->done = true;
                           r->owner.show({"queued", "worker", "Piece " + std::to_string(i) + ": go on?", "kavuno",
                                          MB_YESNO | MB_ICONQUESTION, [r](int answer) { r->yes = answer == IDYES; }});
                       });
               },
               [r] { return r->done && r->work.waiting() == 0; }, "queued", [r] { return r->yes; }};
    return row;
}

// A kernel's thread, which runs an event loop of its own as the peer kernel's does, asks the user
// (a file offer, a connect request) with a time-out; the answer comes back on that thread.
struct AskingThread {
    QThread thread;
    QObject* context = new QObject;
    std::atomic<bool> yes{false};
    AskingThread()
    {
        context->moveToThread(&thread);
        thread.start();
    }
    ~AskingThread()
    {
        runThere([this] { delete context; });
        thread.quit();
        thread.wait();
    }
    // Runs job on the thread and waits for it.
    void runThere(std::function<void()> job)
    {
        post(std::move(job));
        // The table's thread keeps its loop running meanwhile: were the job to wait on that
        // thread (a prompter that ran its box there), blocking would hold both for ever.
        if (!test::waitUntil([this] { return hasRun(); }))
            ADD_FAILURE() << "the kernel's thread never came back from its job";
    }
    bool hasRun()
    {
        const std::lock_guard lock(mutex);
        return ran;
    }
    // Hands job to the thread and returns: what arrives from outside waits on nothing. The job
    // and its end are handed over under a lock of ours, not by the queued call: Qt's queue, which
    // ThreadSanitizer cannot see into, carries nothing and orders nothing.
    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex);
            pending = std::move(job);
            ran = false;
        }
        running().store(this);
        QMetaObject::invokeMethod(context, [] {
            AskingThread* there = running().load();
            std::function<void()> taken;
            {
                const std::lock_guard lock(there->mutex);
                taken = std::move(there->pending);
            }
            taken();
            const std::lock_guard lock(there->mutex);
            there->ran = true;
        }, Qt::QueuedConnection);
    }

private:
    static std::atomic<AskingThread*>& running()
    {
        static std::atomic<AskingThread*> current{nullptr};
        return current;
    }
    std::mutex mutex;
    std::function<void()> pending;
    bool ran = false;
};

std::unique_ptr<Row> askedFromAnotherThread()
{
    auto row = std::make_unique<Row>();
    auto asking = std::make_shared<AskingThread>();
    row->made = {"a question asked from a kernel's thread with a time-out",
               [asking] {
                   asking->post([asking] {
                       PromptRequest request;
                       request.kind = "offer";
                       request.caption = "File offer";
                       request.text = "(ben) offers notes.txt. Will you take it?";
                       request.timeoutMs = 60000;
                       request.withdrawal = std::make_shared<PromptWithdrawal>();
                       prompter().ask(request, [asking](PromptAnswer answer) {
                           asking->yes = answer == PromptAnswer::Yes;
                       });
                   });
               },
               [asking] { return asking->hasRun(); }, "offer", [asking] { return asking->yes.load(); }};
    return row;
}

TEST(OutsideTable, ThePlatformsOwnPathsRunNoLoopAndTheirQuestionsStayAnswerable)
{
    test::OutsideTable table;
    for (const MakeRow& make : {MakeRow(noticeFromATimer), MakeRow(noticeFromAnotherThread),
                                MakeRow(questionWithoutCallback), MakeRow(askedFromAnotherThread), MakeRow(postedFollowUp),
                                MakeRow(queuedWork)})
        table.runEveryColumn(make);
}

} // namespace
} // namespace kvo
