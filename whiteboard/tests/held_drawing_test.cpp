// What the room emptied and the disk refused is held by the program, not by the board's window:
// it is written as soon as the disk takes it, whatever else happens, and at the program's end
// it is written elsewhere or what was lost is told at the next start. The writing never holds
// the window's thread, and the notice says what stands now.
#include "board_library.h"
#include "board_module.h"
#include "board_test_support.h"
#include "board_window.h"
#include "drawing_keeper.h"
#include "kvo/ini.h"
#include "kvo/outside_boxes.h"
#include "kvo/paths.h"
#include "kvo/program_end.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/whole_file.h"
#include "kvoWboard.h"
#include "ui_test_app.h"
#include "wbd_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace kvo::wboard;

namespace {

// Boxes stand until withdrawn: nobody answers them.
class StandingPrompter : public kvo::Prompter {
public:
    struct Box {
        std::string kind, text;
        std::shared_ptr<kvo::PromptWithdrawal> withdrawal;
        bool standing() const { return !withdrawal || !withdrawal->withdrawn(); }
    };
    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned) override { return kvo::IDOK; }
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)>) override
    {
        boxes.push_back({request.kind, request.text, request.withdrawal});
    }
    std::vector<std::string> standing(const std::string& kind) const
    {
        std::vector<std::string> texts;
        for (const Box& box : boxes)
            if (box.kind == kind && box.standing())
                texts.push_back(box.text);
        return texts;
    }
    std::vector<Box> boxes;
};

std::vector<uint32_t> idsIn(const std::string& path)
{
    DrawingStore kept;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        kept.InsertPage(p - 1, 1);
    std::vector<uint32_t> ids;
    if (!std::filesystem::exists(path) || !LoadWbdFile(kept, nullptr, path))
        return ids;
    for (int p = 0; p < kept.GetPageCount(); ++p)
        for (int i = 0; i < kept.GetBoardObjectCount(p); ++i)
            ids.push_back(kept.objectAt(p, i)->id());
    return ids;
}

OwnWorkPage his(std::initializer_list<uint32_t> ids)
{
    OwnWorkPage page{0, "page 1", {}};
    for (uint32_t id : ids) {
        BoardObject o = test::makeShape(KIND_RECTANGLE, id, 1, 1, 20, 20);
        o.setOwnKey(id);
        page.objects.push_back(o);
    }
    return page;
}

const std::string kHead = "The room emptied pages of your whiteboard. ";

// A clock the test moves; the keeper's writer thread reads it too.
struct SteppedClock : kvo::Clock {
    std::atomic<uint32_t> t{1000};
    uint32_t now() const override { return t.load(); }
};

// The keeper alone, with a disk that refuses the files of a folder, or all of them.
struct HeldDrawingTest : testing::Test, test::WithApp {
    using Self = HeldDrawingTest;
    HeldDrawingTest()
    {
        kvo::setPrompter(&prompter);
        kvo::setIntervalOverride(kHeldRetry.name, 20);
        kvo::setIntervalOverride(kHeldRetryLongest.name, 200);
        kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 3600000);
    }
    ~HeldDrawingTest() override
    {
        kvo::setPrompter(nullptr);
        kvo::clearIntervalOverrides();
    }
    // Which files the disk refuses: his folder's, also the program's, every board file, or
    // every file (the words' records too).
    enum Refuse { Nothing, HisFolder, HisAndProgramFolders, BoardFiles, Everything };
    kvo::test::TempDir dir;
    const std::string folder = dir.file("whiteboard"), own = dir.file("program"), aside = dir.file("aside");
    StandingPrompter prompter;
    std::atomic<int> refuse{Nothing}, refused{0}, writes{0};
    const kvo::Clock* writeClock = nullptr;
    std::mutex timesMutex;
    std::vector<uint32_t> writeTimes; // on writeClock, of each write tried
    KeptDrawing::WriteFile write = [this](const std::string& path, std::span<const uint8_t> bytes, bool replace) {
        ++writes;
        if (writeClock) {
            std::lock_guard lock(timesMutex);
            writeTimes.push_back(writeClock->now());
        }
        const bool board = path.find(".wbd") != std::string::npos;
        const bool inHis = path.rfind(folder, 0) == 0, inOwn = path.rfind(own, 0) == 0;
        const int r = refuse;
        if (r == Everything || (r == BoardFiles && board) || (r == HisFolder && inHis) ||
            (r == HisAndProgramFolders && (inHis || inOwn))) {
            ++refused;
            errno = ENOSPC;
            return false;
        }
        return kvo::writeWholeFile(path, bytes, replace);
    };
    DrawingKeeper::Place place{{}, {folder}};
};

