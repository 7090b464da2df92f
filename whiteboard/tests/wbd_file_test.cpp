/*
 * Tests the board file format written and read by saveWbd/loadWbd and by SaveWbdFile/LoadWbdFile.
 * A file is a series of page blocks: the marker -9999, a 1-based page number, and a title length
 * with its title. Each block is followed by object records, each prefixed by its int32 length, and
 * a picture record is followed by an int32 archive length and the archive. Tests save one store,
 * reload into another store with a different picture folder, and compare objects, titles, files or
 * bytes. Hand-built files probe the reader's limits: out-of-range lengths, missing pages,
 * truncation anywhere, and stroke point counts the record cannot back.
 */
#include "wbd_file.h"

#include "kvo/bounded_stream.h"
#include "kvo/drawing/bmp_file.h"
#include "board_test_support.h"
#include "kvo/wave_file.h"
#include "ntz_archive.h"
#include "kvo/drawing/picture_folder.h"
#include "drawing_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace kvo::wboard;
using namespace kvo::wboard::test;

namespace {

// Two stores have separate picture folders under one directory per test, so a picture read back
// must be written anew into folder b rather than found in a.
struct WbdFixture : ::testing::Test {
    std::string dir;
    ManualClock clock;
    std::unique_ptr<PictureFolder> folder, otherFolder;
    DrawingStore store, loaded;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "wbd_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        folder = std::make_unique<PictureFolder>(dir + "a", clock);
        otherFolder = std::make_unique<PictureFolder>(dir + "b", clock);
        store.setPictureFolder(folder.get());
        loaded.setPictureFolder(otherFolder.get());
        for (int i = 0; i < MAX_BOARD_PAGES; ++i) {
            store.InsertPage(i - 1, 1);
            loaded.InsertPage(i - 1, 1);
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writes a real 12 by 7 BMP under a new name in folder a and places a picture object for it at
    // 5, 6 on the page. Returns the file name so tests can find the file.
    std::string addPicture(int page, uint32_t id)
    {
        const std::string name = folder->makeName();
        std::vector<uint32_t> pixels(12 * 7);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t(i * 0x010203);
        EXPECT_EQ(SaveScreenAreaAsBmp(folder->folder() + name, 12, 7, pixels.data()), 1);
        const BoardObject pic = makePicture(id, name, 5, 6);
        store.AddBoardObject(page, &pic, -1);
        return name;
    }
};

// Packs each value as four little-endian bytes, the way the format stores its integers.
std::vector<uint8_t> le(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> v;
    for (int32_t x : values)
        le32(v, uint32_t(x));
    return v;
}

} // namespace

TEST_F(WbdFixture, EmptyBoardIsFivePageBlocks)
{
    // Page index 2 is page number 3 in the file.
    store.SetPageTitle(2, "ab");
    const auto file = saveWbd(store, folder.get());
    std::vector<uint8_t> expect;
    // One 12-byte block is expected per page, plus the two title bytes on page 3: 5 * 12 + 2 = 62
    // bytes.
    for (int p = 1; p <= 5; ++p) {
        auto block = le({-9999, p, p == 3 ? 2 : 0});
        expect.insert(expect.end(), block.begin(), block.end());
        if (p == 3)
            expect.push_back('a'), expect.push_back('b');
    }
    EXPECT_EQ(file, expect);
}

TEST_F(WbdFixture, RecordLengthsByKind)
{
    const BoardObject stroke = makePen(1, 10), text = makeText(2, "t"), line = makeShape(KIND_LINE, 3, 0, 0, 1, 1);
    const BoardObject full = makePen(4, 256), pic = makePicture(5, "1.bmp");
    // A pen with 10 points takes 75 = 35 + 4 * 10 bytes. Text, line and picture records have fixed
    // lengths, and a 256-point pen is capped at the full record size.
    EXPECT_EQ(wbdRecordLength(stroke.data(), stroke.size()), 75);
    EXPECT_EQ(wbdRecordLength(text.data(), text.size()), 356);
    EXPECT_EQ(wbdRecordLength(line.data(), line.size()), 44);
    EXPECT_EQ(wbdRecordLength(pic.data(), pic.size()), 292);
    EXPECT_EQ(wbdRecordLength(full.data(), full.size()), BOARD_OBJECT_SIZE) << "never past the record";
}

TEST_F(WbdFixture, RoundTripIsByteIdenticalWithPictures)
{
    store.SetPageTitle(0, "First");
    store.SetPageTitle(4, "Last page");
    const BoardObject objects[] = {makePen(1, 10), makeText(2, "hello"), makeShape(KIND_ELLIPSE, 3, 1, 2, 30, 40, 0xFF),
                                   makePen(4, 256), makeShape(KIND_FILLED_RECTANGLE, 5, 0, 0, 9, 9)};
    // Even indices go to page 0 (pen, ellipse, filled rectangle) and odd indices to page 4 (text,
    // the 256-point pen). With the picture added below, page 0 holds four objects.
    for (int i = 0; i < 5; ++i)
        store.AddBoardObject(i % 2 ? 4 : 0, &objects[i], -1);
    const std::string name = addPicture(0, 6);
    clock.t += 5;
    addPicture(4, 7);
    const std::string path = dir + "board.wbd";
    ASSERT_EQ(SaveWbdFile(store, folder.get(), path), 1);
    // Loading into the other store unpacks the picture into folder b, byte-identical to the copy
    // in a, with no archive file left beside it.
    ASSERT_EQ(LoadWbdFile(loaded, otherFolder.get(), path), 1);
    EXPECT_EQ(loaded.GetBoardObjectCount(0), 4);
    EXPECT_STREQ(loaded.GetPageTitle(4), "Last page");
    EXPECT_EQ(kvo::readWholeFile(otherFolder->folder() + name), kvo::readWholeFile(folder->folder() + name));
    EXPECT_FALSE(std::filesystem::exists(otherFolder->folder() + name + ".ntz"));
    // Saving what was loaded reproduces the file on disk byte for byte, pictures included.
    EXPECT_EQ(saveWbd(loaded, otherFolder.get()), *kvo::readWholeFile(path));
}

TEST_F(WbdFixture, MissingPictureIsSavedAsNoPicture)
{
    // 555.bmp was never written to the folder. The save must still write the record and go on to
    // the line after it.
    const BoardObject lost = makePicture(1, "555.bmp"), after = makeShape(KIND_LINE, 2, 0, 0, 3, 3);
    store.AddBoardObject(0, &lost, -1);
    store.AddBoardObject(0, &after, -1);
    const auto file = saveWbd(store, folder.get());
    loadWbd(loaded, file, otherFolder.get());
    ASSERT_EQ(loaded.GetBoardObjectCount(0), 2) << "the save went on past the picture";
    EXPECT_EQ(loaded.objectAt(0, 1)->id(), 2u);
}

TEST_F(WbdFixture, ReaderLimits)
{
    const BoardObject line = makeShape(KIND_LINE, 9, 0, 0, 3, 3);
    // page builds a page block. entry builds a record of the given length whose first bytes (44 at
    // most) are the line's and the rest zero. pictureEntry builds a 292-byte picture record, an
    // archive length and that many 0x11 bytes (none for a negative length).
    auto page = [](int number, const std::string& title) {
        auto v = le({-9999, number, int32_t(title.size())});
        v.insert(v.end(), title.begin(), title.end());
        return v;
    };
    auto entry = [&](int length) {
        auto v = le({length});
        std::vector<uint8_t> record(size_t(length), 0);
        std::copy(line.data(), line.data() + std::min(length, 44), record.begin());
        v.insert(v.end(), record.begin(), record.end());
        return v;
    };
    auto pictureEntry = [&](int32_t archiveLength, const std::string& name) {
        const BoardObject pic = makePicture(3, name);
        auto v = le({292});
        v.insert(v.end(), pic.data(), pic.data() + 292);
        auto a = le({archiveLength});
        v.insert(v.end(), a.begin(), a.end());
        v.resize(v.size() + size_t(std::max(archiveLength, 0)), 0x11);
        return v;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v;
        for (const auto& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // Each case is loaded into a store of only two pages and gives the object counts expected on
    // pages 0 and 1.
    struct Case {
        std::vector<uint8_t> file;
        std::vector<int> counts;
        const char* what;
    } cases[] = {
        {cat({le({-9998, 1, 0}), entry(44)}), {0, 0}, "no leading marker"},
        {cat({page(1, ""), entry(44), page(6, ""), entry(44)}), {1, 0}, "page 6 ends the loading"},
        {cat({page(1, ""), entry(2000), entry(44)}), {2, 0}, "a long record keeps its head"},
        {cat({page(1, ""), entry(4096), entry(44)}), {0, 0}, "record length past 4095 ends"},
        {cat({page(1, ""), pictureEntry(1000000, "1.bmp"), entry(44)}), {1, 0}, "archive of 1000000 ends, the picture stays"},
        {cat({page(1, ""), pictureEntry(-1, "1.bmp"), entry(44)}), {1, 0}, "archive of -1 ends, the picture stays"},
        {[&] {
             auto v = cat({page(1, ""), pictureEntry(0, "1.bmp")});
             // Dropping the last four bytes removes the archive length of 0, so the file ends
             // right after the picture record.
             v.resize(v.size() - 4);
             return v;
         }(),
         {1, 0}, "archive length cut off, the picture stays"},
        {cat({page(3, ""), pictureEntry(-1, "1.bmp"), page(1, ""), entry(44)}), {0, 0}, "on a page that is not there"},
        {cat({page(1, ""), pictureEntry(999999, "1.bmp"), entry(44)}), {2, 0}, "999999 is read; a bad archive loses only the picture"},
        {cat({page(1, ""), pictureEntry(10, "../../x.bmp"), entry(44)}), {1, 0}, "picture named as a path is dropped"},
        {cat({page(2, std::string(100, 't')), entry(44), page(1, "")}), {0, 1}, "long title is cut, not fatal"},
        {cat({page(1, ""), entry(44), le({-9999})}), {1, 0}, "a page number cut off"},
    };
    // Lengths up to 4095 are read, and 4096 ends the load. An archive of 999999 bytes is read and
    // passed over even though it unpacks to nothing; 1000000 or -1 ends the load after the picture
    // record. A block for page 3 of a two-page store stops the load before anything is added.
    for (const auto& c : cases) {
        DrawingStore s;
        s.setPictureFolder(otherFolder.get());
        s.InsertPage(-1, 1);
        s.InsertPage(0, 1);
        loadWbd(s, c.file, otherFolder.get());
        EXPECT_EQ(s.GetBoardObjectCount(0), c.counts[0]) << c.what;
        EXPECT_EQ(s.GetBoardObjectCount(1), c.counts[1]) << c.what;
        // Every loaded object is a full BOARD_OBJECT_SIZE record, however short or long its record
        // was in the file.
        if (s.GetBoardObjectCount(0) > 0) {
            EXPECT_EQ(s.objectAt(0, 0)->size(), BOARD_OBJECT_SIZE) << c.what;
        }
    }
    DrawingStore s;
    s.InsertPage(-1, 1);
    s.InsertPage(0, 1);
    // Without a picture folder, a 100-character title is cut to 63. The path-named picture from
    // the cases left no x.bmp in the test folder.
    loadWbd(s, cat({page(2, std::string(100, 't'))}), nullptr);
    EXPECT_EQ(std::string(s.GetPageTitle(1)), std::string(63, 't'));
    EXPECT_FALSE(std::filesystem::exists(dir + "x.bmp"));
}

TEST_F(WbdFixture, EveryTruncationLoadsAPrefix)
{
    // Six objects go onto pages id % 3 (1, 2, 0, 1, 2, 0): pens for odd ids with 3, 9 and 15
    // points and texts for even ids, plus a picture on page 1.
    for (uint32_t id = 1; id <= 6; ++id) {
        const BoardObject o = id % 2 ? makePen(id, int(id) * 3) : makeText(id, "x");
        store.AddBoardObject(int(id % 3), &o, -1);
    }
    addPicture(1, 50);
    const auto file = saveWbd(store, folder.get());
    int last = 0;
    // Every seventh prefix is loaded, from empty to the whole file. The total may never fall as
    // the prefix grows, so a cut file loads what stands before the cut.
    for (size_t n = 0; n <= file.size(); n += 7) {
        DrawingStore s;
        for (int i = 0; i < 3; ++i)
            s.InsertPage(i - 1, 1);
        loadWbd(s, std::span(file.data(), n), otherFolder.get());
        const int total = s.GetBoardObjectCount(0) + s.GetBoardObjectCount(1) + s.GetBoardObjectCount(2);
        EXPECT_GE(total, last) << n;
        last = total;
    }
}

// A stroke whose count claims more points than its record carries, or than a stroke holds, is
// held to what it has; saving it again writes a record that says what it holds.
TEST_F(WbdFixture, ImpossiblePointCountIsHeldWhenRead)
{
    // claimed is the count written into the stroke, recordLength the bytes kept in the file, and
    // held the count expected after loading. 300 and 32767 fall to 256, -5 rises to 0, and 20
    // stays. With 26 + 4 * 12 + 3 bytes only 12 four-byte points fit after the first 26 bytes;
    // with 35 + 4 * 40 = 195 bytes, (195 - 26) / 4 rounds down to 42.
    struct Case {
        int claimed;
        int recordLength;
        int held;
    } cases[] = {
        {300, 1052, 256},
        {32767, 1052, 256},
        {300, 26 + 4 * 12 + 3, 12},
        {32767, 35 + 4 * 40, 42},
        {-5, 1052, 0},
        {20, 1052, 20},
    };
    for (const auto& c : cases) {
        // A 256-point pen is cut to recordLength bytes and a 44-byte line follows it. The line
        // loading as the second object shows that the reader took exactly recordLength bytes for
        // the stroke.
        BoardObject stroke = makePen(7, 256);
        stroke.setI16At(off::pointCount, c.claimed);
        const BoardObject line = makeShape(KIND_LINE, 8, 0, 0, 3, 3);
        auto file = le({-9999, 1, 0, c.recordLength});
        file.insert(file.end(), stroke.data(), stroke.data() + c.recordLength);
        const auto lineHead = le({44});
        file.insert(file.end(), lineHead.begin(), lineHead.end());
        file.insert(file.end(), line.data(), line.data() + 44);

        DrawingStore opened;
        opened.InsertPage(-1, 1);
        loadWbd(opened, file, nullptr);
        ASSERT_EQ(opened.GetBoardObjectCount(0), 2) << c.claimed;
        EXPECT_EQ(opened.objectAt(0, 0)->i16(off::pointCount), c.held) << c.claimed;

        // The saved file's first 12 bytes are page 1's block with an empty title, so the stroke's
        // length field comes next.
        const auto saved = saveWbd(opened, nullptr);
        kvo::BoundedReader r(saved);
        r.skip(12);
        const int32_t written = r.i32();
        const auto record = r.view(std::size_t(std::max(written, 0)));
        ASSERT_TRUE(r.ok()) << c.claimed;
        const int count = getI16(record.data(), off::pointCount);
        EXPECT_EQ(count, c.held) << c.claimed;
        EXPECT_LE(off::points + 4 * count, written) << c.claimed;
        // The rewritten record is 35 + 4 bytes per held point, capped at BOARD_OBJECT_SIZE, and it
        // covers every held point.
        EXPECT_EQ(written, std::min(35 + 4 * c.held, BOARD_OBJECT_SIZE)) << c.claimed;

        DrawingStore readBack;
        readBack.InsertPage(-1, 1);
        loadWbd(readBack, saved, nullptr);
        ASSERT_EQ(readBack.GetBoardObjectCount(0), 2) << c.claimed;
        EXPECT_EQ(readBack.objectAt(0, 0)->i16(off::pointCount), c.held) << c.claimed;
        // The points read back match the original stroke's, so holding the count kept the points
        // themselves.
        for (int i = 0; i < c.held; ++i)
            ASSERT_EQ(readBack.objectAt(0, 0)->pointX(i), stroke.pointX(i)) << c.claimed << " point " << i;
        EXPECT_EQ(readBack.objectAt(0, 1)->kind(), KIND_LINE) << c.claimed;
    }
}

// A stroke whose count was held when read is saved with nothing past its held points: the bytes
// its record brought beyond them are no part of the stroke and never reach another file.
TEST_F(WbdFixture, HeldStrokeIsSavedWithoutStrayPointBytes)
{
    // 257 is one past the limit and falls to 256, and -200 falls to 0. 26 + 4 * 42 + 1 bytes carry
    // 42 points and one spare byte.
    struct Case {
        int claimed;
        int recordLength;
        int held;
    } cases[] = {
        {300, 1052, 256},
        {257, 1052, 256},
        {-200, 1052, 0},
        {32767, 1052, 256},
        {32767, 26 + 4 * 42 + 1, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claimed);
        // Every byte past the count is set, as in a file another writer left.
        std::vector<uint8_t> stroke(std::size_t(c.recordLength), 0x5A);
        // Only the kind byte and the count are set; every other byte, the points included, stays
        // 0x5A.
        stroke[0] = KIND_PEN;
        setI16(stroke.data(), off::pointCount, c.claimed);
        auto file = le({-9999, 1, 0, c.recordLength});
        file.insert(file.end(), stroke.begin(), stroke.end());

        DrawingStore opened;
        opened.InsertPage(-1, 1);
        loadWbd(opened, file, nullptr);
        ASSERT_EQ(opened.GetBoardObjectCount(0), 1);

        const auto saved = saveWbd(opened, nullptr);
        kvo::BoundedReader r(saved);
        r.skip(12);
        const int32_t written = r.i32();
        const auto record = r.view(std::size_t(std::max(written, 0)));
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(getI16(record.data(), off::pointCount), c.held);
        // The held points' bytes must come back exactly as the file gave them, all 0x5A.
        const int end = off::points + 4 * c.held;
        for (int i = off::points; i < end; ++i)
            ASSERT_EQ(record[std::size_t(i)], 0x5A) << "point byte " << i;
        // Scans for the first non-zero byte past the held points. Reaching written means the
        // record ends in zeros, so no byte the file carried past the points was kept.
        int firstStray = end;
        while (firstStray < written && record[std::size_t(firstStray)] == 0)
            ++firstStray;
        EXPECT_EQ(firstStray, written) << "a set byte past the held points";
    }
}
