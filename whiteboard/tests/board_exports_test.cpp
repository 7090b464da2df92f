#include "board_library.h"
#include "board_module.h"
#include "board_test_support.h"
#include "board_window.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/program_path.h"
#include "kvo/wave_file.h"
#include "wbd_file.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvoWboard.h"
#include "ui_test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <filesystem>
#include <string>
#include <vector>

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

// Messages from others that empty pages of a board holding what its user drew and has not
// saved (the room's board pushed after the owner's Open or to a member who joins, or a page
// emptied by any member): first his drawing is kept where the program's end keeps an unsaved
// board, and he is told where, in words that say what happened. A board holding only what the
// room drew keeps nothing. However many such messages come, one file is written over and one
// notice stands a minute.
// The page blocks of a board file, in order: one a page, however many keepings it holds.
int pageBlocksIn(const std::string& path)
{
    const auto bytes = kvo::readWholeFile(path);
    if (!bytes)
        return -1;
    int blocks = 0;
    std::size_t at = 0;
    auto i32 = [&](std::size_t offset) { return getI32(bytes->data(), int(offset)); };
    while (at + 12 <= bytes->size() && i32(at) == kPageMarker && i32(at + 4) == blocks + 1) {
        ++blocks;
        at += 12 + std::size_t(i32(at + 8));
        while (at + 4 <= bytes->size() && i32(at) != kPageMarker)
            at += 4 + std::size_t(i32(at));
    }
    return at == bytes->size() ? blocks : -1;
}