// Held, then the disk frees: written within a few seconds on the keeper's own timer, with no
// other keeping, and the notice that stood saying "held" says where it is now, whatever else
// stands beside it.
TEST_F(HeldDrawingTest, AKeepingTheDiskRefusedIsWrittenOnItsOwnOnceTheDiskTakesIt)
{
    kvo::OutsideBoxes others;
    others.show({"invitation", "ann", "ann invites you", "kavuno", kvo::MB_OK, {}});
    DrawingKeeper keeper(kvo::systemClock(), write);
    refuse = Everything;
    const auto work = std::vector<OwnWorkPage>{his({1, 2})};
    keeper.keep(work, nullptr, place);
    const std::string held = kHead + "Your unsaved drawing could not be written to a file yet; it is held until it can be.";
    ASSERT_TRUE(kvo::test::waitUntil([&] { return prompter.standing("board-emptied") == std::vector{held}; }));
    EXPECT_TRUE(keeper.holding());
    refuse = Nothing;
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !keeper.holding(); }, std::chrono::seconds(5)))
        << "never written once the disk took it";
    const std::vector<std::string> files = test::recoveryFilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(idsIn(files[0]), (std::vector<uint32_t>{1, 2}));
    const std::string written = kHead + "Your unsaved drawing was kept in " + files[0] + ".";
    EXPECT_TRUE(kvo::test::waitUntil([&] { return prompter.standing("board-emptied") == std::vector{written}; }))
        << "the words that stand: " << (prompter.standing("board-emptied").empty() ? "" : prompter.standing("board-emptied")[0]);
    EXPECT_EQ(prompter.standing("invitation").size(), 1u) << "another's box stays as it stood";
}

// The user saves another board over the file a standing notice names: with no keeping since,
// what it held is written to a new file, and the standing words name that one.
TEST_F(HeldDrawingTest, AFileAStandingNoticeNamesThatWasSavedOverIsNoLongerNamed)
{
    kvo::setIntervalOverride(kToldFileCheck.name, 20);
    DrawingKeeper keeper(kvo::systemClock(), write);
    keeper.keep(std::vector<OwnWorkPage>{his({1, 2})}, nullptr, place);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !keeper.holding() && test::recoveryFilesIn(folder).size() == 1; }));
    const std::string first = test::recoveryFilesIn(folder)[0];
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        return prompter.standing("board-emptied") == std::vector{kHead + "Your unsaved drawing was kept in " + first + "."};
    }));
    DrawingStore other;
    other.InsertPage(-1, 1);
    ASSERT_EQ(SaveWbdFile(other, nullptr, first), 1);
    std::string second;
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        const auto files = test::recoveryFilesIn(folder);
        for (const std::string& f : files)
            if (f != first)
                second = f;
        return !second.empty() && !keeper.holding() &&
               prompter.standing("board-emptied") == std::vector{kHead + "Your unsaved drawing was kept in " + second + "."};
    })) << (prompter.standing("board-emptied").empty() ? "nothing stands" : prompter.standing("board-emptied")[0]);
    EXPECT_EQ(idsIn(second), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(idsIn(first).empty()) << "his own board stays as he saved it";
}

