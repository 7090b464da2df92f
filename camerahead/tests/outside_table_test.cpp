// The answers of a peer whose camera head the user asked to control, posted to the head's window
// by the peer kernel's thread as they arrive, against what the user has open: each answer that
// ends the request (at once, or at the wait's next tick), repeated as a hostile peer repeats it,
// and the wait running out. None runs a loop of its own; each text stands once.
#include "head_protocol.h"
#include "kvo/clock.h"
#include "kvo/testing/outside_table.h"
#include "kvo/testing/recording_window.h"
#include "rmtcon_mngr_wnd.h"
#include "rmtcon_module.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvo::head {
namespace {

constexpr int kPeerSlot = 3;

class QueuedKernel : public RmtConKernelPort {
public:
    int maxRemoteClientCount() override { return 9; }
    void setManagerWindow(KvoHWnd window) override { manager = window; }
    void send(int, const void*, int, const SelectiveSendInfo*) override {}
    int take(int slot, void* buffer, unsigned* length, int*) override
    {
        const std::lock_guard lock(mutex);
        *length = 0;
        if (slot != kPeerSlot || waiting.empty())
            return 0;
        const std::vector<uint8_t> m = waiting.front();
        waiting.pop_front();
        std::copy(m.begin(), m.end(), static_cast<uint8_t*>(buffer));
        *length = unsigned(m.size());
        return 1;
    }
    // What the peer kernel's thread does when the peer's words arrive.
    void arrive(const std::vector<uint8_t>& message, int times)
    {
        std::thread([this, message, times] {
            for (int i = 0; i < times; ++i) {
                {
                    const std::lock_guard lock(mutex);
                    waiting.push_back(message);
                }
                postMessage(manager, WM_RMTCONMNGR_DATA_ARRIVED, 0, kPeerSlot);
            }
        }).join();
    }
    bool drained()
    {
        const std::lock_guard lock(mutex);
        return waiting.empty();
    }
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> waiting;
    KvoHWnd manager = 0;
};

// The head's window, the user having asked a peer for control of its head.
struct Head {
    QueuedKernel kernel;
    RmtConModule module;
    std::unique_ptr<CRmtConMngrWnd> window;
    kvo::test::RecordingWindow requester;
    kvo::test::OutsideSource made;

    Head()
    {
        module.kernel = &kernel;
        module.framePause = [] {};
        module.connectDialog = [] { return std::optional<std::string>("Tiger7"); };
        window = std::make_unique<CRmtConMngrWnd>(0, module);
        const OriginScope user(EventOrigin::User);
        window->remote().connect(requester.hwnd(), kPeerSlot);
    }
    const kvo::test::OutsideSource& source() const { return made; }
};

TEST(OutsideTable, APeersAnswersToARequestForItsHeadRunNoLoopWhateverIsOpen)
{
    struct Case {
        const char* name;
        char answer; // 0: the peer says nothing
        int times;
        const char* shown;
        int result;
    };
    const Case cases[] = {
        {"the control ended, five times", PEER_ENDED, 5, "Disconnected, somebody is using this controller.",
         CONNECT_TAKEN_OVER},
        {"a wrong password, five times", PEER_WRONG_PASSWORD, 5, "Invalid Password.", CONNECT_BAD_PASSWORD},
        {"not allowed", PEER_NOT_ALLOWED, 1, "You are not allowed to control this camera remotely.",
         CONNECT_NOT_ALLOWED},
        {"already connected", PEER_ALREADY, 1, "Already connected.", CONNECT_ALREADY},
        {"no answer", 0, 0, "Sorry, no response.", CONNECT_NO_RESPONSE},
    };
    setIntervalOverride(kConnectWaitTick.name, 5);
    kvo::test::OutsideTable table;
    for (const Case& k : cases) {
        table.runEveryColumn([&k] {
            auto h = std::make_unique<Head>();
            Head* w = h.get();
            w->made = {k.name,
                       [w, &k] {
                           if (k.answer != 0)
                               w->kernel.arrive({uint8_t(k.answer)}, k.times);
                       },
                       [w, &k] {
                           return w->kernel.drained() && w->requester.has(WM_RMTCONREQ_CONNECT_RESULT, k.result) &&
                                  kvo::test::standingBoxes("camera-head").size() == 1 &&
                                  kvo::test::standingBoxWithText(k.shown);
                       },
                       {},
                       {}};
            return h;
        });
    }
    clearIntervalOverrides();
}

} // namespace
} // namespace kvo::head
