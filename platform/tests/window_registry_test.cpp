/*
 * Tests the window message layer. Windows created through HiddenWindow or createWindow get a
 * KvoHWnd id; posts and sends from any thread reach the handler on the owner thread; timers fire
 * with their ids until they are killed; and a destroyed id is refused by every call. Recorder logs
 * each message together with the thread that handled it. The tests rely on the main thread's
 * windows receiving messages while waitUntil waits. The cross-thread cases check that a thread
 * blocked in a send or a destroy still serves sends made to its own windows, and that a window
 * whose thread ends is retired.
 */
#include "kvo/window.h"

#include "kvo/testing/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvo {
namespace {

using test::waitUntil;

// Private message numbers above WM_USER, so they cannot be mistaken for system messages such as
// WM_TIMER.
constexpr uint32_t WM_PROBE = WM_USER + 1;
constexpr uint32_t WM_MARK = WM_USER + 2;

// The handling thread is recorded so the tests can check that delivery happened on the owner
// thread.
struct Received {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    std::thread::id thread;
};

// Records every message; a send's result comes from reply (message, wParam, lParam -> result).
class Recorder : public HiddenWindow {
public:
    using HiddenWindow::HiddenWindow;
    // The message is logged before reply runs, so it is recorded even when reply makes a nested
    // send.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        received.push_back({message, wParam, lParam, std::this_thread::get_id()});
        return reply ? reply(message, wParam, lParam) : 0;
    }
    // Matches both the message and wParam; for WM_TIMER the wParam is the timer id, and for the
    // probes it is the sender index.
    size_t count(uint32_t message, uintptr_t wParam) const
    {
        size_t n = 0;
        for (const Received& r : received)
            n += r.message == message && r.wParam == wParam;
        return n;
    }
    std::vector<Received> received; // touched on the owner thread only
    std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> reply;
};

TEST(WindowMessages, PostsFromManyThreadsArriveOnTheOwnerThreadInOrderPerSender)
{
    Recorder window;
    // 8 senders × 2000 posts gives the 16000 messages that the wait expects.
    constexpr int kSenders = 8;
    constexpr int kPerSender = 2000;
    std::vector<std::thread> senders;
    std::atomic<int> failedPosts{0};
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i)
                if (!postMessage(window.hwnd(), WM_PROBE, static_cast<uintptr_t>(s), i))
                    ++failedPosts;
        });
    // The wait comes before the joins, because delivery happens on this thread only while it
    // waits.
    ASSERT_TRUE(waitUntil([&] { return window.received.size() == kSenders * kPerSender; }));
    for (auto& t : senders)
        t.join();

    EXPECT_EQ(failedPosts.load(), 0);
    std::vector<intptr_t> next(kSenders, 0);
    for (const Received& r : window.received) {
        ASSERT_EQ(r.thread, std::this_thread::get_id());
        ASSERT_EQ(r.message, WM_PROBE);
        ASSERT_LT(r.wParam, static_cast<uintptr_t>(kSenders));
        // next[s] holds the lParam expected next from sender s, so any reordering within one
        // sender fails here.
        ASSERT_EQ(r.lParam, next[r.wParam]++) << "sender " << r.wParam << " out of order";
    }
}