// The program ends while part is held: tried once more where it was to go, then in each further
// folder in turn; what no folder takes is lost, counted truly (what the file written before
// holds is not lost, and the words name that file), and the exit status says so. Where the
// settings file takes nothing, the words go to a record in a further folder.
TEST_F(HeldDrawingTest, TheEndWritesWhatIsHeldElsewhereOrTellsTrulyWhatWasLost)
{
    const struct Case {
        const char* what;
        Refuse atEnd;
        const std::string Self::*keptIn; // where the end wrote it; null: lost
        bool settingsRefused;
    } cases[] = {
        {"his folder takes it at last", Nothing, &Self::folder, false},
        {"his folder refuses, the program's takes it", HisFolder, &Self::own, false},
        {"his and the program's refuse, a folder on another disk takes it", HisAndProgramFolders, &Self::aside, false},
        {"no folder takes it", BoardFiles, nullptr, false},
        {"no folder takes it, nor the settings file the words", BoardFiles, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {folder, own, aside})
            std::filesystem::remove_all(f);
        std::filesystem::create_directories(aside);
        // A settings file under a plain file takes nothing, whoever runs the test.
        const std::string settings = c.settingsRefused ? dir.file("plain") + "/kavuno_user.ini" : dir.file("kavuno_user.ini");
        std::filesystem::remove(dir.file("kavuno_user.ini"));
        { std::FILE* plain = std::fopen(dir.file("plain").c_str(), "w"); ASSERT_NE(plain, nullptr); std::fclose(plain); }
        refuse = Nothing;
        DrawingKeeper keeper(kvo::systemClock(), write);
        keeper.keep(std::vector<OwnWorkPage>{his({1, 2})}, nullptr, place);
        ASSERT_TRUE(kvo::test::waitUntil([&] { return !keeper.holding(); }));
        const std::string first = test::recoveryFilesIn(folder).at(0);
        refuse = HisFolder;
        refused = 0;
        keeper.keep(std::vector<OwnWorkPage>{his({3})}, nullptr, place);
        ASSERT_TRUE(kvo::test::waitUntil([&] { return refused > 0 && keeper.held(); }));
        EXPECT_EQ(kvo::endStatus(0), kvo::kEndedUnkeptStatus) << "held: an end cut short now would lose it";
        refuse = c.atEnd;
        keeper.end({{own, aside}, settings, {aside}});
        const std::string owed = owedHeldDrawingNotice(settings, {aside});
        if (c.keptIn) {
            const std::string there = c.keptIn == &Self::folder ? first : test::recoveryFilesIn(this->*c.keptIn).at(0);
            EXPECT_EQ(idsIn(there), (std::vector<uint32_t>{1, 2, 3}));
            EXPECT_NE(owed.find("kept in " + there + "."), std::string::npos) << owed;
            ASSERT_TRUE(kvo::flushProfiles()) << "the end's words reach the settings file";
            EXPECT_EQ(kvo::endStatus(0), 0);
        } else {
            EXPECT_TRUE(test::recoveryFilesIn(own).empty());
            EXPECT_TRUE(test::recoveryFilesIn(aside).empty());
            EXPECT_EQ(idsIn(first), (std::vector<uint32_t>{1, 2})) << "his file stays as it was told";
            EXPECT_EQ(owed, "When kavuno last ended, 1 object of your unsaved drawing that the room had emptied from "
                            "your whiteboard could not be written to any folder (the disk was full), so it was lost. "
                            "The rest of that drawing was written before: 2 objects in " +
                                first + ".");
            EXPECT_EQ(kvo::endStatus(0), kvo::kEndedUnkeptStatus) << "the end lost drawing: the status says so";
        }
        // Read: not owed again, wherever it was recorded.
        heldDrawingNoticeRead(settings, {aside});
        EXPECT_EQ(owedHeldDrawingNotice(settings, {aside}), "");
    }
    kvo::markUnkeptAtEnd("the drawing the room emptied", false);
}

