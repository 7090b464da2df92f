/*
 * Tests the profile-file functions that read and write strings, integers and checksummed hex
 * records in an INI file, with sections and keys matched without regard to case, and with the
 * file's line endings, byte-order mark and mode kept across writes. Writes can still be pending in
 * the process, so the IniFile fixture calls flushProfiles before it reads, writes or stats the
 * file itself, and once more before its temporary folder goes. Death tests re-run the test in a
 * child that works on the parent's file through ParentsFile. setWholeFileCalls swaps in a sync
 * call, so a test can hold the disk, slow it or make it refuse.
 */
#include "kvo/ini.h"

#include "kvo/program_end.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <vector>

namespace kvo {
namespace {

class IniFile : public testing::Test {
protected:
    // What a test saved is written before its folder goes.
    ~IniFile() override
    {
        // The destructor body runs before the members are destroyed, so pending writes reach the
        // file while dir still exists.
        flushProfiles();
        // Clears the sync call a test installed, since its lambda captures that test's locals.
        setWholeFileCalls({});
    }
    // The file as on the disk once every write made so far is done.
    std::string readText() const
    {
        // A failed flush fails the test but still returns whatever the disk holds.
        EXPECT_TRUE(flushProfiles());
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Another program's file: written once this process's writes to it are done.
    void writeText(const std::string& text) const
    {
        EXPECT_TRUE(flushProfiles());
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the next profile call.
        std::ofstream(path, std::ios::binary) << text;
    }
    mode_t mode() const
    {
        EXPECT_TRUE(flushProfiles());
        struct stat st {};
        stat(path.c_str(), &st);
        // Only the permission bits are kept; if stat fails, st stays zeroed and this gives 0.
        return st.st_mode & 0777;
    }

    test::TempDir dir;
    // Declared after dir, so it is initialised once the folder exists.
    std::string path = dir.file("kavuno.ini");
};

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The value is truncated to 8 bits, so neighbouring bytes differ and a shifted or swapped byte
    // shows: i=0 gives 11, i=1 gives 48, i=7 gives 270, which is 14.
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
        // Two hex digits per byte plus two for the checksum: a 1-byte record is 4 characters.
        ASSERT_EQ(value.size(), size * 2 + 2);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // The checksum is the byte sum mod 256; for size 1 the one byte is 11, so the value reads
        // "0B0B".
        const unsigned sum = std::accumulate(written.begin(), written.end(), 0u) & 0xFF;
        // The last two characters are read as hex and compared with that sum.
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
    // For the intact text, 0x0A + 0x0B + 0xFF = 0x114, which keeps 0x14 after the mod-256 step;
    // every other case breaks one part of that match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.fileText);
        // Filled with 0xEE so that any byte written by a failing read shows up; four bytes leave
        // room for the read-larger case.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const bool ok = getProfileStruct("S", "R", out, c.readSize, path);
        if (c.matches) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out[2], 0xFF);
        } else {
            EXPECT_FALSE(ok);
            // All four bytes are checked, even where readSize is 2 or 3.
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
    // The section and key are found whatever their case.
    ASSERT_TRUE(getProfileStruct("camera", "PRESET1", preset, sizeof preset, path));
    EXPECT_EQ(preset[0], 0x0A);
    EXPECT_EQ(preset[1], 0x0B);
    EXPECT_EQ(preset[2], 0xFF);
    // Spaces around "=" and at the end of the value are trimmed, while the quotes at 186 keep the
    // inner spaces and are themselves dropped.
    EXPECT_EQ(getProfileString("CAMERA", "name", "", path), "Front door");
    EXPECT_EQ(getProfileString("Camera", "Quoted", "", path), "  padded  ");
    EXPECT_EQ(getProfileInt("video", "RATE", 0, path), 15);
    // Keys come back in file order, spelled as the file has them.
    EXPECT_EQ(getProfileKeys("camera", path), (std::vector<std::string>{"Preset1", "Name", "Quoted"}));

    // An existing key's line is rewritten with the key spelled as in this call, while the header
    // stays "[Video]"; the new key at 191 goes at the end of its section, and the comment, the
    // blank line and CRLF all stay.
    ASSERT_TRUE(writeProfileString("VIDEO", "rate", "30", path));
    ASSERT_TRUE(writeProfileString("video", "Size", "2", path));
    EXPECT_EQ(readText(), "; settings\r\n[Camera]\r\nPreset1=0A0BFF14\r\nName = Front door \r\n"
                          "Quoted=\"  padded  \"\r\n\r\n[Video]\r\nrate=30\r\nSize=2\r\n");

    // Lowercase hex digits are accepted on read.
    writeText("[Lower]\nR=0a0bff14\n");
    EXPECT_TRUE(getProfileStruct("Lower", "R", preset, sizeof preset, path));
}

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(getProfileString("S", "K", "fallback", path), "fallback");
    // The default is trimmed of trailing spaces just as a stored value is.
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
    // Values outside int clamp to INT_MAX or INT_MIN; text with no leading digits reads as 0; an
    // empty value gives the default (99).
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
    // A nullopt value deletes the key, and "a"/"ONE" matches "A"/"One".
    ASSERT_TRUE(writeProfileString("a", "ONE", std::nullopt, path));
    EXPECT_EQ(getProfileKeys("A", path), std::vector<std::string>{"Two"});
    ASSERT_TRUE(deleteProfileSection("b", path));
    EXPECT_EQ(getProfileString("B", "Three", "gone", path), "gone");

