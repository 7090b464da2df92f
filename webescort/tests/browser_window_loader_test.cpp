// The web escort's browser window: when it may run, and the module it is loaded from.
#include "browser_window_loader.h"
#include "fake_wescort.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

using namespace kvo::wescort;

TEST(BrowserRefusal, RootNeedsTheSandboxTurnedOffByTheUser)
{
    const struct {
        bool root;
        const char* disable;
        const char* flags;
        bool refused;
    } cases[] = {
        {false, nullptr, nullptr, false},       {true, nullptr, nullptr, true},
        {true, "1", nullptr, false},            {true, "0", nullptr, true},
        {true, "", nullptr, true},              {true, nullptr, "--no-sandbox", false},
        {true, nullptr, "--disable-gpu --no-sandbox", false}, {true, nullptr, "--disable-gpu", true},
    };
    for (const auto& c : cases) {
        const std::string why = browserRefusal(c.root, c.disable, c.flags);
        EXPECT_EQ(!why.empty(), c.refused) << c.root << " " << (c.disable ? c.disable : "-") << " "
                                          << (c.flags ? c.flags : "-");
        if (c.refused) {
            EXPECT_NE(why.find("cannot run as root"), std::string::npos);
        }
    }
}

// Run as root with the sandbox on, the browser engine would end the whole process: the window is
// not made, the user is told, and the rest goes on.
TEST(BrowserRefusal, AsRootTheWindowIsNotMadeAndTheUserIsTold)
{
    kvo::ScriptedPrompter prompter;
    kvo::setPrompter(&prompter);
    kvo::test::ScopedEnv disable("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    kvo::test::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    test::FakeKernel kernel;
    WescortModule module;
    module.kernel = &kernel;
    int made = 0;
    CWescortMngrWnd manager(0, module, [](CWescortMngrWnd&) { return std::unique_ptr<EscortWindow>(); });
    const EscortWindowFactory make = [&](CWescortMngrWnd&) {
        ++made;
        return std::unique_ptr<EscortWindow>();
    };
    EXPECT_EQ(openBrowserWindow(manager, make, true), nullptr);
    EXPECT_EQ(made, 0);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find("cannot run as root"), std::string::npos);
    EXPECT_EQ(prompter.asked()[0].caption, "kavuno");

    openBrowserWindow(manager, make, false);
    EXPECT_EQ(made, 1);
    {
        kvo::test::ScopedEnv userSaidSo("QTWEBENGINE_DISABLE_SANDBOX", "1");
        openBrowserWindow(manager, make, true);
    }
    EXPECT_EQ(made, 2);
    EXPECT_EQ(prompter.asked().size(), 1u);
    kvo::setPrompter(nullptr);
}

namespace {

// The refusal's box stays open (nobody answers it) while more escort packets arrive; boxes
// asked with a loop of their own are counted apart.
struct PacketsDuringTheBox : kvo::Prompter {
    std::function<void()> whileOpen;
    int boxes = 0, withLoop = 0, deepest = 0;
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned) override
    {
        ++withLoop;
        return kvo::IDOK;
    }
    void ask(const kvo::PromptRequest&, std::function<void(kvo::PromptAnswer)>) override
    {
        ++boxes;
        deepest = 1;
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
    }
};

} // namespace

// With Auto Run on, every packet would open the window and so tell the refusal again, each box
// inside the one before: it is told once, and the packets after it are dropped quietly.
TEST(BrowserRefusal, IsToldOnceAPacketFloodOpensNoMoreBoxes)
{
    PacketsDuringTheBox prompter;
    kvo::setPrompter(&prompter);
    kvo::test::ScopedEnv disable("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    kvo::test::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    test::FakeKernel kernel;
    WescortModule module;
    module.kernel = &kernel;
    module.autoRun = 1;
    int made = 0;
    const EscortWindowFactory make = [&](CWescortMngrWnd&) {
        ++made;
        return std::unique_ptr<EscortWindow>();
    };
    CWescortMngrWnd manager(0, module, [&](CWescortMngrWnd& m) { return openBrowserWindow(m, make, true); });
    const std::vector<uint8_t> packet = {1, 0, 0, 0};
    int delivered = 0;
    auto deliver = [&] {
        kernel.inbox[0].push_back(packet);
        ++delivered;
        return manager.onMessage(WM_WESCORTMNGR_DATA_ARRIVED, 0, 0);
    };
    prompter.whileOpen = [&] {
        while (delivered < 20)
            EXPECT_EQ(deliver(), 0) << "dropped";
    };
    deliver();
    EXPECT_EQ(delivered, 20);
    EXPECT_EQ(prompter.boxes, 1);
    EXPECT_EQ(prompter.deepest, 1);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(kernel.inbox[0].empty()) << "every packet is taken from the kernel";
    manager.OpenDialog(); // the user's own open tells nothing more either
    EXPECT_EQ(prompter.boxes, 1);
    EXPECT_EQ(prompter.withLoop, 0);
    kvo::setPrompter(nullptr);
    kvo::programBoxes().closeAll();
}

// With Auto Run on, every escort packet opens the window: a module that did not load is tried
// once and told once, and neither the packets after it nor the user's own open load it again.
TEST(BrowserModuleLoad, AModuleThatDidNotLoadIsTriedAndToldOnce)
{
    kvo::ScriptedPrompter prompter;
    kvo::setPrompter(&prompter);
    test::FakeKernel kernel;
    WescortModule module;
    module.kernel = &kernel;
    module.autoRun = 1;
    int loads = 0;
    BrowserWindowLoader loader([&loads] {
        ++loads;
        return BrowserModuleLoad{nullptr, "no module here"};
    });
    CWescortMngrWnd manager(0, module, [&loader](CWescortMngrWnd& m) { return loader(m); });
    for (int i = 0; i < 5; ++i) {
        kernel.inbox[0].push_back({1, 0, 0, 0});
        manager.onMessage(WM_WESCORTMNGR_DATA_ARRIVED, 0, 0);
    }
    EXPECT_TRUE(kernel.inbox[0].empty()) << "every packet is taken from the kernel";
    manager.OpenDialog();
    EXPECT_EQ(manager.window(), nullptr);
    EXPECT_EQ(loads, 1);
    const auto asked = prompter.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("could not be loaded: no module here"), std::string::npos) << asked[0].text;
    kvo::setPrompter(nullptr);
    kvo::programBoxes().closeAll();
}
