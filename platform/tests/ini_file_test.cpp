#include "kvo/ini.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kvo {
namespace {

class IniFile : public testing::Test {
protected:
    std::string readText() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeText(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    mode_t mode() const
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    test::TempDir dir;
    std::string path = dir.file("kavuno.ini");
};

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

TEST_F(IniFile, RecordsRoundTripAsUpperCaseHexWithChecksum)
{
    for (size_t size : {size_t{1}, size_t{4480}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> written = pattern(size);
        ASSERT_TRUE(writeProfileStruct("Camera", "Preset", written.data(), size, path));
        std::vector<uint8_t> read(size, 0);
        ASSERT_TRUE(getProfileStruct("Camera", "Preset", read.data(), size, path));
        EXPECT_EQ(read, written);

        const std::string value = getProfileString("Camera", "Preset", "", path);
        ASSERT_EQ(value.size(), size * 2 + 2);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        const unsigned sum = std::accumulate(written.begin(), written.end(), 0u) & 0xFF;
        EXPECT_EQ(std::stoul(value.substr(size * 2), nullptr, 16), sum);
    }
}

TEST_F(IniFile, ARecordThatDoesNotMatchLeavesTheCallersBytes)
{
    // 0A 0B FF, checksum 14.
    struct Case {
        const char* name;
        const char* fileText;
        size_t readSize;
        bool matches;
    } cases[] = {
        {"intact", "[S]\nR=0A0BFF14\n", 3, true},
        {"checksum flipped", "[S]\nR=0A0BFF15\n", 3, false},
        {"data flipped", "[S]\nR=0A0BFE14\n", 3, false},
        {"read larger", "[S]\nR=0A0BFF14\n", 4, false},
        {"read smaller", "[S]\nR=0A0BFF14\n", 2, false},
        {"odd length", "[S]\nR=0A0BFF141\n", 3, false},
        {"not hex", "[S]\nR=0A0BFG14\n", 3, false},
        {"missing key", "[S]\nOther=0A0BFF14\n", 3, false},
        {"missing section", "[T]\nR=0A0BFF14\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.fileText);
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const bool ok = getProfileStruct("S", "R", out, c.readSize, path);
        if (c.matches) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out[2], 0xFF);
        } else {
            EXPECT_FALSE(ok);
            for (uint8_t b : out)
                EXPECT_EQ(b, 0xEE);
        }
    }
}

TEST_F(IniFile, AFileWrittenOnWindowsReadsAndKeepsItsForm)
{
    const std::string windowsText = "; settings\r\n[Camera]\r\nPreset1=0A0BFF14\r\nName = Front door \r\n"
                                    "Quoted=\"  padded  \"\r\n\r\n[Video]\r\nRate=15\r\n";
    writeText(windowsText);
    uint8_t preset[3] = {};
    ASSERT_TRUE(getProfileStruct("camera", "PRESET1", preset, sizeof preset, path));
    EXPECT_EQ(preset[0], 0x0A);
    EXPECT_EQ(preset[1], 0x0B);
    EXPECT_EQ(preset[2], 0xFF);
    EXPECT_EQ(getProfileString("CAMERA", "name", "", path), "Front door");
    EXPECT_EQ(getProfileString("Camera", "Quoted", "", path), "  padded  ");
    EXPECT_EQ(getProfileInt("video", "RATE", 0, path), 15);
    EXPECT_EQ(getProfileKeys("camera", path), (std::vector<std::string>{"Preset1", "Name", "Quoted"}));

    ASSERT_TRUE(writeProfileString("VIDEO", "rate", "30", path));
    ASSERT_TRUE(writeProfileString("video", "Size", "2", path));
    EXPECT_EQ(readText(), "; settings\r\n[Camera]\r\nPreset1=0A0BFF14\r\nName = Front door \r\n"
                          "Quoted=\"  padded  \"\r\n\r\n[Video]\r\nrate=30\r\nSize=2\r\n");

    writeText("[Lower]\nR=0a0bff14\n");
    EXPECT_TRUE(getProfileStruct("Lower", "R", preset, sizeof preset, path));
}

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(getProfileString("S", "K", "fallback", path), "fallback");
    EXPECT_EQ(getProfileString("S", "K", "trailing  ", path), "trailing");
    EXPECT_EQ(getProfileInt("S", "K", -3, path), -3);
    EXPECT_TRUE(getProfileKeys("S", path).empty());
    ASSERT_TRUE(writeProfileString("S", "Other", "1", path));
    EXPECT_EQ(getProfileString("S", "K", "fallback", path), "fallback");
    EXPECT_EQ(getProfileString("T", "Other", "fallback", path), "fallback");
}

TEST_F(IniFile, IntegersFollowTheLeadingDigits)
{
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42}, {"-7", -7}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 99}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(writeProfileString("N", "V", c.value, path));
        EXPECT_EQ(getProfileInt("N", "V", 99, path), c.expected);
    }
}