// A member clears after every stroke while the disk is full: the keepings join what is held and
// wait for the back-off, however many come; only the board's close tries at once.
TEST_F(HeldDrawingTest, AStreamOfKeepingsWaitsForTheBackOff)
{
    kvo::setIntervalOverride(kHeldRetry.name, 20);
    SteppedClock clock; // stands still: no back-off ever passes
    DrawingKeeper keeper(clock, write);
    refuse = Everything;
    keeper.keep(std::vector<OwnWorkPage>{his({1})}, nullptr, place);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return writes == 1 && keeper.held(); }));
    for (uint32_t id = 2; id <= 300; ++id) {
        keeper.keep(std::vector<OwnWorkPage>{his({id})}, nullptr, place);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(writes, 1) << "keepings tried the full disk at their own pace";
    EXPECT_TRUE(keeper.held());
    keeper.tryNow(); // the board closes
    ASSERT_TRUE(kvo::test::waitUntil([&] { return writes == 2 && keeper.held(); }));
    refuse = Nothing;
    // The board closes again once the disk frees: a close while the refused write's answer is
    // still on its way finds that write under way and waits for it, so each look closes anew.
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        keeper.tryNow();
        return !keeper.holding();
    }));
    const std::vector<std::string> files = test::recoveryFilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(idsIn(files[0]).size(), 300u);
    EXPECT_EQ(kvo::endStatus(0), 0) << "written: nothing unkept";
}

// Refused again and again, the disk is tried at the back-off's steps, doubling up to the
// longest, measured on the keeper's clock: never sooner, whatever wakes the keeper.
TEST_F(HeldDrawingTest, TheDiskIsTriedAgainAtTheBackOffsSteps)
{
    kvo::setIntervalOverride(kHeldRetry.name, 20);
    kvo::setIntervalOverride(kHeldRetryLongest.name, 80);
    SteppedClock clock;
    writeClock = &clock;
    DrawingKeeper keeper(clock, write);
    refuse = Everything;
    keeper.keep(std::vector<OwnWorkPage>{his({1})}, nullptr, place);
    // The clock moves a little each time the loop turns; keepings keep coming meanwhile.
    uint32_t id = 2;
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        clock.t += 5;
        keeper.keep(std::vector<OwnWorkPage>{his({id++})}, nullptr, place);
        return writes >= 6;
    }, std::chrono::seconds(60)));
    writeClock = nullptr;
    std::lock_guard lock(timesMutex);
    const uint32_t steps[] = {20, 40, 80, 80, 80};
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_GE(writeTimes[i + 1] - writeTimes[i], steps[i]) << "try " << i + 2;
}

// A name beside where the keeping goes reads as a write another process left there, with a
// process number of twenty digits (made so, or by a file system that mangles names): the
// keeping is written all the same, and a name that cannot be read is left alone.
TEST_F(HeldDrawingTest, ANameBesideTheFileThatCannotBeReadIsLeftAlone)
{
    std::filesystem::create_directories(folder);
    const std::string crafted = folder + "/noname.recovered.wbd.partial99999999999999999999-1";
    std::FILE* file = std::fopen(crafted.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    DrawingKeeper keeper(kvo::systemClock(), write);
    keeper.keep(std::vector<OwnWorkPage>{his({1, 2})}, nullptr, place);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !keeper.holding(); }));
    EXPECT_EQ(idsIn(folder + "/noname.recovered.wbd"), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(std::filesystem::exists(crafted));
}