TEST_F(BoardExportsTest, TheUsersUnsavedDrawingIsKeptBeforeTheRoomEmptiesItsPagesAndStaysKept)
{
    using kvo::wboard::test::RecordingLink;
    kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 3600000);
    // The owner's board: two bundles' worth of texts on the first page, a shape on the second.
    DrawingStore owners;
    for (int p = 0; p < 2; ++p)
        owners.InsertPage(p - 1, 1);
    for (uint32_t i = 0; i < 12; ++i) {
        const BoardObject t = test::makeText(500 + i, "agenda");
        owners.AddBoardObject(0, &t, -1);
    }
    const BoardObject shape = test::makeShape(KIND_ELLIPSE, 600, 5, 5, 60, 40);
    owners.AddBoardObject(1, &shape, -1);
    RecordingLink wire;
    BoardPush push(owners, wire, 4);
    while (push.sendNextBundle()) {
    }
    std::vector<uint8_t> clear(kHeadSize + kPadding);
    ASSERT_GT(buildOperationMessage(OP_CLEAR_PAGE, nullptr, 0, clear.data(), clear.size()), 0);

    enum class Room { PushesTwice, ClearsPage, Nothing };
    const struct Case {
        const char* what;
        bool ownDrawing;  // drawn by the user, else received from the room
        int pages;        // pages the user draws on first
        Room room;        // what the room then does, again after each round of drawing
        int rounds;       // rounds of drawing that follow, each with the room's step after it
        int keptObjects;  // in the file the notice named
        int blocks;       // page blocks in that file: one a page, as any board file has
    } cases[] = {
        {"the owner's board pushed over the user's drawing on two pages", true, 2, Room::PushesTwice, 0, 6, 2},
        {"the owner's board pushed twice, the user drawing between", true, 2, Room::PushesTwice, 1, 7, 2},
        {"a page the user drew on emptied by a member", true, 1, Room::ClearsPage, 0, 3, 1},
        {"a page cleared twice, the user drawing between", true, 1, Room::ClearsPage, 1, 4, 1},
        {"forty clears, the user drawing before each", true, 1, Room::ClearsPage, 40, 43, 1},
        {"the owner's board pushed over what the room drew", false, 2, Room::PushesTwice, 0, 0, 0},
        {"the room drawing and a page emptied with nothing of the user's", false, 1, Room::ClearsPage, 3, 0, 0},
    };
    const std::string folder = GetProgramPath(FOLDER_WHITEBOARD);
    auto recovered = [&] { return test::recoveryFilesIn(folder); };
    for (const Case& c : cases) {
        ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
        BoardModule& module = *boardModule();
        module.store.ClearAllPages();
        module.store.InsertPage(-1, 1);
        module.store.InsertPage(0, 1);
        module.setModified(false);
        std::vector<uint32_t> drawn;
        uint32_t next = 70;
        std::vector<uint8_t> arrived(kHeadSize + 60);
        auto draw = [&](int page, bool own) {
            const BoardObject o = test::makeShape(KIND_RECTANGLE, next, 10, 10, 40 + int(next % 50), 40);
            ++next;
            if (own) {
                module.messages.SendObjectMsg(OP_ADD_OBJECT, module.messages.addOwnObject(page, o, -1), page, -1);
                drawn.push_back(o.id());
            } else {
                const int size = buildObjectMessage(o, OP_ADD_OBJECT, page, -1, false, arrived.data(), arrived.size());
                module.messages.OnWbrdDataReceived(3, arrived.data(), std::size_t(size));
            }
        };
        for (int page = 0; page < c.pages; ++page)
            for (int i = 0; i < 3; ++i)
                draw(page, c.ownDrawing);
        const std::size_t askedBefore = prompter.asked().size();
        auto roomStep = [&] {
            if (c.room == Room::PushesTwice)
                for (const RecordingLink::Put& m : wire.wire)
                    module.messages.OnWbrdDataReceived(2, m.bytes.data(), m.bytes.size());
            else if (c.room == Room::ClearsPage)
                module.messages.OnWbrdDataReceived(2, clear.data(), clear.size());
        };
        roomStep();
        if (c.room == Room::PushesTwice) {
            EXPECT_EQ(test::boardBytes(module.store), test::boardBytes(owners)) << c.what;
        }
        for (int round = 0; round < c.rounds; ++round) {
            draw(round % 2 && c.room == Room::PushesTwice ? 1 : 0, c.ownDrawing);
            roomStep();
        }
        // The files are written off the window's thread: what was kept is on the disk once
        // nothing is held, and told once the last write's result is in.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return !module.keeper.holding(); })) << c.what;
        kvo::test::pumpPosted();

        const std::vector<std::string> files = recovered();
        ASSERT_EQ(files.size(), c.keptObjects ? 1u : 0u) << c.what << ": " << (files.empty() ? "" : files.back());
        std::vector<std::string> told;
        for (std::size_t i = askedBefore; i < prompter.asked().size(); ++i)
            if (prompter.asked()[i].kind == "board-emptied")
                told.push_back(prompter.asked()[i].text);
        // One notice a spacing, naming the one file that holds everything kept since.
        ASSERT_EQ(told.size(), c.keptObjects ? 1u : 0u) << c.what << (told.size() > 1 ? told[0] + "\n" + told[1] : "");
        if (c.keptObjects) {
            EXPECT_EQ(told[0], "The room emptied pages of your whiteboard. Your unsaved drawing was kept in " + files[0] + ".");
            ASSERT_TRUE(isBoardFile(files[0], *kvo::readWholeFile(files[0]))) << c.what;
            DrawingStore kept;
            for (int p = 0; p < MAX_BOARD_PAGES; ++p)
                kept.InsertPage(p - 1, 1);
            ASSERT_EQ(LoadWbdFile(kept, nullptr, files[0]), 1);
            std::vector<uint32_t> ids;
            for (int p = 0; p < kept.GetPageCount(); ++p)
                for (int i = 0; i < kept.GetBoardObjectCount(p); ++i)
                    ids.push_back(kept.objectAt(p, i)->id());
            std::sort(ids.begin(), ids.end());
            std::sort(drawn.begin(), drawn.end());
            // Every object the user drew, each once, and nothing the room drew.
            EXPECT_EQ(ids, drawn) << c.what;
            EXPECT_EQ(int(ids.size()), c.keptObjects) << c.what;
            EXPECT_EQ(pageBlocksIn(files[0]), c.blocks) << c.what << ": keepings of the whole unsaved drawing";
            std::filesystem::remove(files[0]);
        }
        kvoClbrBoard_DeleteClbrBoard();
        kvo::test::pumpPosted();
        // What is kept belongs to the program's run: each case runs as a run of its own.
        kvoClbrBoard_Cleanup();
        ASSERT_EQ(kvoClbrBoard_Startup(0), 1);
    }
    boardModule()->setModified(false);
    kvo::clearIntervalOverrides();
}

