#include "board_library.h"
#include "board_module.h"
#include "board_test_support.h"
#include "board_window.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvoWboard.h"
#include "ui_test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <filesystem>

using namespace kvo::wboard;

namespace {

class BoardExportsTest : public testing::Test, public test::WithApp {
protected:
    BoardExportsTest()
    {
        kvo::setPrompter(&prompter);
        EXPECT_EQ(kvoClbrBoard_Startup(0), 1);
    }
    ~BoardExportsTest() override
    {
        kvoClbrBoard_Cleanup();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kvo::setPrompter(nullptr);
    }
    kvo::test::TempDir dir;
    kvo::test::ScopedEnv home{"KAVUNO_HOME", dir.path()};
    kvo::ScriptedPrompter prompter;
};

TEST_F(BoardExportsTest, SelectiveSendingNeedsOneToEightTargets)
{
    KernelBoardLink* link = boardLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->sendInfo().selective, 0);
    kvoClbrBoard_SetSelectiveSendInfo(3, 1);
    EXPECT_EQ(link->sendInfo().selective, 1);
    for (int slot = 0; slot < 9; ++slot)
        kvoClbrBoard_SetSelectiveSendInfo(slot, 1);
    EXPECT_EQ(link->sendInfo().selective, 0);
    kvoClbrBoard_SetSelectiveSendInfo(9, 0); // ignored
    kvoClbrBoard_SetSelectiveSendInfo(-1, 0);
    EXPECT_EQ(link->sendInfo().target[8], 1);
}

TEST_F(BoardExportsTest, OwnerAnnouncesOnlyWithAnOpenBoard)
{
    EXPECT_EQ(kvoClbrBoard_NewUserConnected(2), 0);
    kvoClbrBoard_SetOwner(1);
    EXPECT_EQ(kvoClbrBoard_NewUserConnected(2), 1);
    kvoClbrBoard_SetAdministrator(1);
    EXPECT_EQ(kvoClbrBoard_RequestPageInfo(), 0);
}

TEST_F(BoardExportsTest, CreateShowsAnExistingBoardWithoutMovingIt)
{
    EXPECT_EQ(kvoClbrBoard_CreateClbrBoard(40, 50, 0), 1);
    CDlgClbrBoard* window = boardModule()->window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pos(), QPoint(40, 50));
    window->hide();
    EXPECT_EQ(kvoClbrBoard_CreateClbrBoard(300, 300, 0), 1);
    EXPECT_EQ(boardModule()->window, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(40, 50));

    // The tray hides it and brings it back, but never shows a board it did not hide.
    kvoClbrBoard_SetTray(1);
    EXPECT_FALSE(window->isVisible());
    kvoClbrBoard_SetTray(0);
    EXPECT_TRUE(window->isVisible());
    window->hide();
    kvoClbrBoard_SetTray(0);
    EXPECT_FALSE(window->isVisible());

    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
    EXPECT_EQ(boardModule()->window, nullptr);
}

// The main program deletes the board when it leaves the room and at exit, and goes on whatever
// is answered: a modified board is offered Yes or No, never a Cancel that would be ignored.
TEST_F(BoardExportsTest, DeletingAModifiedBoardAsksYesOrNoAndCloses)
{
    struct Case {
        int answer;
        bool saved;
    } cases[] = {{kvo::IDNO, false}, {kvo::IDYES, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
        BoardModule& module = *boardModule();
        const BoardObject o = test::makeShape(KIND_RECTANGLE, 77, 10, 10, 40, 40);
        module.store.AddBoardObject(0, &o, -1);
        module.setModified(true);
        const std::string path = dir.file("kept" + std::to_string(c.answer) + ".wbd");
        CDlgClbrBoard::fileDialog = [&](bool save, const std::string&) { return save ? path : std::string(); };
        const std::size_t before = prompter.asked().size();
        prompter.scriptMessageBox(c.answer);
        kvoClbrBoard_DeleteClbrBoard();
        kvo::test::pumpPosted();
        CDlgClbrBoard::fileDialog = nullptr;
        EXPECT_EQ(module.window, nullptr) << c.answer;
        ASSERT_EQ(prompter.asked().size(), before + 1) << c.answer;
        EXPECT_EQ(prompter.asked().back().text, "Do you want to save the current file(noname.wbd) ?");
        EXPECT_EQ(prompter.asked().back().style, kvo::MB_ICONQUESTION | kvo::MB_YESNO) << c.answer;
        EXPECT_EQ(std::filesystem::exists(path), c.saved) << c.answer;
        module.store.ClearAllPages();
        module.store.InsertPage(-1, 1);
        module.setModified(false);
    }
}

// A program's end under the board's question: while the board, closed for the program, asks
// whether to save, the end closes it again as it goes (the display went) and the process ends
// from inside that question's loop, never to return to it.
class EndUnderTheQuestion final : public kvo::Prompter {
public:
    explicit EndUnderTheQuestion(std::string folder) : folder_(std::move(folder)) {}
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned) override
    {
        kvo::endProgram();
        kvoClbrBoard_DeleteClbrBoard();
        int recovered = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
            recovered += entry.path().filename().string().find(".recovered") != std::string::npos ? 1 : 0;
        std::fprintf(stderr, "recovery files when the process went: %d\n", recovered);
        std::fflush(stderr);
        ::_exit(recovered == 1 ? 0 : 1);
    }
    void ask(const kvo::PromptRequest&, std::function<void(kvo::PromptAnswer)>) override {}

private:
    std::string folder_;
};

TEST_F(BoardExportsTest, AnEndUnderTheClosingsQuestionKeepsTheBoardBeforeTheProcessGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kvoClbrBoard_CreateClbrBoard(0, 0, 0);
            BoardModule& module = *boardModule();
            const BoardObject o = test::makeShape(KIND_RECTANGLE, 77, 10, 10, 40, 40);
            module.store.AddBoardObject(0, &o, -1);
            module.setModified(true);
            EndUnderTheQuestion ending(dir.path());
            kvo::setPrompter(&ending);
            kvoClbrBoard_DeleteClbrBoard();
            std::fprintf(stderr, "the board asked nothing\n");
            ::_exit(2);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("recovery files when the process went: 1"));
}

TEST_F(BoardExportsTest, AutoRunOpensTheBoardForAnArrivingObject)
{
    BoardObject o = test::makeShape(KIND_RECTANGLE, 77, 10, 10, 60, 60);
    uint8_t message[4200];
    const int size = buildObjectMessage(o, OP_ADD_OBJECT, 0, -1, false, message, sizeof message);
    ASSERT_GT(size, 0);

    boardModule()->autoRun = 0;
    boardModule()->messages.OnWbrdDataReceived(1, message, std::size_t(size));
    EXPECT_EQ(boardModule()->window, nullptr);

    boardModule()->autoRun = 1;
    boardModule()->messages.OnWbrdDataReceived(1, message, std::size_t(size));
    ASSERT_NE(boardModule()->window, nullptr);
    EXPECT_EQ(boardModule()->window->pos(), QPoint(0, 0));
    kvo::test::pumpPosted();
    EXPECT_NE(boardModule()->store.FindBoardObject(0, 77), nullptr);
}

TEST_F(BoardExportsTest, CaptureNoticeFlag)
{
    EXPECT_EQ(kvoClbrBoard_IsCapMessageDisp(), 0);
    kvoClbrBoard_SetCapMessageDisp(1);
    EXPECT_EQ(kvoClbrBoard_IsCapMessageDisp(), 1);
}

} // namespace