// A write hangs (a network share that stopped answering) as the program ends: the end waits
// only so long, and writes what is held in a further folder.
TEST_F(HeldDrawingTest, AWriteThatHangsDoesNotHoldTheEnd)
{
    kvo::setIntervalOverride(kHeldEndWait.name, 50);
    std::mutex hangMutex;
    std::condition_variable hangChanged;
    bool hanging = false, released = false;
    KeptDrawing::WriteFile hangs = [&](const std::string& path, std::span<const uint8_t> bytes, bool replace) {
        if (path.rfind(folder, 0) == 0) {
            std::unique_lock lock(hangMutex);
            hanging = true;
            hangChanged.notify_all();
            // Bounded, so that a fault shows as a failed check rather than a hung test.
            hangChanged.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            hanging = false;
            return false;
        }
        return kvo::writeWholeFile(path, bytes, replace);
    };
    {
        DrawingKeeper keeper(kvo::systemClock(), hangs);
        keeper.keep(std::vector<OwnWorkPage>{his({1, 2})}, nullptr, place);
        ASSERT_TRUE(kvo::test::waitUntil([&] {
            std::lock_guard lock(hangMutex);
            return hanging;
        }));
        keeper.end({{own}, dir.file("kavuno_user.ini"), {}});
        {
            std::lock_guard lock(hangMutex);
            EXPECT_TRUE(hanging) << "the end waited for the hung write";
        }
        const std::vector<std::string> there = test::recoveryFilesIn(own);
        ASSERT_EQ(there.size(), 1u);
        EXPECT_EQ(idsIn(there[0]), (std::vector<uint32_t>{1, 2}));
        ASSERT_TRUE(kvo::flushProfiles()) << "the end's words reach the settings file";
        EXPECT_EQ(kvo::endStatus(0), 0);
        std::lock_guard lock(hangMutex);
        released = true;
        hangChanged.notify_all();
    }
}

// Through the library as the program runs it: a disk that refuses board files (the settings
// file still written), a sync that can be held up, and a window that closes.
class HeldBoardTest : public testing::Test, public test::WithApp {
protected:
    HeldBoardTest()
    {
        kvo::setPrompter(&prompter);
        kvo::setIntervalOverride(kEmptiedNoticeSpacing.name, 3600000);
        kvo::setWholeFileCalls({{}, [this](int fd) { return sync(fd); }});
        std::filesystem::create_directories(GetProgramPath(FOLDER_CONFIG));
        EXPECT_EQ(kvoClbrBoard_Startup(0), 1);
    }
    ~HeldBoardTest() override
    {
        release();
        kvoClbrBoard_Cleanup();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kvo::setWholeFileCalls({});
        kvo::setPrompter(nullptr);
        kvo::clearIntervalOverrides();
    }
    // Any thread: the disk's answer to a sync.
    int sync(int fd)
    {
        char link[64], path[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, path, sizeof path - 1);
        const bool board = n > 0 && std::string(path, std::size_t(n)).find(".wbd") != std::string::npos;
        std::unique_lock lock(mutex);
        if (board && refuseBoards) {
            ++refusals;
            changed.notify_all();
            errno = ENOSPC;
            return -1;
        }
        if (board && holdSyncs) {
            if (std::this_thread::get_id() == windowThread)
                syncOnWindowThread = true;
            ++syncsWaiting;
            changed.notify_all();
            // Bounded, so that a fault shows as a failed check rather than a hung test.
            changed.wait_for(lock, std::chrono::seconds(20), [this] { return !holdSyncs; });
            --syncsWaiting;
        }
        return ::fsync(fd);
    }
    void release()
    {
        std::lock_guard lock(mutex);
        holdSyncs = false;
        changed.notify_all();
    }
    BoardModule& openBoard()
    {
        EXPECT_EQ(kvoClbrBoard_CreateClbrBoard(0, 0, 0), 1);
        BoardModule& module = *boardModule();
        module.store.ClearAllPages();
        module.store.InsertPage(-1, 1);
        module.setModified(false);
        return module;
    }
    // He draws; a member clears the page.
    void drawAndClear(BoardModule& module, uint32_t id)
    {
        std::vector<uint8_t> clear(kHeadSize + kPadding);
        buildOperationMessage(OP_CLEAR_PAGE, nullptr, 0, clear.data(), clear.size());
        const BoardObject o = test::makeShape(KIND_RECTANGLE, id, 10, 10, 40, 40);
        module.messages.SendObjectMsg(OP_ADD_OBJECT, module.messages.addOwnObject(0, o, -1), 0, -1);
        module.messages.OnWbrdDataReceived(2, clear.data(), clear.size());
    }
    std::vector<std::string> told(const std::string& kind) const
    {
        std::vector<std::string> texts;
        for (const auto& asked : prompter.asked())
            if (asked.kind == kind)
                texts.push_back(asked.text);
        return texts;
    }
    bool heldTold() const
    {
        const auto texts = told("board-emptied");
        return !texts.empty() && texts.back().find("held until") != std::string::npos;
    }
    void setRefuse(bool on)
    {
        std::lock_guard lock(mutex);
        refuseBoards = on;
    }

