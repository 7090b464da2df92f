/*
 * Compares GetProgramPath with a hand-written copy of the folder table, for every listed kind and
 * a sample of unknown ones. The root is a per-process temporary folder named in KAVUNO_HOME.
 * GetProgramPathUnder is checked with and without a trailing slash on the base.
 */
#include "kvo/program_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Case {
    int kind;
    const char* folder;
};

constexpr Case kCases[] = {
    {FOLDER_PROGRAM, ""},
    {FOLDER_SKIN, "system/skin/"},
    {FOLDER_CONFIG, "system/config/"},
    {FOLDER_VOICE, "system/voice/"},
    {FOLDER_MIDI, "system/midi/"},
    {FOLDER_BELL, "system/bell/"},
    {FOLDER_IMAGE, "system/image/"},
    {FOLDER_CHARACTER, "user/character/"},
    {FOLDER_RECORD, "user/record/"},
    {FOLDER_REMOTECON, "user/remotecon/"},
    {FOLDER_DOWNLOAD, "user/download/"},
    {FOLDER_PRESENTATION, "user/presentation/"},
    {FOLDER_SEND, "user/~send/"},
    {FOLDER_WHITEBOARD, "user/whiteboard/"},
    {FOLDER_CAPTEXT, "user/captext/"},
    {FOLDER_MAILBOX, "user/mail/mailbox/"},
    // Kinds without a folder of their own are the root.
    {3, ""},
    {8, ""},
    {9, ""},
    {18, ""},
    {99, ""},
    {-1, ""},
};

class ProgramPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs of the test binary out of each other's folders.
        root_ = std::filesystem::temp_directory_path() / ("kvo_program_path_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        ::setenv("KAVUNO_HOME", root_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KAVUNO_HOME");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

} // namespace

TEST_F(ProgramPath, EveryKindUnderTheProgramRoot)
{
    // temp_directory_path and the appended name end without '/', so the expected root gains one.
    // FOLDER_PROGRAM and the unknown kinds expect exactly this.
    const std::string root = root_.string() + "/";
    for (const Case& c : kCases)
        EXPECT_EQ(GetProgramPath(c.kind), root + c.folder) << "kind " << c.kind;
}

TEST(ProgramPathUnder, PutsTheFolderUnderAnotherBase)
{
    EXPECT_EQ(GetProgramPathUnder("/var/board", FOLDER_WHITEBOARD), "/var/board/user/whiteboard/");
    EXPECT_EQ(GetProgramPathUnder("/var/board/", FOLDER_WHITEBOARD), "/var/board/user/whiteboard/");
    // A base that already ends with '/' comes back unchanged for a kind without a folder.
    EXPECT_EQ(GetProgramPathUnder("/var/board/", 3), "/var/board/");
}
