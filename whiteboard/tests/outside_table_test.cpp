// What reaches the board from outside, against what the user has open: the notice of a board
// recovered when the program last ended, told once the program's loop runs, and the board closed
// by the program on what outside said (the server lost, the user forced out of the room) while it
// holds unsaved work. Neither runs a loop of its own; the board closed from outside asks nothing
// and keeps what is unsaved, as an ending program does.
#include "board_library.h"
#include "board_module.h"
#include "board_recovery.h"
#include "board_test_support.h"
#include "board_window.h"
#include "kvo/program_path.h"
#include "kvoWboard.h"

#include "kvo/testing/outside_table.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace kvo::wboard {
namespace {

// A window of the program's that closes the board on a message a kernel's thread posted, as the
// hub does when it hears the server is lost.
class ClosingWindow : public HiddenWindow {
public:
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message == WM_USER + 1)
            kvoClbrBoard_DeleteClbrBoard();
        return 0;
    }
};

struct Board {
    kvo::test::TempDir dir;
    kvo::test::ScopedEnv home{"KAVUNO_HOME", dir.path()};
    ClosingWindow hub;
    bool started = false;
    kvo::test::OutsideSource made;

    ~Board()
    {
        if (started)
            kvoClbrBoard_Cleanup();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const kvo::test::OutsideSource& source() const { return made; }
    std::string settings() const
    {
        std::filesystem::create_directories(GetProgramPath(FOLDER_CONFIG));
        return GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini";
    }
};

TEST(OutsideTable, TheRecoveredBoardsNoticeRunsNoLoopWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    table.runEveryColumn([] {
        auto b = std::make_unique<Board>();
        Board* w = b.get();
        const std::string kept = w->dir.file("noname.recovered.wbd");
        std::ofstream(kept) << "kept";
        noteRecoveredBoard(kept, w->settings());
        w->made = {"the notice of a recovered board",
                   [w] { w->started = kvoClbrBoard_Startup(0) == 1; },
                   [w] { return w->started && kvo::test::standingBoxes("board-recovery").size() == 1; }, {}, {}};
        return b;
    });
}

TEST(OutsideTable, TheBoardClosedFromOutsideAsksNothingAndKeepsItsWorkWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    table.runEveryColumn([] {
        auto b = std::make_unique<Board>();
        Board* w = b.get();
        w->settings(); // its folder stands, as the program's does
        w->started = kvoClbrBoard_Startup(0) == 1;
        EXPECT_TRUE(w->started);
        EXPECT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
        BoardModule& module = *boardModule();
        const BoardObject o = test::makeShape(KIND_RECTANGLE, 77, 10, 10, 40, 40);
        module.store.AddBoardObject(0, &o, -1);
        module.setModified(true);
        w->made = {"the board closed on the server's loss, unsaved",
                   [w] {
                       const KvoHWnd to = w->hub.hwnd();
                       std::thread([to] { postMessage(to, WM_USER + 1, 0, 0); }).join();
                   },
                   [w] {
                       return boardModule()->window == nullptr && !boardModule()->boardModified() &&
                              !takeRecoveredBoardNotice(w->settings()).empty();
                   },
                   {}, {}};
        return b;
    });
}

} // namespace
} // namespace kvo::wboard
