/*
 * Checks captureFileName for a fixed local time. Also checks that a ChatCapture writes only
 * between a successful start and stop, replaces the file's old content, ends a write at an
 * embedded null and keeps 4096 of a 5000-character write.
 */
#include "chat_capture.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

TEST(ChatCapture, NameFromTheLocalTime)
{
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from zero, so 126 and 0 give the 2026 and 01 of the
    // expected name; tm_isdst -1 lets mktime decide daylight saving.
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    EXPECT_EQ(captureFileName(std::mktime(&when)), "20260102_030405.txt");
}

TEST(ChatCapture, WritesShownTextAsItWasTyped)
{
    const kvo::test::TempDir temp;
    const fs::path dir = temp.path();
    const std::string path = (dir / "c.txt").string();
    {
        std::ofstream(path) << "old content";
        ChatCapture capture;
        EXPECT_FALSE(capture.start((dir / "no/such/folder.txt").string()));
        EXPECT_FALSE(capture.capturing());
        capture.write(u"not captured");
        ASSERT_TRUE(capture.start(path));
        capture.write(u"me says [ 2026-01-02 03:04:05 ]");
        // The explicit length keeps the null and "tail" in the string; the expected bytes stop at
        // the null.
        capture.write(std::u16string(u"hi $1$\0tail", 11));
        capture.write(u"\r\n");
        capture.write(std::u16string(5000, u'x'));
        capture.stop();
        capture.write(u"after");
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "me says [ 2026-01-02 03:04:05 ]hi $1$\r\n" + std::string(4096, 'x'));
}
