// What reaches the accessories from outside, posted to their window by a kernel's thread as it
// arrives, against what the user has open: a peer's refusal of the user's message, a short message
// (its window opens), one answered for the user in reject mode (queued work), the receiver's
// refusal of a file the user sent, and a file received, whose Save dialog asks where it goes.
// None runs a loop of its own, and the Save dialog takes a click whatever stands.
#include "acsry_module.h"
#include "acsry_ports.h"
#include "acsry_protocol.h"
#include "acsry_test_support.h"
#include "message_dialog.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/server_protocol.h"

#include "kvo/testing/outside_table.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace kvo::acsry {
namespace {

namespace fs = std::filesystem;

// The accessories started on fakes of the kernels, with the program's own file dialogs.
struct Accessories {
    kvo::test::TempDir home;
    kvo::test::ScopedEnv programHome{"KAVUNO_HOME", home.path()};
    kvo::test::ScopedEnv userHome{"HOME", home.path()};
    kvo::test::ScopedEnv userConfig{"XDG_CONFIG_HOME", home.file(".config")};
    test::FakeServer server;
    test::FakePeer peer;
    kvo::test::RecordingWindow hub;
    std::vector<std::string> placed;
    kvo::test::OutsideSource made;

    Accessories()
    {
        AcsryModule& m = acsryModule();
        m.server = &server;
        m.peer = &peer;
        m.chooser = &dialogFileChooser();
        m.observer = [this](std::string_view event, int value, std::string_view text) {
            if (event == "placed" && value == 1)
                placed.emplace_back(text);
        };
        EXPECT_EQ(acsryStartup(0), 1);
        m.uiParent = hub.hwnd();
        m.ownUserId = "ana";
        server.answer(SRV_MESSAGE, 3);
    }
    ~Accessories()
    {
        // A Save dialog left standing goes with the library; its answer reaches nothing.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
        acsryCleanup();
        AcsryModule& m = acsryModule();
        m.server = nullptr;
        m.peer = nullptr;
        m.chooser = nullptr;
        m.observer = nullptr;
        m.rejectMode = false;
        kvo::test::pumpPosted();
    }
    const kvo::test::OutsideSource& source() const { return made; }

    // What a kernel's thread does as something arrives: posts its notices to the window.
    void kernelPosts(std::vector<std::pair<uint32_t, intptr_t>> notices)
    {
        const KvoHWnd to = acsryManager()->hwnd();
        std::thread([to, notices] {
            for (const auto& [message, lParam] : notices)
                postMessage(to, message, 0, lParam);
        }).join();
    }
    void messageArrives(const std::string& sender, const std::string& kindAndText)
    {
        server.pushes.push_back(test::frameOf(SRV_MESSAGE, 6, {"2026-12-13", sender, kindAndText}));
        kernelPosts({{kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0}});
    }
    std::size_t answersSent() const
    {
        return std::size_t(std::count_if(server.requests.begin(), server.requests.end(),
                                         [](const ServerFrame& f) { return f.code == SRV_MESSAGE; }));
    }
};

using MakeRow = std::function<std::unique_ptr<Accessories>()>;

std::unique_ptr<Accessories> refusalOfTheUsersMessage()
{
    auto a = std::make_unique<Accessories>();
    Accessories* w = a.get();
    w->made = {"a peer refuses the user's message, three times", [w] {
                   for (int i = 0; i < 3; ++i)
                       w->messageArrives("gus", "Rno");
               },
               [w] {
                   return w->server.pushes.empty() &&
                          kvo::test::standingBoxes(REFUSAL_NOTICE).size() == 1 &&
                          kvo::test::standingBoxWithText("[gus] rejects to receive your message.");
               },
               {}, {}};
    return a;
}

std::unique_ptr<Accessories> shortMessage()
{
    auto a = std::make_unique<Accessories>();
    Accessories* w = a.get();
    w->made = {"a short message arrives", [w] { w->messageArrives("ben", "Ahello"); },
               [w] {
                   const auto& windows = acsryManager()->messageWindows();
                   return windows.size() == 1 && windows.front().window->isVisible() &&
                          w->hub.count(WM_HUB_MESSAGE_WINDOW_OPENED) == 1;
               },
               {}, {}};
    return a;
}

std::unique_ptr<Accessories> answeredInRejectMode()
{
    auto a = std::make_unique<Accessories>();
    Accessories* w = a.get();
    acsryModule().rejectMode = true;
    w->made = {"short messages answered in reject mode (queued work)", [w] {
                   for (const char* sender : {"ben", "cid", "ben"})
                       w->messageArrives(sender, "Ahello");
               },
               [w] { return w->server.pushes.empty() && w->answersSent() == 2 && acsryManager()->messageWindows().empty(); },
               {}, {}};
    return a;
}

std::unique_ptr<Accessories> fileRefused()
{
    auto a = std::make_unique<Accessories>();
    Accessories* w = a.get();
    w->made = {"the receiver refuses the user's file", [w] { w->kernelPosts({{WM_ACSRYMNGR_SEND_REJECTED, 2}}); },
               [w] {
                   return w->hub.count(WM_HUB_FILE_TRANSFER_BUSY) == 1 &&
                          kvo::test::standingBoxWithText("Rejected...");
               },
               {}, {}};
    return a;
}

QFileDialog* saveDialogOfTheFile()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w);
            dialog && dialog->isVisible() && dialog->windowTitle() == QStringLiteral("Save"))
            return dialog;
    return nullptr;
}

