// Where an unsaved board goes when the program is ended from outside, and the one notice of it.
#include "board_recovery.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvo::wboard {
namespace {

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
        if (!c.earlier.empty())
            std::ofstream(c.earlier) << "kept";
        EXPECT_EQ(recoveryPathFor(c.savePath, boards), c.expected);
        if (!c.earlier.empty())
            std::filesystem::remove(c.earlier);
    }
}

TEST(BoardRecovery, TheNextStartIsToldWhereOnce)
{
    kvo::test::TempDir dir;
    const std::string settings = dir.file("kavuno_user.ini");
    std::ofstream(settings) << "[User Info-kavuno]\nUnprotectedPasswordTold=1\n";
    EXPECT_EQ(takeRecoveredBoardNotice(settings), "");
    noteRecoveredBoard("/home/u/plans.recovered.wbd", settings);
    const std::string notice = takeRecoveredBoardNotice(settings);
    EXPECT_NE(notice.find("/home/u/plans.recovered.wbd"), std::string::npos) << notice;
    EXPECT_EQ(takeRecoveredBoardNotice(settings), "");
    std::ifstream in(settings);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("UnprotectedPasswordTold=1"), std::string::npos) << "the user's other settings stay";
}

} // namespace
} // namespace kvo::wboard
