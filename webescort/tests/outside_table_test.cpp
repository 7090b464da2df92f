// What the escort's packets cause, posted to its manager window by the peer kernel's thread as
// they arrive, against what the user has open: with Auto Run on, a flood of packets opens the
// browser window, which is refused where the browser may not run, or fails where its module does
// not load. Neither runs a loop of its own, and each is told once however many packets follow.
#include "browser_window_loader.h"
#include "fake_wescort.h"
#include "wescort_manager.h"
#include "wescort_module.h"

#include "kvo/testing/outside_table.h"
#include "kvo/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kvo::wescort {
namespace {

constexpr int kPackets = 20;

struct Escort {
    test::FakeKernel kernel;
    WescortModule module;
    std::unique_ptr<CWescortMngrWnd> manager;
    kvo::test::OutsideSource made;

    explicit Escort(EscortWindowFactory factory)
    {
        module.kernel = &kernel;
        module.autoRun = 1;
        manager = std::make_unique<CWescortMngrWnd>(0, module, std::move(factory));
    }
    const kvo::test::OutsideSource& source() const { return made; }

    // The packets are queued, and the kernel's thread tells the window of each.
    void packetsArrive()
    {
        for (int i = 0; i < kPackets; ++i)
            kernel.inbox[1].push_back({1, 0, 0, 0});
        const KvoHWnd to = manager->hwnd();
        std::thread([to] {
            for (int i = 0; i < kPackets; ++i)
                postMessage(to, WM_WESCORTMNGR_DATA_ARRIVED, 0, 1);
        }).join();
    }
    bool drained() { return kernel.inbox[1].empty(); }
};

std::size_t boxesSaying(const char* words)
{
    std::size_t found = 0;
    for (QMessageBox* box : kvo::test::standingBoxes())
        found += box->text().contains(QString::fromLatin1(words)) ? 1 : 0;
    return found;
}

TEST(OutsideTable, TheBrowsersRefusalIsToldOnceWithoutALoopWhateverIsOpen)
{
    // The sandbox is on, and the program runs as root.
    kvo::test::ScopedEnv disable("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    kvo::test::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    kvo::test::OutsideTable table;
    int made = 0;
    table.runEveryColumn([&made] {
        auto e = std::make_unique<Escort>([&made](CWescortMngrWnd& m) {
            return openBrowserWindow(m, [&made](CWescortMngrWnd&) {
                ++made;
                return std::unique_ptr<EscortWindow>();
            }, true);
        });
        Escort* w = e.get();
        w->made = {"a flood of escort packets where the browser may not run", [w] { w->packetsArrive(); },
                   [w] { return w->drained() && boxesSaying("cannot run as root") == 1; }, {}, {}};
        return e;
    });
    EXPECT_EQ(made, 0);
}

// The browser's module is not beside this program (its own folder holds none): it fails to load.
TEST(OutsideTable, TheBrowsersModuleFailingIsToldOnceWithoutALoopWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    int told = 0;
    table.runEveryColumn([&told] {
        auto e = std::make_unique<Escort>([](CWescortMngrWnd& m) { return openBrowserWindow(m, loadBrowserWindow, false); });
        Escort* w = e.get();
        w->made = {"a flood of escort packets where the browser's module does not load", [w] { w->packetsArrive(); },
                   [w, &told] {
                       // Told on the first column; a module that did not load once is not tried
                       // again, so later columns tell nothing new.
                       const std::size_t shown = boxesSaying("browser could not be loaded");
                       if (!w->drained() || shown != (told == 0 ? 1u : 0u))
                           return false;
                       told += int(shown);
                       return true;
                   },
                   {}, {}};
        return e;
    });
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace kvo::wescort