std::unique_ptr<Accessories> fileReceived()
{
    auto a = std::make_unique<Accessories>();
    Accessories* w = a.get();
    std::ofstream(GetProgramPath(FOLDER_DOWNLOAD) + "notes.txt") << "N";
    w->made = {"a file received asks where it goes",
               [w] {
                   w->kernelPosts({{WM_ACSRYMNGR_RECEIVE_STARTED, 0},
                                   {WM_ACSRYMNGR_RECEIVE_PROGRESS, 4},
                                   {WM_ACSRYMNGR_RECEIVE_COMPLETED, 4}});
               },
               [] { return saveDialogOfTheFile() != nullptr; }, {},
               [w] { return w->placed.size() == 1 && fs::exists(w->placed.front()); },
               []() -> QAbstractButton* {
                   QFileDialog* dialog = saveDialogOfTheFile();
                   auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
                   return buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
               }};
    return a;
}

// A chooser that keeps the port's own save-later: its saveFile is Qt's dialog with a loop of its
// own, which a file that arrived must never reach.
class PortDefaultChooser final : public FileChooser {
public:
    std::optional<std::string> openFile(QWidget* parent, const std::string& title, const std::string& filter,
                                        const std::string& startFolder) override
    {
        return dialogFileChooser().openFile(parent, title, filter, startFolder);
    }
    std::optional<std::string> saveFile(QWidget* parent, const std::string& title, const std::string& suggestedPath,
                                        const std::string& filter) override
    {
        return dialogFileChooser().saveFile(parent, title, suggestedPath, filter);
    }
};

std::unique_ptr<Accessories> fileReceivedThroughThePortsDefault()
{
    static PortDefaultChooser chooser;
    auto a = fileReceived();
    acsryModule().chooser = &chooser;
    a->made.name += ", through the port's own save-later";
    return a;
}

TEST(OutsideTable, WhatReachesTheAccessoriesRunsNoLoopAndTheSaveDialogTakesAClickWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    for (const MakeRow& make : {MakeRow(refusalOfTheUsersMessage), MakeRow(shortMessage), MakeRow(answeredInRejectMode),
                                MakeRow(fileRefused), MakeRow(fileReceived),
                                MakeRow(fileReceivedThroughThePortsDefault)})
        table.runEveryColumn(make);
}

} // namespace
} // namespace kvo::acsry
