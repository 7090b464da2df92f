#include "kernel_startup.h"

#include "slots/connect_requests.h"
#include "threads/heartbeat.h"
#include "kernel_features.h"
#include "kvo/debug.h"
#include "slots/peer_conn_window.h"
#include "peer_intervals.h"
#include "peer_kernel.h"
#include "transport/receive_dispatcher.h"
#include "threads/sender_threads.h"
#include "threads/watchdog.h"
#include "transfer/receive_journal.h"
#include "kvo/program_end.h"
#include "kvo/program_path.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace kvo::peer {

namespace {

std::mutex gLifecycle;
std::atomic<PeerKernel*> gCurrent{nullptr};

// The kernel while it is up. A process that ends without the clean-up (exit() from a library,
// the end of main with the kernel up) destroys it with the other statics: its threads are then
// stopped as the clean-up stops them, each woken from whatever it waits on, before anything
// they use goes. Joining threads that nothing told to stop would hold the process for ever.
struct KernelOwner {
    std::unique_ptr<PeerKernel> kernel;
    ~KernelOwner();
};
KernelOwner gOwner;
std::unique_ptr<PeerKernel>& gKernel = gOwner.kernel;

// How long start-up waits for a worker thread's first cycle.
constexpr uint32_t kThreadStartBoundMs = 5000;

struct ThreadStart {
    KernelThread thread;
    std::function<void(PeerKernel&, WorkerThread&)> body;
};

// The start chain, in order; clean-up stops the threads in the order of the stop chain.
std::vector<ThreadStart> startChain()
{
    return {
        {KernelThread::Watchdog, [](PeerKernel& k, WorkerThread& t) { RunWatchdog(k.watchdogLinks(), t); }},
        {KernelThread::Dispatcher, [](PeerKernel& k, WorkerThread& t) { k.dispatcher().run(t); }},
        {KernelThread::MainSender, [](PeerKernel& k, WorkerThread& t) { k.mainSender().run(t); }},
        {KernelThread::VoiceSender, [](PeerKernel& k, WorkerThread& t) { k.voiceSender().run(t); }},
        {KernelThread::HeartbeatRelay,
         [](PeerKernel& k, WorkerThread& t) { RunHeartbeatRelay(k.heartbeatLinks(), t); }},
        {KernelThread::HeartbeatGenerator,
         [](PeerKernel& k, WorkerThread& t) { RunHeartbeatGenerator(k.heartbeatLinks(), t); }},
        {KernelThread::SharingAccept, [](PeerKernel& k, WorkerThread& t) { k.transport().sharingAcceptor().run(t); }},
        {KernelThread::BoardAccept, [](PeerKernel& k, WorkerThread& t) { k.transport().boardAcceptor().run(t); }},
        {KernelThread::ConnectWorker, [](PeerKernel& k, WorkerThread& t) { RunConnectWorker(k, t); }},
    };
}

// Stops every thread that was started. False when one did not end within its bound: its
// objects must then stay alive.
bool stopThreads(PeerKernel& kernel)
{
    return kernel.threads().stopAll(intervalMs(kThreadJoinBound), [&kernel](KernelThread which) {
        // An acceptor blocks in its accept: it is woken to see the stop.
        if (which == KernelThread::SharingAccept)
            kernel.transport().sharingAcceptor().wake();
        else if (which == KernelThread::BoardAccept)
            kernel.transport().boardAcceptor().wake();
    });
}

void destroyWindows(PeerKernel& kernel)
{
    kernel.transport().Close();
    kernel.CloseSlotWindows();
}

// Takes a kernel down. A kernel whose threads did not all end is left allocated on purpose.
void takeDown(std::unique_ptr<PeerKernel> kernel)
{
    const bool ended = stopThreads(*kernel);
    if (kernel->features())
        kernel->features()->Stop();
    destroyWindows(*kernel);
    if (!ended)
        (void)kernel.release();
}

// Waits (at most for the bound) until the senders have sent what was queued for the slots.
void waitForGoodbyes(PeerKernel& kernel)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs(kCleanupGoodbyeWait));
    while (std::chrono::steady_clock::now() < deadline) {
        bool pending = false;
        for (int slot = 0; slot < SLOT_COUNT && !pending; ++slot)
            pending = kernel.rings().controlOut.HasData(slot) != 0 || kernel.slotTable().slot(slot).inUse;
        if (!pending)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

KernelOwner::~KernelOwner()
{
    std::lock_guard lifecycle(gLifecycle);
    if (!kernel)
        return;
    gCurrent = nullptr;
    takeDown(std::move(kernel));
}

} // namespace

