// The files that keep the user's drawing before the room empties it: each an ordinary board
// file, which a later keeping adds to and never takes from, whatever fails meanwhile.
#include "kept_drawing.h"

#include "board_recovery.h"
#include "board_test_support.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/wave_file.h"
#include "wbd_file.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvo::wboard {
namespace {

// His object id, marked as his by key (the board gives each of his objects one); width tells
// one state of it from another.
BoardObject his(uint32_t id, int width = 10, uint64_t key = 0)
{
    BoardObject o = test::makeShape(KIND_RECTANGLE, id, 1, 1, width, 10);
    o.setOwnKey(key ? key : id);
    return o;
}

OwnWorkPage pageOf(int page, std::vector<BoardObject> objects)
{
    return {page, "page " + std::to_string(page + 1), std::move(objects)};
}

OwnWorkPage pageOf(int page, std::initializer_list<uint32_t> ids)
{
    std::vector<BoardObject> objects;
    for (uint32_t id : ids)
        objects.push_back(his(id));
    return pageOf(page, std::move(objects));
}

// A board file read block by block: each page's ids and widths, or a fault against the layout
// every board file has (one block a page, numbered from 1 in order, each id once a page).
struct Layout {
    std::string fault;
    std::vector<std::vector<uint32_t>> ids;
    std::map<uint32_t, int> widths;
};

Layout layoutOf(const std::string& path)
{
    Layout layout;
    const auto bytes = readWholeFile(path);
    if (!bytes || !isBoardFile(path, *bytes))
        return {"not a board file: " + path, {}, {}};
    const auto& b = *bytes;
    auto i32 = [&](std::size_t at) { return at + 4 <= b.size() ? getI32(b.data(), int(at)) : INT32_MIN; };
    std::size_t at = 0;
    while (at < b.size()) {
        if (i32(at) != kPageMarker || i32(at + 4) != int(layout.ids.size()) + 1 || i32(at + 8) < 0)
            return {"block " + std::to_string(layout.ids.size() + 1) + " out of order or broken", {}, {}};
        layout.ids.emplace_back();
        at += 12 + std::size_t(i32(at + 8));
        std::set<uint32_t> seen;
        while (at < b.size() && i32(at) != kPageMarker) {
            const int32_t length = i32(at);
            if (length < 8 || at + 4 + std::size_t(length) > b.size())
                return {"an entry cut short", {}, {}};
            const uint32_t id = getU32(b.data(), int(at + 4 + off::id));
            if (!seen.insert(id).second)
                return {"id " + std::to_string(id) + " twice on page " + std::to_string(layout.ids.size()), {}, {}};
            layout.ids.back().push_back(id);
            if (length >= off::right + 2)
                layout.widths[id] = getI16(b.data(), int(at + 4 + off::right));
            at += 4 + std::size_t(length);
        }
    }
    return layout;
}

struct KeptDrawingTest : testing::Test {
    kvo::test::TempDir dir;
    const std::string folder = dir.file("whiteboard");
    KeptDrawing::NewFilePlace place = [this](const auto& write) { return keepRecoveredBoard("", {folder}, write); };
    std::vector<OwnWorkPage> work(std::initializer_list<OwnWorkPage> pages) { return pages; }
    std::vector<std::string> filesInFolder() const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

using Ids = std::vector<std::vector<uint32_t>>;

TEST_F(KeptDrawingTest, KeepingsMakeOneBoardFileLaidOutAsAnyWithEachOfHisObjectsOnceAsLastKept)
{
    KeptDrawing kept;
    const auto first = kept.keep(work({pageOf(0, {1, 2, 3}), pageOf(2, {4})}), nullptr, place);
    ASSERT_EQ(first.written.size(), 1u);
    EXPECT_FALSE(first.held);
    const std::string path = first.written[0];
    EXPECT_EQ(layoutOf(path).ids, (Ids{{1, 2, 3}, {}, {4}}));
    // Page 1 again (object 2 changed meanwhile), and page 2 for the first time.
    const auto second = kept.keep(work({pageOf(0, {his(5), his(2, 77)}), pageOf(1, {6, 7})}), nullptr, place);
    EXPECT_EQ(second.written, std::vector<std::string>{path});
    // Object 3 now stands on another page (a page was inserted before its own).
    const auto third = kept.keep(work({pageOf(1, {his(3, 55)}), pageOf(0, {8})}), nullptr, place);
    EXPECT_EQ(third.written, std::vector<std::string>{path});
    const Layout layout = layoutOf(path);
    ASSERT_EQ(layout.fault, "");
    EXPECT_EQ(layout.ids, (Ids{{1, 2, 5, 8}, {6, 7, 3}, {4}}));
    EXPECT_EQ(layout.widths.at(2), 77) << "as last kept";
    EXPECT_EQ(layout.widths.at(3), 55);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{path}) << "nothing left beside it";
    // Nothing to keep writes nothing.
    EXPECT_TRUE(kept.keep({}, nullptr, place).written.empty());
}

TEST_F(KeptDrawingTest, ANewFileBeginsOnlyWhereTheLayoutNeedsOneAndNothingKeptIsLost)
{
    const struct Case {
        const char* what;
        std::vector<OwnWorkPage> second;
        std::function<void(const std::string& path)> meanwhile;
        bool sameFile;  // the second keeping goes to the first file
        Ids firstHolds; // the first file after the second keeping
        Ids newHolds;   // the file begun, when one is
    } cases[] = {
        {"a page that holds what a page can", {pageOf(0, {10, 11, 12})}, {}, false, {{1, 2}}, {{10, 11, 12}}},
        {"a page that still has room", {pageOf(0, {10, 11}), pageOf(1, {12, 13, 14, 15})}, {}, true,
         {{1, 2, 10, 11}, {12, 13, 14, 15}}, {}},
        {"another of his objects with an id the file's page holds", {pageOf(0, {his(2, 30, 99)})}, {}, false,
         {{1, 2}}, {{2}}},
        {"the user saved another board over the file", {pageOf(0, {10})},
         [](const std::string& path) {
             DrawingStore other;
             other.InsertPage(-1, 1);
             SaveWbdFile(other, nullptr, path);
         },
         false, {{}}, {{1, 2, 10}}},
        {"the file was removed", {pageOf(0, {10})}, [](const std::string& path) { std::filesystem::remove(path); },
         true, {{1, 2, 10}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        KeptDrawing kept(4);
        const auto first = kept.keep(work({pageOf(0, {1, 2})}), nullptr, place);
        ASSERT_EQ(first.written.size(), 1u);
        const std::string path = first.written[0];
        if (c.meanwhile)
            c.meanwhile(path);
        const auto second = kept.keep(c.second, nullptr, place);
        ASSERT_EQ(second.written.size(), 1u) << "each file begun is reported, to be named";
        EXPECT_FALSE(second.held);
        EXPECT_EQ(second.written[0] == path, c.sameFile);
        const Layout firstLayout = layoutOf(path);
        EXPECT_EQ(firstLayout.fault, "");
        if (c.firstHolds != Ids{{}})
            EXPECT_EQ(firstLayout.ids, c.firstHolds);
        if (!c.sameFile) {
            const Layout begun = layoutOf(second.written[0]);
            EXPECT_EQ(begun.fault, "");
            EXPECT_EQ(begun.ids, c.newHolds);
            // Later keepings go on in the new file.
            EXPECT_EQ(kept.keep(work({pageOf(1, {20})}), nullptr, place).written, second.written);
        }
    }
}

TEST_F(KeptDrawingTest, WhatCannotBeWrittenIsHeldAndWrittenWithTheNextKeepingThatCan)
{
    bool diskFull = false;
    KeptDrawing kept(MAX_PAGE_OBJECTS, [&](const std::string& path, std::span<const uint8_t> bytes, bool replace) {
        return !diskFull && writeWholeFile(path, bytes, replace);
    });
    const std::string path = kept.keep(work({pageOf(0, {1, 2})}), nullptr, place).written.at(0);
    const auto before = readWholeFile(path);
    diskFull = true;
    const auto failed = kept.keep(work({pageOf(0, {3, 4}), pageOf(1, {5})}), nullptr, place);
    EXPECT_TRUE(failed.held);
    EXPECT_TRUE(failed.written.empty());
    EXPECT_TRUE(kept.holding());
    EXPECT_EQ(*readWholeFile(path), *before) << "the file stays as it was";
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{path});
    diskFull = false;
    const auto next = kept.keep(work({pageOf(0, {6})}), nullptr, place);
    EXPECT_FALSE(next.held);
    EXPECT_FALSE(kept.holding());
    EXPECT_EQ(next.written, std::vector<std::string>{path});
    EXPECT_EQ(layoutOf(path).ids, (Ids{{1, 2, 3, 4, 6}, {5}}));

    // Nowhere to begin the first file: held too, and written once a place takes it.
    KeptDrawing fresh;
    const KeptDrawing::NewFilePlace nowhere = [](const auto&) { return std::string(); };
    EXPECT_TRUE(fresh.keep(work({pageOf(0, {7})}), nullptr, nowhere).held);
    const auto written = fresh.writeHeld(place);
    ASSERT_EQ(written.written.size(), 1u);
    EXPECT_EQ(layoutOf(written.written[0]).ids, (Ids{{7}}));
}

// A crash (the process killed as it passes each byte of the new file) at any point of a
// keeping leaves the file holding the earlier keepings, whole.
TEST_F(KeptDrawingTest, ACrashAtAnyByteOfAKeepingLeavesTheEarlierKeepingsWhole)
{
    KeptDrawing kept;
    const std::string path = kept.keep(work({pageOf(0, {1, 2}), pageOf(1, {3})}), nullptr, place).written.at(0);
    const auto before = readWholeFile(path);
    const auto next = work({pageOf(0, {his(2, 40), his(4)}), pageOf(2, {5})});
    std::size_t full = 0;
    {
        kvo::test::TempDir aside;
        KeptDrawing probe;
        const KeptDrawing::NewFilePlace there = [&](const auto& write) { return keepRecoveredBoard("", {aside.path()}, write); };
        probe.keep(work({pageOf(0, {1, 2}), pageOf(1, {3})}), nullptr, there);
        full = readWholeFile(probe.keep(next, nullptr, there).written.at(0))->size();
    }
    ASSERT_GT(full, before->size());
    for (std::size_t bytes = 0; bytes < full; ++bytes) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0}, size{rlim_t(bytes), rlim_t(bytes)};
            setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGXFSZ, SIG_DFL);
            setrlimit(RLIMIT_FSIZE, &size);
            kept.keep(next, nullptr, place);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed at byte " << bytes;
        ASSERT_EQ(*readWholeFile(path), *before) << "killed at byte " << bytes;
    }
    // The keeping then made goes through, leftovers of the killed ones beside it or not.
    EXPECT_EQ(kept.keep(next, nullptr, place).written, std::vector<std::string>{path});
    const Layout layout = layoutOf(path);
    EXPECT_EQ(layout.fault, "");
    EXPECT_EQ(layout.ids, (Ids{{1, 2, 4}, {3}, {5}}));
    EXPECT_EQ(readWholeFile(path)->size(), full);
}

} // namespace
} // namespace kvo::wboard