    // A value from a peer or the user must not be able to add keys or sections.
    const std::string before = readText();
    // A line break in a value, "=" in a key and "]" in a section name are each refused, and 240
    // shows the file is left byte for byte as it was.
    EXPECT_FALSE(writeProfileString("A", "Alias", "x\n[Login]\nPassword=1", path));
    EXPECT_FALSE(writeProfileString("A", "Al=ias", "x", path));
    EXPECT_FALSE(writeProfileString("A]", "Alias", "x", path));
    EXPECT_EQ(readText(), before);

    // A write into a folder that does not exist fails and does not create that folder.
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
    // Each text is written as another program would leave it, and then the same writes, reads and
    // deletion must behave alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.text);
        ASSERT_TRUE(writeProfileString("Camera", "Name", "Front", path));
        ASSERT_TRUE(writeProfileString("Login", "Alias", "Al", path));
        EXPECT_EQ(getProfileString("Camera", "Name", "lost", path), "Front");
        // With the section written twice, the first copy's Preset=1 is the one read.
        EXPECT_EQ(getProfileString("Camera", "Preset", "lost", path), "1");
        EXPECT_EQ(getProfileString("Login", "Alias", "lost", path), "Al");
        EXPECT_EQ(getProfileString("Login", "Id", "lost", path), "a");
        // The deletion removes every copy: the second copy's Preset=2 must not show through at
        // 268.
        ASSERT_TRUE(deleteProfileSection("Camera", path));
        EXPECT_EQ(getProfileString("Camera", "Preset", "gone", path), "gone");
        EXPECT_TRUE(getProfileKeys("Camera", path).empty());
        EXPECT_EQ(getProfileString("Login", "Id", "lost", path), "a");
        // A file that began with a mark keeps one.
        EXPECT_EQ(readText().rfind(bom, 0) == 0, c.text.rfind(bom, 0) == 0);
        // After a save the file never starts with two marks.
        EXPECT_NE(readText().rfind(bom + bom, 0), 0u);
    }
}

TEST_F(IniFile, WritesKeepTheFileModeAndPrivateFilesStayPrivate)
{
    ASSERT_TRUE(writeProfileString("S", "K", "1", path));
    ASSERT_TRUE(flushProfiles());
    // The flush before this makes sure the file exists on disk, so chmod acts on it and not on a
    // file a pending write is about to make.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeProfileString("S", "K", "2", path));
    EXPECT_EQ(mode(), 0640u);

    // makePrivateFile sets 0600 on an existing file and, as 289 shows, keeps its contents.
    ASSERT_TRUE(makePrivateFile(path));
    EXPECT_EQ(mode(), 0600u);
    ASSERT_TRUE(writeProfileString("Login", "Password", "secret", path));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(getProfileString("S", "K", "", path), "2");

    const std::string fresh = dir.file("fresh.ini");
    // On a file that does not exist yet, it makes one with mode 0600.
    ASSERT_TRUE(makePrivateFile(fresh));
    path = fresh;
    EXPECT_EQ(mode(), 0600u);
}

