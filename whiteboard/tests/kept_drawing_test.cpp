// The file that keeps the user's drawing before the room empties it: it only ever grows.
#include "kept_drawing.h"

#include "board_recovery.h"
#include "board_test_support.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/wave_file.h"
#include "wbd_file.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kvo::wboard {
namespace {

OwnWorkPage pageOf(int page, std::vector<uint32_t> ids)
{
    OwnWorkPage work{page, "page " + std::to_string(page + 1), {}};
    for (uint32_t id : ids)
        work.objects.push_back(test::makeShape(KIND_RECTANGLE, id, 1, 1, 10 + int(id % 40), 10));
    return work;
}

// The ids a board file gives each page when opened as the board opens it.
std::vector<std::vector<uint32_t>> opened(const std::string& path)
{
    DrawingStore store;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        store.InsertPage(p - 1, 1);
    const auto bytes = readWholeFile(path);
    EXPECT_TRUE(bytes && isBoardFile(path, *bytes)) << path;
    if (bytes)
        loadWbd(store, *bytes, nullptr);
    std::vector<std::vector<uint32_t>> ids(MAX_BOARD_PAGES);
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i)
            ids[std::size_t(p)].push_back(store.objectAt(p, i)->id());
    return ids;
}

struct KeptDrawingTest : testing::Test {
    kvo::test::TempDir dir;
    const std::string folder = dir.file("whiteboard");
    KeptDrawingFile::NewFilePlace place = [this](const auto& write) {
        return keepRecoveredBoard("", {folder}, write);
    };
    std::vector<OwnWorkPage> work(std::initializer_list<OwnWorkPage> pages) { return pages; }
};

TEST_F(KeptDrawingTest, EachKeepingIsAddedBehindTheLastAndTheFileOpensWithAllOfThem)
{
    KeptDrawingFile kept;
    const std::string first = kept.keep(work({pageOf(0, {1, 2, 3}), pageOf(2, {4})}), nullptr, place);
    ASSERT_FALSE(first.empty());
    const auto firstBytes = readWholeFile(first);
    EXPECT_EQ(kept.keep(work({pageOf(0, {5}), pageOf(1, {6, 7})}), nullptr, place), first);
    EXPECT_EQ(kept.keep(work({pageOf(0, {8})}), nullptr, place), first);
    const auto ids = opened(first);
    EXPECT_EQ(ids[0], (std::vector<uint32_t>{1, 2, 3, 5, 8}));
    EXPECT_EQ(ids[1], (std::vector<uint32_t>{6, 7}));
    EXPECT_EQ(ids[2], (std::vector<uint32_t>{4}));
    // What the first keeping wrote is still there as it was written.
    const auto now = readWholeFile(first);
    ASSERT_TRUE(firstBytes && now);
    EXPECT_TRUE(std::equal(firstBytes->begin(), firstBytes->end(), now->begin()));
    // Nothing to keep writes nothing.
    EXPECT_EQ(kept.keep({}, nullptr, place), "");
    EXPECT_EQ(readWholeFile(first)->size(), now->size());
}

TEST_F(KeptDrawingTest, ANewFileBeginsWhereTheLastCannotTakeMoreAndTheLastStaysAsItWas)
{
    const struct Case {
        const char* what;
        std::function<void(const std::string& path)> meanwhile;
        std::vector<uint32_t> second;
        bool nameFree; // the first file's name is free again
    } cases[] = {
        {"a page of the file would hold more than a page can", [](const std::string&) {}, {10, 11, 12}, false},
        {"the user saved another board over the file",
         [](const std::string& path) {
             DrawingStore other;
             other.InsertPage(-1, 1);
             SaveWbdFile(other, nullptr, path);
         },
         {10}, false},
        {"the file was removed", [](const std::string& path) { std::filesystem::remove(path); }, {10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        KeptDrawingFile kept(4);
        const std::string first = kept.keep(work({pageOf(0, {1, 2})}), nullptr, place);
        ASSERT_FALSE(first.empty());
        c.meanwhile(first);
        const auto before = readWholeFile(first);
        const std::string second = kept.keep(work({pageOf(0, c.second)}), nullptr, place);
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second == first, c.nameFree);
        EXPECT_EQ(opened(second)[0], c.second);
        if (!c.nameFree) {
            const auto after = readWholeFile(first);
            ASSERT_TRUE(before && after);
            EXPECT_EQ(*before, *after);
        }
        // Later keepings go on in the new file.
        EXPECT_EQ(kept.keep(work({pageOf(1, {20})}), nullptr, place), second);
    }
}

TEST_F(KeptDrawingTest, AKeepingNoFolderTakesIsNotWrittenAndLeavesTheFileAsItWas)
{
    KeptDrawingFile kept(4);
    const std::string first = kept.keep(work({pageOf(0, {1, 2, 3})}), nullptr, place);
    ASSERT_FALSE(first.empty());
    const auto before = readWholeFile(first);
    // Too much for the file's page, and nowhere to begin another.
    const KeptDrawingFile::NewFilePlace nowhere = [](const auto&) { return std::string(); };
    EXPECT_EQ(kept.keep(work({pageOf(0, {4, 5})}), nullptr, nowhere), "");
    EXPECT_EQ(*readWholeFile(first), *before);
    // What fits still goes where it went.
    EXPECT_EQ(kept.keep(work({pageOf(0, {6})}), nullptr, nowhere), first);
    EXPECT_EQ(opened(first)[0], (std::vector<uint32_t>{1, 2, 3, 6}));
}

} // namespace
} // namespace kvo::wboard