    kvo::test::TempDir dir;
    kvo::test::ScopedEnv home{"KAVUNO_HOME", dir.path()};
    // The last folder a recovery file may go to.
    kvo::test::ScopedEnv userHome{"HOME", dir.file("home")};
    // The folders on other disks the end may write to.
    kvo::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.file("runtime")};
    kvo::test::ScopedEnv temp{"TMPDIR", dir.file("tmp")};
    kvo::ScriptedPrompter prompter;
    std::mutex mutex;
    std::condition_variable changed;
    bool refuseBoards = false, holdSyncs = false, syncOnWindowThread = false;
    int syncsWaiting = 0, refusals = 0;
    const std::thread::id windowThread = std::this_thread::get_id();
};

// Held when the board's window closes: it is not dropped with the window, but written once the
// disk takes it, by the timer, or at the close itself when the disk took it before.
TEST_F(HeldBoardTest, WhatIsHeldWhenTheBoardClosesIsWrittenOnceTheDiskTakesIt)
{
    const struct Case {
        const char* what;
        uint32_t retryMs;
        bool freedBeforeClose;
    } cases[] = {
        {"the disk frees after the close: the timer writes it", 20, false},
        {"the disk freed before the close, the timer far off: the close writes it", 3600000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvo::setIntervalOverride(kHeldRetry.name, c.retryMs);
        kvo::setIntervalOverride(kHeldRetryLongest.name, c.retryMs);
        BoardModule& module = openBoard();
        setRefuse(true);
        drawAndClear(module, 7);
        ASSERT_TRUE(kvo::test::waitUntil([&] { return heldTold(); }));
        if (c.freedBeforeClose)
            setRefuse(false);
        const int refusedBefore = [&] {
            std::lock_guard lock(mutex);
            return refusals;
        }();
        kvoClbrBoard_DeleteClbrBoard();
        kvo::test::pumpPosted();
        ASSERT_EQ(boardModule()->window, nullptr);
        // The close tried it: the disk refused it once more before it frees.
        if (!c.freedBeforeClose) {
            ASSERT_TRUE(kvo::test::waitUntil([&] {
                std::lock_guard lock(mutex);
                return refusals > refusedBefore;
            }));
        }
        setRefuse(false);
        ASSERT_TRUE(kvo::test::waitUntil([&] { return !boardModule()->keeper.holding(); }, std::chrono::seconds(5)))
            << "what was held went with the window";
        // In the board folder, or a further one that took it as the disk freed during a try.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.path().string().find(".recovered") != std::string::npos)
                files.push_back(entry.path().string());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(idsIn(files[0]), std::vector<uint32_t>{7});
        EXPECT_TRUE(kvo::test::waitUntil([&] {
            return told("board-emptied").back() == kHead + "Your unsaved drawing was kept in " + files[0] + ".";
        })) << told("board-emptied").back();
        // Each case a run of its own.
        std::filesystem::remove(files[0]);
        kvoClbrBoard_Cleanup();
        ASSERT_EQ(kvoClbrBoard_Startup(0), 1);
    }
}

// The program ends while a keeping is held and no folder takes it: the next start tells him
// what was lost and why, until he has read it.
TEST_F(HeldBoardTest, WhatTheEndCouldNotWriteIsToldAtTheNextStart)
{
    kvo::setIntervalOverride(kHeldRetry.name, 3600000);
    BoardModule& module = openBoard();
    setRefuse(true);
    drawAndClear(module, 7);
    drawAndClear(module, 8);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return heldTold(); }));
    kvoClbrBoard_DeleteClbrBoard();
    kvo::test::pumpPosted();
    kvoClbrBoard_Cleanup(); // the program's end
    EXPECT_EQ(kvo::endStatus(0), kvo::kEndedUnkeptStatus) << "the end lost drawing: the status says so";
    kvo::markUnkeptAtEnd("the drawing the room emptied", false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    kvo::setIntervalOverride(kStartNoticeWait.name, 3600000);
    ASSERT_EQ(kvoClbrBoard_Startup(0), 1);
    const std::string lost = "When kavuno last ended, 2 objects of your unsaved drawing that the room had emptied from "
                             "your whiteboard could not be written to any folder (the disk was full), so they were lost.";
    // Told once his first window is there to stand clear of, not over it before it shows.
    kvo::test::pumpPosted();
    EXPECT_TRUE(told("board-held-end").empty()) << "told before the user's first window was there";
    QWidget login;
    login.show();
    login.activateWindow();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !told("board-held-end").empty(); }));
    EXPECT_EQ(told("board-held-end"), std::vector<std::string>{lost});
    // Read: not told again.
    kvoClbrBoard_Cleanup();
    ASSERT_EQ(kvoClbrBoard_Startup(0), 1);
    kvo::test::pumpPosted();
    EXPECT_EQ(told("board-held-end").size(), 1u);
}