TEST_F(BoardExportsTest, AKeepingThatGoesToAnotherFileIsToldOnceTheSpacingHasPassed)
{
    kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 200);
    ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
    BoardModule& module = *boardModule();
    module.store.ClearAllPages();
    module.store.InsertPage(-1, 1);
    module.setModified(false);
    std::vector<uint8_t> clear(kHeadSize + kPadding);
    ASSERT_GT(buildOperationMessage(OP_CLEAR_PAGE, nullptr, 0, clear.data(), clear.size()), 0);
    auto drawAndClear = [&](uint32_t id) {
        const BoardObject o = test::makeShape(KIND_RECTANGLE, id, 10, 10, 40, 40);
        module.messages.SendObjectMsg(OP_ADD_OBJECT, module.messages.addOwnObject(0, o, -1), 0, -1);
        module.messages.OnWbrdDataReceived(2, clear.data(), clear.size());
    };
    auto notices = [&] {
        std::vector<std::string> told;
        for (const auto& asked : prompter.asked())
            if (asked.kind == "board-emptied")
                told.push_back(asked.text);
        return told;
    };
    drawAndClear(1);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notices().size() == 1; }));
    const std::string first = notices()[0];
    auto named = [](const std::string& notice) {
        const std::size_t at = notice.find("kept in ") + 8;
        return notice.substr(at, notice.size() - at - 1);
    };
    // The user saves another board over the file the first notice named: the next keeping
    // begins another file, holding what the first was told to hold as well, told of once the
    // spacing has passed.
    DrawingStore other;
    other.InsertPage(-1, 1);
    ASSERT_EQ(SaveWbdFile(other, nullptr, named(first)), 1);
    drawAndClear(2);
    EXPECT_EQ(notices().size(), 1u) << "told again within the spacing";
    EXPECT_TRUE(kvo::test::waitUntil([&] { return notices().size() == 2; }, std::chrono::seconds(10)))
        << "the new file never told";
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_NE(named(notices()[1]), named(first));
    DrawingStore kept;
    kept.InsertPage(-1, 1);
    ASSERT_EQ(LoadWbdFile(kept, nullptr, named(notices()[1])), 1) << notices()[1];
    ASSERT_EQ(kept.GetBoardObjectCount(0), 2);
    EXPECT_EQ(kept.objectAt(0, 0)->id(), 1u);
    EXPECT_EQ(kept.objectAt(0, 1)->id(), 2u);
    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
    boardModule()->setModified(false);
    kvo::clearIntervalOverrides();
}

// The folder that takes what the room empties refuses to grow (a full disk) for one keeping:
// what it held is kept in memory and written with the next keeping that can be written, and
// each notice the user sees says truly what is in the file it names and what is not yet.
TEST_F(BoardExportsTest, AKeepingThatCannotBeWrittenIsHeldWrittenLaterAndToldTruly)
{
    kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 200);
    ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
    BoardModule& module = *boardModule();
    module.store.ClearAllPages();
    module.store.InsertPage(-1, 1);
    module.setModified(false);
    std::vector<uint8_t> clear(kHeadSize + kPadding);
    ASSERT_GT(buildOperationMessage(OP_CLEAR_PAGE, nullptr, 0, clear.data(), clear.size()), 0);
    auto drawAndClear = [&](uint32_t id) {
        const BoardObject o = test::makeShape(KIND_RECTANGLE, id, 10, 10, 40, 40);
        module.messages.SendObjectMsg(OP_ADD_OBJECT, module.messages.addOwnObject(0, o, -1), 0, -1);
        module.messages.OnWbrdDataReceived(2, clear.data(), clear.size());
    };
    auto notices = [&] {
        std::vector<std::string> told;
        for (const auto& asked : prompter.asked())
            if (asked.kind == "board-emptied")
                told.push_back(asked.text);
        return told;
    };
    auto keptIds = [](const std::string& path) {
        DrawingStore kept;
        kept.InsertPage(-1, 1);
        std::vector<uint32_t> ids;
        if (LoadWbdFile(kept, nullptr, path))
            for (int i = 0; i < kept.GetBoardObjectCount(0); ++i)
                ids.push_back(kept.objectAt(0, i)->id());
        return ids;
    };
    // No file grows past its size now: a write beyond it fails as on a full disk.
    struct FullDisk {
        rlimit before{};
        void (*handler)(int) = nullptr;
        void fill()
        {
            getrlimit(RLIMIT_FSIZE, &before);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit full{0, before.rlim_max};
            setrlimit(RLIMIT_FSIZE, &full);
        }
        void free()
        {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    } disk;

    drawAndClear(1);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notices().size() == 1; }));
    const std::string path = notices()[0].substr(notices()[0].find(" kept in ") + 9);
    const std::string file = path.substr(0, path.size() - 1);
    EXPECT_EQ(notices()[0], "The room emptied pages of your whiteboard. Your unsaved drawing was kept in " + file + ".");
    EXPECT_EQ(keptIds(file), std::vector<uint32_t>{1});

    disk.fill();
    drawAndClear(2);
    EXPECT_EQ(notices().size(), 1u) << "told again within the spacing";
    const bool toldHeld = kvo::test::waitUntil([&] { return notices().size() == 2; }, std::chrono::seconds(10));
    const std::vector<uint32_t> whileHeld = keptIds(file);
    disk.free();
    ASSERT_TRUE(toldHeld) << "the keeping that failed was never told";
    EXPECT_EQ(notices()[1], "The room emptied pages of your whiteboard. Part of your unsaved drawing was kept in " + file +
                                "; the rest could not be written yet and is held until it can be.");
    EXPECT_EQ(whileHeld, std::vector<uint32_t>{1}) << "the file stays as it was told";

    drawAndClear(3);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notices().size() == 3; }, std::chrono::seconds(10)))
        << "never told that all was written";
    EXPECT_EQ(notices()[2], "The room emptied pages of your whiteboard. Your unsaved drawing was kept in " + file + ".");
    EXPECT_TRUE(kvo::test::waitUntil([&] { return keptIds(file) == std::vector<uint32_t>{1, 2, 3}; }))
        << "what was held is written with the next keeping";
    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
    boardModule()->setModified(false);
    kvo::clearIntervalOverrides();
}