TEST(WindowMessages, PostToNoWindowOrADestroyedOneIsRefusedAndQueuedOnesAreDropped)
{
    // Id 0 names no window.
    EXPECT_FALSE(postMessage(0, WM_PROBE, 1, 2));

    Recorder witness;
    auto doomed = std::make_unique<Recorder>();
    const KvoHWnd doomedId = doomed->hwnd();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(postMessage(doomedId, WM_PROBE, 0, i));
    ASSERT_TRUE(setTimer(doomedId, 1, 10));
    doomed.reset(); // destroys the window and frees its target with messages still queued

    // Once the window is destroyed, every call on its id fails, and a send returns 0.
    EXPECT_FALSE(isWindow(doomedId));
    EXPECT_FALSE(postMessage(doomedId, WM_PROBE, 0, 99));
    EXPECT_EQ(sendMessage(doomedId, WM_PROBE, 0, 0), 0);
    EXPECT_FALSE(setTimer(doomedId, 2, 10));
    EXPECT_FALSE(destroyWindow(doomedId));
    EXPECT_FALSE(destroyWindow(0));

    // Everything queued before the mark has been handled (or dropped) once the mark arrives;
    // a second timer on the witness runs long enough for a dead timer to have fired.
    ASSERT_TRUE(setTimer(witness.hwnd(), 5, 10));
    // Three ticks of the witness's 10 ms timer leave time for the doomed window's 10 ms timer to
    // fire, had it survived the destroy.
    ASSERT_TRUE(waitUntil([&] { return witness.count(WM_TIMER, 5) >= 3; }));
    ASSERT_TRUE(postMessage(witness.hwnd(), WM_MARK, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return witness.count(WM_MARK, 0) == 1; }));
    // None of the ten probes queued for the doomed window may surface on the witness.
    EXPECT_EQ(witness.count(WM_PROBE, 0), 0u);
}

TEST(WindowMessages, TimersFireWithTheirIdsUntilKilled)
{
    Recorder window;
    ASSERT_TRUE(setTimer(window.hwnd(), 7, 10));
    ASSERT_TRUE(setTimer(window.hwnd(), 9, 15));
    // Two timers of 10 and 15 ms; the test waits until each has fired at least three times.
    ASSERT_TRUE(waitUntil([&] { return window.count(WM_TIMER, 7) >= 3 && window.count(WM_TIMER, 9) >= 3; }));
    for (const Received& r : window.received) {
        EXPECT_EQ(r.message, WM_TIMER);
        EXPECT_TRUE(r.wParam == 7 || r.wParam == 9);
    }

    EXPECT_TRUE(killTimer(window.hwnd(), 7));
    // Once timer 7 is killed it no longer exists, so a second kill fails.
    EXPECT_FALSE(killTimer(window.hwnd(), 7));
    const size_t sevens = window.count(WM_TIMER, 7);
    const size_t nines = window.count(WM_TIMER, 9);
    // While timer 9 ticks three more times, the count for timer 7 must not change.
    ASSERT_TRUE(waitUntil([&] { return window.count(WM_TIMER, 9) >= nines + 3; }));
    EXPECT_EQ(window.count(WM_TIMER, 7), sevens);
}

TEST(WindowMessages, SendReturnsTheHandlersResultFromAnyThread)
{
    Recorder window;
    window.reply = [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        // For example, (WM_PROBE + 3) × 2 for the first send below.
        return static_cast<intptr_t>(message + wParam) * lParam;
    };
    EXPECT_EQ(sendMessage(window.hwnd(), WM_PROBE, 3, 2), (WM_PROBE + 3) * 2);

    std::atomic<intptr_t> fromThread{-1};
    // −1 marks "no answer yet"; the real result is positive, so the wait ends only when the send
    // has returned.
    std::thread sender([&] { fromThread = sendMessage(window.hwnd(), WM_PROBE, 5, 10); });
    ASSERT_TRUE(waitUntil([&] { return fromThread.load() != -1; }));
    sender.join();
    EXPECT_EQ(fromThread.load(), (WM_PROBE + 5) * 10);
    EXPECT_EQ(window.received.back().thread, std::this_thread::get_id());
    // A send to id 0 returns 0 without calling any handler.
    EXPECT_EQ(sendMessage(0, WM_PROBE, 0, 0), 0);
}

TEST(WindowMessages, ThreadsSendingToEachOthersWindowsDoNotDeadlock)
{
    // The worker owns a window but runs no event loop: it only waits in its own send, and must
    // still serve the send that the main window's handler makes back to it.
    Recorder mainWindow;
    // The id is atomic because the worker stores it and the main thread's handler reads it.
    std::atomic<KvoHWnd> workerWindow{0};
    std::atomic<intptr_t> result{-1};
    mainWindow.reply = [&](uint32_t, uintptr_t, intptr_t lParam) {
        // The worker sends 20 to the main window; its handler sends 20 back to the worker's
        // window, which answers 40; the handler returns 41.
        return sendMessage(workerWindow.load(), WM_PROBE, 0, lParam) + 1;
    };
    std::thread worker([&] {
        Recorder own;
        own.reply = [](uint32_t, uintptr_t, intptr_t lParam) { return lParam * 2; };
        workerWindow = own.hwnd();
        // The worker runs no event loop, so this blocked send must itself serve the nested send to
        // `own`.
        result = sendMessage(mainWindow.hwnd(), WM_PROBE, 0, 20);
    });
    ASSERT_TRUE(waitUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 41);
}