// The user quits while the notice says part of his drawing is held: he is told, before the end,
// what will become of it; with nothing held he is asked nothing more.
TEST_F(HeldBoardTest, AUserWhoQuitsWhileDrawingIsHeldIsToldWhatBecomesOfIt)
{
    kvo::setIntervalOverride(kHeldRetry.name, 3600000);
    std::filesystem::create_directories(dir.file("runtime"));
    std::filesystem::create_directories(dir.file("tmp"));
    BoardModule& module = openBoard();
    const auto boxes = [&] {
        std::vector<std::string> texts;
        for (const auto& asked : prompter.asked())
            if (asked.kind == "message-box")
                texts.push_back(asked.text);
        return texts;
    };
    kvo::askQuitQuestions();
    EXPECT_TRUE(boxes().empty()) << "nothing held, nothing to tell";
    setRefuse(true);
    drawAndClear(module, 7);
    drawAndClear(module, 8);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return heldTold(); }));
    kvo::askQuitQuestions();
    ASSERT_EQ(boxes().size(), 1u);
    const std::string text = boxes()[0];
    EXPECT_NE(text.find("(2 objects) could not be written to a file yet and is held until it can be. If kavuno ends now, "
                        "it tries once more to write it in " + GetProgramPath(FOLDER_WHITEBOARD)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("it is written in the first of " + kvo::programRoot() + ", " + dir.file("runtime") +
                        "/kavuno/ and " + dir.file("tmp") + "/kavuno-"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("what no folder takes is lost."), std::string::npos) << text;
    kvoClbrBoard_DeleteClbrBoard();
    module.setModified(false);
}

// Each sync of the disk held up: a keeping returns to the window at once, no sync runs on its
// thread, and the notice names the file only once it is complete on the disk.
TEST_F(HeldBoardTest, ASlowDiskNeverHoldsTheWindowsThread)
{
    BoardModule& module = openBoard();
    {
        std::lock_guard lock(mutex);
        holdSyncs = true;
    }
    drawAndClear(module, 7);
    drawAndClear(module, 8);
    // Both keepings returned while the first write waits in its sync.
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return syncsWaiting > 0;
    }));
    kvo::test::pumpPosted();
    EXPECT_TRUE(told("board-emptied").empty()) << "told before the file was on the disk";
    release();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !module.keeper.holding() && !told("board-emptied").empty(); }));
    const std::vector<std::string> files = test::recoveryFilesIn(GetProgramPath(FOLDER_WHITEBOARD));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(idsIn(files[0]), (std::vector<uint32_t>{7, 8}));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(syncOnWindowThread);
    kvoClbrBoard_DeleteClbrBoard();
    module.setModified(false);
}

} // namespace
