// Where an unsaved board goes when the program is ended from outside, and the one notice of it.
#include "board_recovery.h"

#include "board_test_support.h"
#include "kvo/drawing/drawing_store.h"
#include "wbd_file.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvo::wboard {
namespace {

// Each case gives the path Save would use (empty for a board never saved) and an earlier recovery
// to create first. An unsaved board goes to the board folder as noname.recovered.wbd. A saved one
// goes beside its file with .recovered before .wbd. A name that is already taken moves the new one
// to the -2 suffix.
TEST(BoardRecovery, BesideWhereSaveWouldPutItAndNeverOverAnEarlierOne)
{
    kvo::test::TempDir dir;
    const std::string boards = dir.file("whiteboard");
    std::filesystem::create_directories(boards);
    const struct {
        std::string savePath, earlier, expected;
    } cases[] = {
        {"", "", boards + "/noname.recovered.wbd"},
        {dir.file("plans.wbd"), "", dir.file("plans.recovered.wbd")},
        {dir.file("plans.wbd"), dir.file("plans.recovered.wbd"), dir.file("plans.recovered-2.wbd")},
        {"", boards + "/noname.recovered.wbd", boards + "/noname.recovered-2.wbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savePath + " / " + c.earlier);
        // The earlier file is written before the call and removed after it. This way each case
        // sees only its own earlier recovery in the shared folder.
        if (!c.earlier.empty())
            std::ofstream(c.earlier) << "kept";
        EXPECT_EQ(recoveryPathFor(c.savePath, boards), c.expected);
        if (!c.earlier.empty())
            std::filesystem::remove(c.earlier);
    }
}

// The board goes to the first place that takes it; earlier recoveries are never written over.
// Tests run as root, for whom no folder is closed by its mode: a folder that cannot be written to
// is one whose path runs through a plain file.
TEST(BoardRecovery, AnUnsavedBoardIsNeverLost)
{
    // FolderNotWritable puts the board folder under a plain file, as the comment above says.
    // HundredEarlierRecoveries fills noname.recovered.wbd and then -2 up to -100.
    enum Setup { FolderFine, FolderIsAPlainFile, FolderNotWritable, HundredEarlierRecoveries };
    const struct {
        const char* what;
        Setup setup;
        bool inDataFolder; // else in the board folder
    } cases[] = {
        {"board folder fine", FolderFine, false},
        {"board folder is a plain file", FolderIsAPlainFile, true},
        {"board folder cannot be written to", FolderNotWritable, true},
        {"a hundred earlier recoveries", HundredEarlierRecoveries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh temp folder for each case, so no case's files reach the next one.
        kvo::test::TempDir dir;
        std::string boards = dir.file("whiteboard");
        const std::string data = dir.file("data");
        const std::string home = dir.file("home");
        std::filesystem::create_directories(home);
        std::vector<std::string> earlier;
        switch (c.setup) {
        case FolderFine:
            break;
        case FolderIsAPlainFile:
            std::ofstream(boards) << "not a folder";
            break;
        case FolderNotWritable:
            std::ofstream(dir.file("plain")) << "not a folder";
            boards = dir.file("plain") + "/whiteboard";
            break;
        case HundredEarlierRecoveries:
            std::filesystem::create_directories(boards);
            for (int n = 1; n <= 100; ++n) {
                // n == 1 takes the unnumbered name and later n take -n. This is the same naming
                // the first test checks, so all 100 names before the next free one are taken.
                earlier.push_back(boards + "/noname.recovered" + (n == 1 ? "" : "-" + std::to_string(n)) + ".wbd");
                std::ofstream(earlier.back()) << "recovery " << n;
            }
            break;
        }

        DrawingStore store;
        store.InsertPage(-1, 1);
        const BoardObject line = test::makeShape(KIND_LINE, 42, 1, 2, 30, 40);
        store.AddBoardObject(0, &line, -1);
        // No save path is given, and the folders are passed in the order board, data, home. The
        // lambda writes the store to each candidate path and counts only SaveWbdFile returning 1
        // as taken. The expectations below need the data folder whenever the board folder fails.
        const std::string kept = keepRecoveredBoard("", {boards, data, home}, [&](const std::string& path) {
            return SaveWbdFile(store, nullptr, path) == 1;
        });

        // An empty result means no folder took the board. continue skips the checks that would try
        // to read it.
        if (kept.empty()) {
            ADD_FAILURE() << "the board was lost";
            continue;
        }
        const std::filesystem::path where(kept);
        // No case expects the home folder: either the board folder or the data folder takes the
        // board.
        EXPECT_EQ(where.parent_path(), std::filesystem::path(c.inDataFolder ? data : boards));
        EXPECT_TRUE(where.filename().string().starts_with("noname.recovered")) << kept;
        DrawingStore reopened;
        reopened.InsertPage(-1, 1);
        // Reloading the file and finding object 42 proves the board itself was written, not just
        // some file at that path.
        ASSERT_EQ(LoadWbdFile(reopened, nullptr, kept), 1);
        ASSERT_NE(reopened.FindBoardObject(0, 42), nullptr);
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            std::ifstream in(earlier[i]);
            std::string text;
            std::getline(in, text);
            // Each earlier file must still start with its own "recovery n" line, so none was
            // overwritten by the new recovery.
            EXPECT_EQ(text, "recovery " + std::to_string(i + 1)) << "an earlier recovery was written over";
        }
    }
}

TEST(BoardRecovery, TheNextStartIsToldWhereOnce)
{
    kvo::test::TempDir dir;
    const std::string settings = dir.file("kavuno_user.ini");
    // The file starts with an unrelated key, so the test can check below that noting and taking a
    // notice keep the user's other settings.
    std::ofstream(settings) << "[User Info-kavuno]\nUnprotectedPasswordTold=1\n";
    // Nothing has been noted yet, so there is no notice.
    EXPECT_EQ(takeRecoveredBoardNotice(settings), "");
    noteRecoveredBoard("/home/u/plans.recovered.wbd", settings);
    const std::string notice = takeRecoveredBoardNotice(settings);
    EXPECT_NE(notice.find("/home/u/plans.recovered.wbd"), std::string::npos) << notice;
    // Taking the notice clears it, and the second take returns empty. This is what makes the
    // notice appear only once.
    EXPECT_EQ(takeRecoveredBoardNotice(settings), "");
    std::ifstream in(settings);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("UnprotectedPasswordTold=1"), std::string::npos) << "the user's other settings stay";
}

} // namespace
} // namespace kvo::wboard