TEST_F(IniFile, KeysAndSectionsAreDeletedAndLineBreaksRefused)
{
    ASSERT_TRUE(writeProfileString("A", "One", "1", path));
    ASSERT_TRUE(writeProfileString("A", "Two", "2", path));
    ASSERT_TRUE(writeProfileString("B", "Three", "3", path));
    ASSERT_TRUE(writeProfileString("a", "ONE", std::nullopt, path));
    EXPECT_EQ(getProfileKeys("A", path), std::vector<std::string>{"Two"});
    ASSERT_TRUE(deleteProfileSection("b", path));
    EXPECT_EQ(getProfileString("B", "Three", "gone", path), "gone");

    // A value from a peer or the user must not be able to add keys or sections.
    const std::string before = readText();
    EXPECT_FALSE(writeProfileString("A", "Alias", "x\n[Login]\nPassword=1", path));
    EXPECT_FALSE(writeProfileString("A", "Al=ias", "x", path));
    EXPECT_FALSE(writeProfileString("A]", "Alias", "x", path));
    EXPECT_EQ(readText(), before);

    EXPECT_FALSE(writeProfileString("A", "K", "1", dir.file("missing/kavuno.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST_F(IniFile, FilesWrittenByOthersKeepWhatIsWrittenAndDeleted)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"section twice", "[Camera]\nPreset=1\n[Login]\nId=a\n[camera]\nPreset=2\n"},
        {"two byte-order marks", bom + bom + "[Camera]\nPreset=1\n[Login]\nId=a\n"},
        {"three marks and CRLF", bom + bom + bom + "[Camera]\r\nPreset=1\r\n[Login]\r\nId=a\r\n"},
        {"carriage returns doubled", "[Camera]\nPreset=1\r\r\n[Login]\nId=a\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.text);
        ASSERT_TRUE(writeProfileString("Camera", "Name", "Front", path));
        ASSERT_TRUE(writeProfileString("Login", "Alias", "Al", path));
        EXPECT_EQ(getProfileString("Camera", "Name", "lost", path), "Front");
        EXPECT_EQ(getProfileString("Camera", "Preset", "lost", path), "1");
        EXPECT_EQ(getProfileString("Login", "Alias", "lost", path), "Al");
        EXPECT_EQ(getProfileString("Login", "Id", "lost", path), "a");
        ASSERT_TRUE(deleteProfileSection("Camera", path));
        EXPECT_EQ(getProfileString("Camera", "Preset", "gone", path), "gone");
        EXPECT_TRUE(getProfileKeys("Camera", path).empty());
        EXPECT_EQ(getProfileString("Login", "Id", "lost", path), "a");
        // A file that began with a mark keeps one.
        EXPECT_EQ(readText().rfind(bom, 0) == 0, c.text.rfind(bom, 0) == 0);
        EXPECT_NE(readText().rfind(bom + bom, 0), 0u);
    }
}

TEST_F(IniFile, WritesKeepTheFileModeAndPrivateFilesStayPrivate)
{
    ASSERT_TRUE(writeProfileString("S", "K", "1", path));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeProfileString("S", "K", "2", path));
    EXPECT_EQ(mode(), 0640u);

    ASSERT_TRUE(makePrivateFile(path));
    EXPECT_EQ(mode(), 0600u);
    ASSERT_TRUE(writeProfileString("Login", "Password", "secret", path));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(getProfileString("S", "K", "", path), "2");

    const std::string fresh = dir.file("fresh.ini");
    ASSERT_TRUE(makePrivateFile(fresh));
    path = fresh;
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(IniFile, ConcurrentWritersInThreadsAndProcessesLoseNoKey)
{
    constexpr int kWriters = 2;
    constexpr int kKeys = 60;
    auto writeKeys = [this](const std::string& prefix) {
        for (int k = 0; k < kKeys; ++k)
            if (!writeProfileString("Shared", prefix + std::to_string(k), std::to_string(k), path))
                return false;
        return true;
    };
    auto writeFromThreads = [&](const std::string& prefix) {
        std::vector<std::thread> threads;
        std::atomic<bool> ok{true};
        for (int t = 0; t < kWriters; ++t)
            threads.emplace_back([&, t] { ok = writeKeys(prefix + "t" + std::to_string(t) + "_") && ok; });
        for (auto& t : threads)
            t.join();
        return ok.load();
    };

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writeFromThreads("child_") ? 0 : 1);
    EXPECT_TRUE(writeFromThreads("parent_"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(getProfileKeys("Shared", path).size(), size_t{2 * kWriters * kKeys});
    for (const char* who : {"parent_", "child_"})
        for (int t = 0; t < kWriters; ++t)
            for (int k = 0; k < kKeys; ++k)
                EXPECT_EQ(getProfileInt("Shared", who + ("t" + std::to_string(t) + "_" + std::to_string(k)), -1, path), k);
}

} // namespace
} // namespace kvo
