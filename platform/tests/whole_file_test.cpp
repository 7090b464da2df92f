// Whole-file writes: a new file is begun on any file system, and what a killed write left
// beside a file goes with the next write to it.
#include "kvo/whole_file.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kvo {
namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct WholeFileTest : testing::Test {
    ~WholeFileTest() override { setWholeFileCalls({}); }
    test::TempDir dir;
};

// Where hard links cannot be made (vfat, exFAT, some network shares) a new file is begun all
// the same, and never over a file that is there.
TEST_F(WholeFileTest, ANewFileIsBegunWhereNoLinkCanBeMade)
{
    const struct Case {
        const char* what;
        int linkError; // 0: links are made
    } cases[] = {
        {"links are made", 0},
        {"the file system has no links", EPERM},
        {"links are not supported there", EOPNOTSUPP},
        {"a share that refuses them", ENOSYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file(std::string("f") + std::to_string(c.linkError));
        std::filesystem::create_directories(folder);
        if (c.linkError)
            setWholeFileCalls({[&c](const char*, const char*) {
                                   errno = c.linkError;
                                   return -1;
                               },
                               {}});
        else
            setWholeFileCalls({});
        const std::string path = folder + "/board.recovered.wbd";
        ASSERT_TRUE(writeWholeFile(path, bytesOf("first"), false));
        EXPECT_EQ(contentOf(path), "first");
        EXPECT_FALSE(writeWholeFile(path, bytesOf("second"), false)) << "a file is there";
        EXPECT_EQ(contentOf(path), "first");
        ASSERT_TRUE(writeWholeFile(path, bytesOf("third"), true));
        EXPECT_EQ(contentOf(path), "third");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"board.recovered.wbd"}) << "nothing left beside it";
    }
}

// A write killed before it put its file in place leaves it beside the path; the next write to
// that path removes it. A write of a process still running is left alone.
TEST_F(WholeFileTest, WhatAKilledWriteLeftBesideAFileGoesWithTheNextWrite)
{
    const std::string path = dir.file("board.recovered.wbd");
    // A process id no process has (beyond any pid_max), and this process's own.
    const std::string deadOne = path + ".partial2147483000-3";
    const std::string running = path + ".partial" + std::to_string(::getppid()) + "-1";
    const std::string otherFile = dir.file("other.wbd.partial2147483000-1");
    for (const std::string& leftover : {deadOne, running, otherFile})
        std::ofstream(leftover) << "half";
    ASSERT_TRUE(writeWholeFile(path, bytesOf("whole"), false));
    EXPECT_EQ(contentOf(path), "whole");
    EXPECT_FALSE(std::filesystem::exists(deadOne));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(otherFile)) << "another file's is not this write's to remove";
}

// A name beside the file that only looks like a write's (a number no process can have, no count,
// a sign) is nobody's write this one can tell: it is left alone, and the write goes through.
TEST_F(WholeFileTest, ANameTheSweepCannotReadIsLeftAloneAndTheWriteGoesThrough)
{
    const std::string path = dir.file("kavuno_user.ini");
    const char* const names[] = {
        ".partial99999999999999999999-1",  // twenty digits: beyond any number type of a process
        ".partial2147483648-1",            // one past the largest process number
        ".partial0-1",                     ".partial-1",   ".partial+5-1", ".partial 5-1",
        ".partial5-",                      ".partial5-x1", ".partial5",    ".partial5-1-",
    };
    for (const char* name : names)
        std::ofstream(path + name) << "someone's";
    bool written = false;
    EXPECT_NO_THROW(written = writeWholeFile(path, bytesOf("[S]\nK=1\n"), true));
    EXPECT_TRUE(written);
    EXPECT_EQ(contentOf(path), "[S]\nK=1\n");
    for (const char* name : names)
        EXPECT_TRUE(std::filesystem::exists(path + name)) << name << " was removed";
}

} // namespace
} // namespace kvo