// A death test's child runs the test anew in a fresh process (a process that forked while this
// one's writer thread ran could start no thread of its own under a thread checker); it works on
// the parent's file, named to it here.
class ParentsFile {
public:
    // The parent puts its path in the environment, which the re-run child inherits; the child then
    // takes that path in place of its own temporary file.
    explicit ParentsFile(std::string& path)
    {
        if (const char* parents = std::getenv(kName)) {
            path = parents;
            inChild_ = true;
        } else {
            ::setenv(kName, path.c_str(), 1);
        }
    }
    ~ParentsFile()
    {
        // Only the parent clears the variable, because the child exits inside EXPECT_EXIT.
        if (!inChild_)
            ::unsetenv(kName);
    }
    bool inChild() const { return inChild_; }

private:
    static constexpr const char* kName = "KVO_INI_TEST_PARENTS_FILE";
    bool inChild_ = false;
};

TEST_F(IniFile, ConcurrentWritersInThreadsAndProcessesLoseNoKey)
{
    // Two threads in each of two processes write 60 keys each, so 2 * 2 * 60 = 240 distinct keys
    // are expected at 354.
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

    // The threadsafe style runs the child as a fresh run of the test binary, not a fork of this
    // process with its writer threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ParentsFile shared(path);
    std::thread parent;
    std::atomic<bool> parentOk{true};
    // The child runs this test again from the start, but it must not start the parent's writers.
    if (!shared.inChild())
        parent = std::thread([&] { parentOk = writeFromThreads("parent_"); });
    // The child exits 0 only if all its writes succeed and reach the disk; _exit skips its
    // destructors.
    EXPECT_EXIT(_exit(writeFromThreads("child_") && flushProfiles() ? 0 : 1), testing::ExitedWithCode(0), "");
    parent.join();
    EXPECT_TRUE(parentOk);
    ASSERT_TRUE(flushProfiles());

    EXPECT_EQ(getProfileKeys("Shared", path).size(), size_t{2 * kWriters * kKeys});
    for (const char* who : {"parent_", "child_"})
        for (int t = 0; t < kWriters; ++t)
            for (int k = 0; k < kKeys; ++k)
                EXPECT_EQ(getProfileInt("Shared", who + ("t" + std::to_string(t) + "_" + std::to_string(k)), -1, path), k);
}

// Lets the sync call count only syncs whose descriptor is a regular file.
bool isRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// While the disk is busy with one write, a save of twenty keys waits in the process, where reads
// see it at once, and reaches the disk as one more write; the thread that saved never syncs.
TEST_F(IniFile, ChangesMadeWhileTheDiskIsBusyAreOneWriteOffTheSavingThread)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool diskFree = false;
    int fileSyncs = 0;
    bool savingThreadSynced = false;
    bool writerHoldsTheDisk = false;
    const std::thread::id saving = std::this_thread::get_id();
    // The saving thread marks that it synced and goes on; any other thread marks that it holds the
    // disk and waits until diskFree is set.
    setWholeFileCalls({nullptr, [&](int fd) {
                           std::unique_lock lock(mutex);
                           if (std::this_thread::get_id() == saving)
                               savingThreadSynced = true;
                           else
                               writerHoldsTheDisk = true;
                           changed.notify_all();
                           changed.wait(lock, [&] { return diskFree || std::this_thread::get_id() == saving; });
                           fileSyncs += isRegularFile(fd) ? 1 : 0;
                           changed.notify_all();
                           return ::fsync(fd);
                       }});

    ASSERT_TRUE(writeProfileString("Server List", "Value_0", "0", path));
    {
        // The first write has begun and holds the disk.
        std::unique_lock lock(mutex);
        // Waits up to 20 s for the first write to reach its sync; if the saving thread synced
        // instead, 410 fails.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return writerHoldsTheDisk || savingThreadSynced; }));
    }
    // Nineteen more keys, a deletion and a record are saved while the disk is held, and each call
    // must return without waiting.
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(writeProfileString("Server List", "Value_" + std::to_string(i), std::to_string(i), path));
    ASSERT_TRUE(deleteProfileSection("Gone", path));
    const std::vector<uint8_t> record = pattern(64);
    ASSERT_TRUE(writeProfileStruct("User Info-Comm", "Value", record.data(), record.size(), path));
    // Read back at once, as if written.
    EXPECT_EQ(getProfileKeys("Server List", path).size(), 20u);
    EXPECT_EQ(getProfileInt("Server List", "Value_19", -1, path), 19);
    std::vector<uint8_t> back(64);
    EXPECT_TRUE(getProfileStruct("User Info-Comm", "Value", back.data(), back.size(), path));
    EXPECT_EQ(back, record);
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(savingThreadSynced) << "the thread that saved waited for the disk";
        diskFree = true;
    }
    // Frees the held sync, so the queued changes can be written.
    changed.notify_all();

    // readText flushes, so it waits for the write that holds the queued changes.
    const std::string text = readText();
    std::lock_guard lock(mutex);
    // One sync for the first key and one for everything saved after it: two syncs in total.
    EXPECT_EQ(fileSyncs, 2) << "one write for the first key, one for everything saved while it was written";
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(text.find("Value_" + std::to_string(i) + "=" + std::to_string(i) + "\n"), std::string::npos) << i;
}