// Files begun faster than the notice may be shown are each named by the notice that follows.
TEST_F(BoardExportsTest, EveryFileBegunWithinTheSpacingIsNamed)
{
    kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 300);
    ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
    BoardModule& module = *boardModule();
    module.store.ClearAllPages();
    module.store.InsertPage(-1, 1);
    module.setModified(false);
    std::vector<uint8_t> clear(kHeadSize + kPadding);
    ASSERT_GT(buildOperationMessage(OP_CLEAR_PAGE, nullptr, 0, clear.data(), clear.size()), 0);
    auto notices = [&] {
        std::vector<std::string> told;
        for (const auto& asked : prompter.asked())
            if (asked.kind == "board-emptied")
                told.push_back(asked.text);
        return told;
    };
    // Each round's object has the id the file's page holds already (a new object of his, so it
    // cannot take the kept one's place): each keeping begins a file.
    for (int round = 0; round < 4; ++round) {
        const BoardObject o = test::makeShape(KIND_RECTANGLE, 9, 10, 10, 40 + round, 40);
        module.messages.SendObjectMsg(OP_ADD_OBJECT, module.messages.addOwnObject(0, o, -1), 0, -1);
        module.messages.OnWbrdDataReceived(2, clear.data(), clear.size());
    }
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notices().size() == 2; }, std::chrono::seconds(10)));
    std::vector<std::string> files;
    const std::string folder = GetProgramPath(FOLDER_WHITEBOARD);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().find(".recovered") != std::string::npos)
            files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 4u);
    const std::string told = notices()[0] + notices()[1];
    for (const std::string& file : files)
        EXPECT_NE(told.find(file), std::string::npos) << file << " never named";
    EXPECT_NE(notices()[1].find(" and "), std::string::npos) << notices()[1];
    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
    boardModule()->setModified(false);
    kvo::clearIntervalOverrides();
}

TEST_F(BoardExportsTest, AMemberWhoDisconnectsChangesNothingOnTheBoard)
{
    ASSERT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
    kvo::test::pumpPosted();
    BoardModule& module = *boardModule();
    const BoardObject mine = test::makeShape(KIND_RECTANGLE, 7, 10, 10, 40, 40);
    module.store.AddBoardObject(module.store.currentPage(), &mine, -1);
    module.history.PushUndoEntry(UNDO_ADDED, &mine, 1);
    module.setModified(true);
    kvoClbrBoard_SetOwner(1);
    const auto before = test::boardBytes(module.store);
    const std::size_t undo = module.history.undoSteps().size();
    for (const int slot : {0, 3, 8})
        kvoClbrBoard_UserDisconnected(slot, 1, 0);
    kvo::test::pumpPosted();
    EXPECT_EQ(test::boardBytes(module.store), before);
    EXPECT_EQ(module.history.undoSteps().size(), undo);
    EXPECT_TRUE(module.boardModified());
    EXPECT_TRUE(prompter.asked().empty());
    module.setModified(false);
    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
}

} // namespace