TEST(WindowMessages, DestroyFromAnotherThreadServesTheSendOfTheRunningHandler)
{
    // The main window's handler sends to a window of the worker while the worker destroys the
    // main window. The destroy waits for the handler to return, and must serve its send
    // meanwhile, or each thread waits for the other for ever.
    Recorder mainWindow;
    const KvoHWnd mainId = mainWindow.hwnd();
    std::atomic<KvoHWnd> workerWindow{0};
    std::atomic<bool> entered{false}, destroyed{false};
    std::atomic<intptr_t> answer{-1};
    // The handler sends 21 to the worker's window, which doubles it to 42, while the worker is
    // destroying this window.
    mainWindow.reply = [&](uint32_t, uintptr_t, intptr_t lParam) {
        entered = true;
        answer = sendMessage(workerWindow.load(), WM_PROBE, 0, lParam);
        return intptr_t(0);
    };
    std::thread worker([&] {
        Recorder own;
        own.reply = [](uint32_t, uintptr_t, intptr_t lParam) { return lParam * 2; };
        workerWindow = own.hwnd();
        // The worker waits until the handler is running, so the destroy overlaps the handler's
        // send.
        while (!entered.load())
            std::this_thread::yield();
        destroyed = destroyWindow(mainId);
    });
    // The worker's window must exist before the post, or the handler would send to id 0.
    while (workerWindow.load() == 0)
        std::this_thread::yield();
    // The handler runs on this thread during the following waitUntil.
    ASSERT_TRUE(postMessage(mainId, WM_PROBE, 0, 21));
    ASSERT_TRUE(waitUntil([&] { return destroyed.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_FALSE(isWindow(mainId));
}

TEST(WindowMessages, SendToAWindowWhoseThreadEndsReturnsZero)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<KvoHWnd> id{0};
    std::thread owner([&] {
        struct Answer : MessageTarget {
            intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 5; }
        } target;
        id = createWindow(&target); // never destroyed: the end of its thread must retire it
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    while (id.load() == 0)
        std::this_thread::yield();
    // The owner only waits on the condition variable and never serves messages. The send can end
    // only when the thread's end retires the window, and it then returns 0 rather than the
    // handler's 5.
    std::thread sender([&] { EXPECT_EQ(sendMessage(id.load(), WM_PROBE, 0, 0), 0); });
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    owner.join();
    sender.join();
    EXPECT_FALSE(isWindow(id.load()));
}

TEST(WindowMessages, ChildrenAreFoundByControlIdAndIdsAreNotReused)
{
    Recorder parent;
    // A child is created with its parent's id and a control id, which findChildWindow looks up.
    Recorder first(parent.hwnd(), 200003);
    Recorder second(parent.hwnd(), 200004);
    EXPECT_EQ(findChildWindow(parent.hwnd(), 200004), second.hwnd());
    EXPECT_EQ(findChildWindow(parent.hwnd(), 200005), 0u);
    EXPECT_EQ(windowParent(first.hwnd()), parent.hwnd());
    EXPECT_EQ(windowParent(parent.hwnd()), 0u);

    KvoHWnd previous = 0;
    {
        Recorder gone;
        previous = gone.hwnd();
    }
    Recorder next;
    // A destroyed window's id is not given to the next window created.
    EXPECT_NE(next.hwnd(), previous);
    EXPECT_FALSE(isWindow(previous));
    // A null target is refused with id 0.
    EXPECT_EQ(createWindow(nullptr), 0u);
}

} // namespace
} // namespace kvo