// The end's bound comes while the settings are still being written: a slow disk does not cut
// them short, and a disk that refuses them ends the process with the status that says so.
struct SlowEndCase {
    const char* what;
    // How long each sync sleeps before it runs.
    int syncMs;
    // When set, each sync fails with ENOSPC, as on a full disk.
    bool refused;
    // The exit code the child must end with.
    int status;
    // Text the child's stderr must contain.
    const char* said;
};

TEST_F(IniFile, TheEndsBoundLetsTheSettingsWriteEndAndSaysWhatTheDiskRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ParentsFile shared(path);
    const SlowEndCase cases[] = {
        {"100 ms a sync", 100, false, 0, ""},
        {"a full disk", 0, true, kEndedUnkeptStatus, "not kept: changes to the settings files\n"},
    };
    for (const SlowEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file.
        std::filesystem::remove(path);
        // The child starts the end with a 300 ms bound, saves 21 keys and then only pauses, so
        // only the end can finish the process; alarm(20) kills a child that hangs, which fails the
        // exit match instead of hanging the test.
        EXPECT_EXIT(
            {
                ::alarm(20);
                setWholeFileCalls({nullptr, [c](int fd) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(c.syncMs));
                                       if (c.refused) {
                                           // Sets errno and returns -1 as a failing fsync does.
                                           errno = ENOSPC;
                                           return -1;
                                       }
                                       return ::fsync(fd);
                                   }});
                // The end has begun; its saves come after, as a library's clean-up saves its list.
                endProcessWithin(300, 0);
                for (int i = 0; i < 21; ++i)
                    writeProfileString("Server List", "Value_" + std::to_string(i), std::to_string(i), path);
                for (;;)
                    ::pause();
            },
            testing::ExitedWithCode(c.status), testing::HasSubstr(c.said));
        // A refused case keeps nothing, so there is nothing to read back.
        if (c.refused)
            continue;
        // Value_0 to Value_20, with each sync slowed by 100 ms.
        EXPECT_EQ(getProfileKeys("Server List", path).size(), 21u) << "the bound cut the settings short";
        EXPECT_EQ(getProfileInt("Server List", "Value_20", -1, path), 20);
    }
}

// An end whose own saves take longer to write than its whole bound: the time the disk takes is
// not counted, so the end goes on to save what its clean-up saves after, and ends by itself.
TEST_F(IniFile, TheEndsBoundDoesNotCountTheTimeTheSettingsTakeToWrite)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ParentsFile shared(path);
    // An exit code of the child's own, so the exit must come from its _exit call and not from the
    // end's bound.
    constexpr int kEndedByItself = 3;
    // Each sync sleeps 400 ms, so the two flushes take at least 800 ms of disk time against a 500
    // ms bound, yet the child must reach its own _exit.
    EXPECT_EXIT(
        {
            ::alarm(20);
            setWholeFileCalls({nullptr, [](int fd) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                   return ::fsync(fd);
                               }});
            beginProgramEnd();
            endProcessWithin(500, 0);
            writeProfileString("User Info-kavuno", "Value", "first", path);
            flushProfiles();
            // As a library's clean-up saves its list once the program's own settings are written.
            for (int i = 0; i < 20; ++i)
                writeProfileString("Server List", "Value_" + std::to_string(i), std::to_string(i), path);
            flushProfiles();
            ::_exit(kEndedByItself);
        },
        testing::ExitedWithCode(kEndedByItself), "");
    // The first save survived.
    EXPECT_EQ(getProfileString("User Info-kavuno", "Value", "lost", path), "first");
    // All twenty later keys were written as well.
    EXPECT_EQ(getProfileKeys("Server List", path).size(), 20u) << "the bound cut the end's later saves short";
}

} // namespace
} // namespace kvo
