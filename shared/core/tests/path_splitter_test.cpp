/*
 * Runs one table of paths through the three CPathSplitter getters. Then it checks that empty paths
 * return 0 and leave the output alone, and that joinPath and baseName handle a trailing slash and
 * a bare name.
 */
#include "kvo/path_splitter.h"

#include <gtest/gtest.h>

namespace {

TEST(PathSplitter, SplitsFolderTitleAndExtension)
{
    struct Case {
        const char* path;
        int directoryResult;
        const char* directory;
        const char* title;
        int extensionResult;
        const char* extension;
    } cases[] = {
        {"/home/al/photo.jpg", 1, "/home/al", "photo", 1, "jpg"},
        {"photo.jpg.BVZ", 1, "photo.jpg.BVZ", "photo.jpg", 1, "BVZ"},
        {"/home/al/notes", 1, "/home/al", "notes", 0, ""},
        {"/v1.2/notes", 1, "/v1.2", "", 1, "2/notes"}, // the last dot stands before the last '/'
        {"/home/al/.bashrc", 1, "/home/al", "", 1, "bashrc"},
        {"dir/", 1, "dir", "", 0, ""},
        {"\xb0\xa1.txt", 1, "\xb0\xa1.txt", "\xb0\xa1", 1, "txt"}, // a CP949 double-byte title
    };
    // One splitter serves every case, because the getters split their argument and never read the
    // stored path.
    CPathSplitter splitter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string directory, title, extension;
        EXPECT_EQ(splitter.GetDirectory(c.path, directory), c.directoryResult);
        EXPECT_EQ(directory, c.directory);
        // Every non-empty path yields 1 here, even when the title is empty, as for ".bashrc" or
        // "dir/".
        EXPECT_EQ(splitter.GetFileTitle(c.path, title), 1);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(splitter.GetExtension(c.path, extension), c.extensionResult);
        EXPECT_EQ(extension, c.extension);
    }
    std::string out = "kept";
    EXPECT_EQ(splitter.GetDirectory("", out), 0);
    EXPECT_EQ(splitter.GetFileTitle("", out), 0);
    EXPECT_EQ(splitter.GetExtension("", out), 0);
    // All three calls shared one string, so "kept" shows that none of them wrote on failure.
    EXPECT_EQ(out, "kept");
}

TEST(PathSplitter, JoinsAFolderAndANameAndFindsTheBaseName)
{
    EXPECT_EQ(joinPath("/home/al", "notes.txt"), "/home/al/notes.txt");
    EXPECT_EQ(joinPath("/home/al/", "notes.txt"), "/home/al/notes.txt");
    EXPECT_EQ(joinPath("", "notes.txt"), "notes.txt");
    EXPECT_EQ(baseName("/home/al/notes.txt"), "notes.txt");
    EXPECT_EQ(baseName("notes.txt"), "notes.txt");
    EXPECT_EQ(baseName("/home/al/"), "");
}

} // namespace