PeerKernel* CurrentKernel()
{
    return gCurrent.load();
}

int KernelStartup(KvoHWnd parent)
{
    std::lock_guard lifecycle(gLifecycle);
    if (gKernel) {
        debugOutput("kvoCKernel: start-up while the kernel is up\n");
        return 0;
    }
    std::unique_ptr<PeerKernel> kernel;
    try {
        kernel = std::make_unique<PeerKernel>();
    } catch (const std::bad_alloc&) {
        debugOutput("kvoCKernel: out of memory at start-up\n");
        return 0;
    }
    PeerKernel& k = *kernel;

    // Windows first, so that every thread finds them when it starts.
    if (!k.OpenSlotWindows(parent)) {
        takeDown(std::move(kernel));
        return 0;
    }
    if (!k.transport().Open(k, parent)) {
        takeDown(std::move(kernel));
        return 0;
    }
    // A receive that a crash cut short left its partial file behind.
    RemoveStalePartialReceive(GetProgramPath(FOLDER_SEND));
    k.setFeatures(std::make_unique<KernelFeatures>(k));
    if (!k.features()->Start(parent)) {
        takeDown(std::move(kernel));
        return 0;
    }

    for (const ThreadStart& start : startChain()) {
        auto body = start.body;
        if (!k.threads().start(start.thread, [&k, body](WorkerThread& t) { body(k, t); }, kThreadStartBoundMs)) {
            debugOutput("kvoCKernel: the %s thread did not start\n", k.threads().name(start.thread).c_str());
            takeDown(std::move(kernel));
            return 0;
        }
    }

    // Without these listeners the channels simply take no connections.
    if (k.transport().sharingAcceptor().Listen())
        k.threads().wake(KernelThread::SharingAccept);
    if (k.transport().boardAcceptor().Listen())
        k.threads().wake(KernelThread::BoardAccept);

    gKernel = std::move(kernel);
    gCurrent = gKernel.get();
    // A program whose own clean-up cannot run still says goodbye and stops the threads.
    static std::once_flag stopRegistered;
    std::call_once(stopRegistered, [] { stopAtProcessEnd(&KernelCleanup); });
    return 1;
}

void KernelCleanup()
{
    std::lock_guard lifecycle(gLifecycle);
    if (!gKernel)
        return;
    PeerKernel& k = *gKernel;

    bool goodbyes = false;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = k.slotTable().slot(slot);
        if (s.inUse && s.state == SLOT_CONNECTED) {
            for (int i = 0; i < 3; ++i)
                k.SendControlCommand(slot, CTRL_DISCONNECT);
            goodbyes = true;
        }
    }
    if (goodbyes)
        waitForGoodbyes(k);

    k.windows().as = 0;
    k.policy().blocked.clear();
    k.policy().retryUsers.clear();
    k.policy().busyUsers.clear();
    ManagerWindows& w = k.windows();
    for (std::atomic<KvoHWnd>* window :
         {&w.comm, &w.locVideo, &w.audio, &w.text, &w.wbrd, &w.acsry, &w.rmtCon, &w.midi, &w.wescort})
        *window = 0;

    gCurrent = nullptr;
    takeDown(std::move(gKernel));
}

} // namespace kvo::peer
