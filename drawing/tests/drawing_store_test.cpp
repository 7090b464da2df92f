/*
 * Tests DrawingStore: page insertion and deletion, per-page tool tables and titles, the object
 * limit, reordering, hit testing by kind, moving, rotating, recolouring and deletion, an overlay
 * store with longer records, and picture files in a PictureFolder. shape() and pen() build
 * BoardObject records; StoreFixture gives each test a store with one page, and ids() lists a
 * page's object ids in index order. Cases run through tables where one behaviour has several
 * edges, and the fixture tests clear page 0 between cases so each case starts from the same
 * contents. Picture tests use a per-process folder under the test temp dir and remove it when
 * done.
 */
#include "kvo/drawing/drawing_store.h"

#include "kvo/drawing/bmp_file.h"
#include "kvo/drawing/picture_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <limits>

using namespace kvo::drawing;

namespace {

// The box is normalised with min and max, while x1, y1, x2, y2 keep the order given: shape(k, id,
// 110, 60, 10, 10) gets box 10,10,110,60 but x1 of 110.
BoardObject shape(int kind, uint32_t id, int x1, int y1, int x2, int y2, int width = 2)
{
    BoardObject o;
    o.setKind(kind);
    o.setId(id);
    o.setBox(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    o.setU32At(off::width, uint32_t(width));
    o.setI16At(off::x1, x1);
    o.setI16At(off::y1, y1);
    o.setI16At(off::x2, x2);
    o.setI16At(off::y2, y2);
    return o;
}

// Each point takes 4 bytes from off::points, x then y in 16 bits.
BoardObject pen(uint32_t id, std::initializer_list<std::pair<int, int>> points)
{
    BoardObject o;
    o.setKind(KIND_PEN);
    o.setId(id);
    o.setI16At(off::pointCount, int(points.size()));
    // The bounds start inverted (left 32767, right -32768) so the first point sets all four.
    int i = 0, l = 32767, t = 32767, r = -32768, b = -32768;
    for (auto [x, y] : points) {
        o.setI16At(off::points + 4 * i, x);
        o.setI16At(off::points + 4 * i + 2, y);
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        ++i;
    }
    // With no points the box is left unset, so an empty stroke keeps whatever box it is given
    // later.
    if (i)
        o.setBox(l, t, r, b);
    return o;
}

struct StoreFixture : ::testing::Test {
    DrawingStore store;
    void SetUp() override { store.InsertPage(-1, 1); }
    std::vector<uint32_t> ids(int page)
    {
        std::vector<uint32_t> v;
        for (int i = 0; i < store.GetBoardObjectCount(page); ++i)
            v.push_back(store.objectAt(page, i)->id());
        return v;
    }
};

} // namespace

TEST_F(StoreFixture, PagesInsertDeleteAndCurrentPage)
{
    // Each call inserts after the last page and returns 1, so the count goes 1, 2, 3, 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.InsertPage(store.GetPageCount() - 1, 1), 1);
    EXPECT_EQ(store.GetPageCount(), 4);
    // The fifth page is inserted with 1 as its second argument and becomes current, at index 4.
    EXPECT_EQ(store.InsertPage(store.GetPageCount() - 1, 1), 1);
    EXPECT_EQ(store.currentPage(), 4);
    EXPECT_EQ(store.InsertPage(0, 0), 0) << "a sixth page";
    EXPECT_EQ(store.DeletePage(4), 1);
    EXPECT_EQ(store.currentPage(), 3) << "deleting the current last page shows the one before";
    // After the deletion there are four pages; inserting after a page 7 that does not exist is
    // refused.
    EXPECT_EQ(store.InsertPage(7, 0), 0);
    while (store.GetPageCount() > 1)
        store.DeletePage(0);
    EXPECT_EQ(store.DeletePage(0), 0) << "the only page stays";
}

TEST_F(StoreFixture, PageTablesAreKeptPerPage)
{
    // Adds page 1 so changes to its tables can be checked against page 0.
    store.InsertPage(0, 1);
    EXPECT_EQ(store.GetToolColor(0, KIND_HIGHLIGHTER), 0x0000FFFFu);
    store.SetToolColor(1, KIND_HIGHLIGHTER, 0x123456);
    store.SetToolWidth(1, KIND_PEN, 7);
    EXPECT_EQ(store.GetToolColor(0, KIND_HIGHLIGHTER), 0x0000FFFFu);
    EXPECT_EQ(store.GetToolColor(1, KIND_HIGHLIGHTER), 0x123456u);
    EXPECT_EQ(store.GetToolWidth(0, KIND_PEN), 2);
    EXPECT_EQ(store.GetToolWidth(1, KIND_PEN), 7);
    // Out-of-range pages and unknown kinds fall back to fixed defaults: width 1 for page 9, white
    // for kind 10.
    EXPECT_EQ(store.GetToolWidth(9, 0), 1);
    EXPECT_EQ(store.GetToolColor(0, 10), 0xFFFFFFu);
    EXPECT_EQ(store.pasteOffset(1), 10);
    const std::string longTitle(100, 'x');
    // A 100-character title is accepted but kept as its first 63 characters; page 5 has no title
    // and yields null.
    EXPECT_EQ(store.SetPageTitle(1, longTitle.c_str()), 1);
    EXPECT_EQ(std::string(store.GetPageTitle(1)), std::string(63, 'x'));
    EXPECT_EQ(store.GetPageTitle(5), nullptr);
}

TEST_F(StoreFixture, AddRefusesTheObjectAfterTheLastThatFits)
{
    for (int i = 0; i < MAX_PAGE_OBJECTS; ++i) {
        const BoardObject o = shape(KIND_LINE, uint32_t(i), 0, 0, 5, 5);
        ASSERT_EQ(store.AddBoardObject(0, &o, -1), 1);
    }
    const BoardObject extra = shape(KIND_LINE, 999, 0, 0, 1, 1);
    EXPECT_EQ(store.AddBoardObject(0, &extra, -1), 0);
    // A null object is refused like a full page, and neither refusal changes the count.
    EXPECT_EQ(store.AddBoardObject(0, nullptr, -1), 0);
    EXPECT_EQ(store.GetBoardObjectCount(0), MAX_PAGE_OBJECTS);
}

TEST_F(StoreFixture, ReorderMovesToTheEndWhenAskedForTheLastButOne)
{
    // With ids 1 to 4, index 2 is the last but one, yet moving 0 to 2 puts id 1 at the end; 0 to 1
    // swaps the first two and 3 to 0 brings the last to the front. The same index, a target of 4
    // and a source of -1 return 0 and leave the order alone.
    struct Case {
        int from, to;
        std::vector<uint32_t> expect;
        int result;
    } cases[] = {
        {0, 2, {2, 3, 4, 1}, 1}, {0, 1, {2, 1, 3, 4}, 1}, {3, 0, {4, 1, 2, 3}, 1},
        {1, 1, {1, 2, 3, 4}, 0}, {0, 4, {1, 2, 3, 4}, 0}, {-1, 0, {1, 2, 3, 4}, 0},
    };
    for (const auto& c : cases) {
        // Clearing and refilling before each case starts every case from 1, 2, 3, 4.
        store.ClearPage(0, 1);
        for (uint32_t id = 1; id <= 4; ++id) {
            const BoardObject o = shape(KIND_LINE, id, 0, 0, 1, 1);
            store.AddBoardObject(0, &o, -1);
        }
        EXPECT_EQ(store.ReorderBoardObject(0, c.from, c.to), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(ids(0), c.expect) << c.from << "->" << c.to;
    }
}

TEST_F(StoreFixture, HitTestByKind)
{
    // Worked cases: (109, 100) is 9 from the stroke's first point and hits, while (125, 110) lies
    // on the segment between the points and misses, so strokes are tested near their points. The
    // line from (10,10) to (110,60) rises 1 in 2, so (60,35) is on it and (60,55) is 20 below. A
    // picture's box grown by 10 spans -10 to 50 with 50 excluded.
    struct Case {
        BoardObject object;
        int x, y;
        bool hit;
        const char* what;
    } cases[] = {
        {pen(1, {{100, 100}, {150, 120}}), 109, 100, true, "near a stroke point"},
        {pen(1, {{100, 100}, {150, 120}}), 125, 110, false, "between stroke points"},
        {shape(KIND_LINE, 1, 10, 10, 110, 60), 10, 10, true, "at the first end: undefined slope"},
        {shape(KIND_LINE, 1, 10, 10, 110, 60), 60, 35, true, "on the line"},
        {shape(KIND_LINE, 1, 10, 10, 110, 60), 60, 55, false, "off the line"},
        {shape(KIND_RECTANGLE, 1, 0, 0, 100, 100, 4), 1, 50, true, "on the outline"},
        {shape(KIND_RECTANGLE, 1, 0, 0, 100, 100, 4), 50, 50, false, "inside the outline"},
        {shape(KIND_FILLED_RECTANGLE, 1, 0, 0, 100, 100), 50, 50, true, "inside a filled one"},
        {shape(KIND_FILLED_RECTANGLE, 1, 0, 0, 100, 100), 100, 50, false, "right edge excluded"},
        {shape(KIND_ELLIPSE, 1, 0, 0, 100, 100, 2), 50, 1, true, "on the ellipse"},
        {shape(KIND_ELLIPSE, 1, 0, 0, 100, 100, 2), 50, 50, false, "in the ellipse's middle"},
        // A peer's pen width past any board turns the ring's inner box inside out: its ellipse
        // holds the point. Worked in 64 bits, the sums of such boxes cannot overflow.
        {shape(KIND_ELLIPSE, 1, 0, 0, 100, 100, INT32_MAX), 50, 1, false, "a pen wider than any board"},
        {shape(KIND_FILLED_ELLIPSE, 1, 0, 0, 100, 100), 50, 50, true, "in a filled ellipse"},
        {shape(KIND_FILLED_ELLIPSE, 1, 0, 0, 100, 100), 2, 2, false, "corner outside the ellipse"},
        {shape(KIND_PICTURE, 1, 0, 0, 40, 40), -9, -9, true, "grown box of a picture"},
        {shape(KIND_PICTURE, 1, 0, 0, 40, 40), 50, 50, false, "box grown by 10 excludes 50"},
        {shape(1, 1, 0, 0, 40, 40), 5, 5, false, "unknown kind"},
    };
    // Only this case's object is on the page, so a non-null result can only be that object.
    for (auto& c : cases) {
        store.ClearPage(0, 1);
        store.AddBoardObject(0, &c.object, -1);
        EXPECT_EQ(store.HitTestBoardObject(0, c.x, c.y) != nullptr, c.hit) << c.what;
    }
}

TEST_F(StoreFixture, MoveShiftsEveryObjectWithTheId)
{
    // The rectangle and the stroke share id 7, so one move shifts both.
    BoardObject a = shape(KIND_RECTANGLE, 7, 0, 0, 10, 10), b = pen(7, {{1, 2}, {3, 4}});
    BoardObject text;
    text.setKind(KIND_TEXT);
    text.setId(8);
    text.setI16At(off::textX, 5);
    store.AddBoardObject(0, &a, -1);
    store.AddBoardObject(0, &b, -1);
    store.AddBoardObject(0, &text, -1);
    store.MoveBoardObject(0, 7, 5, -3);
    store.MoveBoardObject(0, 8, 1, 1);
    // The rectangle's x2 goes from 10 to 15 and its top from 0 to -3.
    EXPECT_EQ(store.objectAt(0, 0)->i16(off::x2), 15);
    EXPECT_EQ(store.objectAt(0, 0)->i16(off::top), -3);
    // The stroke's points move as well: x 3 becomes 8 and y 2 becomes -1.
    EXPECT_EQ(store.objectAt(0, 1)->pointX(1), 8);
    EXPECT_EQ(store.objectAt(0, 1)->pointY(0), -1);
    // A text object moves by its own anchor, textX 5 to 6.
    EXPECT_EQ(store.objectAt(0, 2)->i16(off::textX), 6);
}

TEST_F(StoreFixture, RotateShapesStrokesAndRefusesUndefinedAngles)
{
    BoardObject rect = shape(KIND_RECTANGLE, 1, 0, 0, 100, 20), empty = pen(2, {}), line = shape(KIND_LINE, 3, 0, 0, 10, 0);
    empty.setBox(5, 5, 9, 9);
    for (auto* o : {&rect, &empty, &line})
        store.AddBoardObject(0, o, -1);
    // The stored ends (0,0) and (100,20) lie at (-50,-10) and (50,10) from the centre; turned 45
    // degrees they land at (-28.3,-42.4) and (28.3,42.4), which truncate to the values checked.
    store.RotateBoardObject(0, 1, 45.0);
    const BoardObject* r = store.objectAt(0, 0);
    // The turned corners span an upright rectangle about the centre (50, 10).
    EXPECT_EQ(r->i16(off::x1), 21);
    EXPECT_EQ(r->i16(off::y1), -32);
    EXPECT_EQ(r->i16(off::x2), 78);
    EXPECT_EQ(r->i16(off::y2), 52);
    EXPECT_EQ(r->i16(off::left), 21);
    // A stroke with no points ends with a zero box rather than keeping 5,5,9,9.
    store.RotateBoardObject(0, 2, 90.0);
    const BoardObject* e = store.objectAt(0, 1);
    EXPECT_EQ(e->i16(off::left) | e->i16(off::top) | e->i16(off::right) | e->i16(off::bottom), 0);
    // The line's centre is (5,0) and its first end lies 5 to the left; the double cosine of 90
    // degrees is a tiny nonzero number, which leaves x1 just under 5.
    store.RotateBoardObject(0, 3, 90.0);
    const BoardObject* l = store.objectAt(0, 2);
    EXPECT_EQ(l->i16(off::x1), 4) << "5 less a hair, truncated";
    EXPECT_EQ(l->i16(off::y1), -5);
    EXPECT_EQ(l->i16(off::y2), 5);
    // NaN and infinity leave every byte of the record as it was.
    const BoardObject before = *store.objectAt(0, 0);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        store.RotateBoardObject(0, 1, bad);
        EXPECT_EQ(0, std::memcmp(before.data(), store.objectAt(0, 0)->data(), BOARD_OBJECT_SIZE));
    }
}

TEST_F(StoreFixture, ColoursSkipPicturesAndDeleteKeepsTheObject)
{
    BoardObject pic = shape(KIND_PICTURE, 1, 0, 0, 10, 10), line = shape(KIND_LINE, 2, 0, 0, 10, 10);
    BoardObject text;
    text.setKind(KIND_TEXT);
    text.setId(3);
    for (auto* o : {&pic, &line, &text})
        store.AddBoardObject(0, o, -1);
    // The picture keeps colour 0, the line takes the colour and the text object stores it at
    // off::textColour.
    for (uint32_t id : {1u, 2u, 3u})
        store.SetBoardObjectColor(0, id, 0xABCDEF);
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(store.objectAt(0, 0)), 0u);
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(store.objectAt(0, 1)), 0xABCDEFu);
    EXPECT_EQ(store.objectAt(0, 2)->u32(off::textColour), 0xABCDEFu);
    // With a last argument of 0 the deletion of id 3 keeps the earlier one, so two are held; the
    // deletion with 1 that follows frees them.
    store.DeleteBoardObject(0, 2, 1);
    store.DeleteBoardObject(0, 3, 0);
    EXPECT_EQ(store.deletedObjects().size(), 2u);
    store.DeleteBoardObject(0, 1, 1);
    EXPECT_EQ(store.deletedObjects().size(), 1u) << "a new deletion frees the page's older ones";
    EXPECT_EQ(store.GetBoardObjectCount(0), 0);
}

TEST(DrawingStoreRecords, OverlayStoreKeepsOnePageOfLongerRecords)
{
    // Records of 8220 bytes and a single page: the second insert is refused.
    DrawingStore overlay(8220, 1);
    EXPECT_EQ(overlay.InsertPage(-1, 1), 1);
    EXPECT_EQ(overlay.InsertPage(0, 1), 0);
    BoardObject stroke(8220);
    stroke.setKind(KIND_PEN);
    stroke.setId(1);
    // 2000 points run far past a default-sized record; the last point's x sits at off::points + 4
    // * 1999.
    stroke.setI16At(off::pointCount, 2000);
    stroke.setI16At(off::points + 4 * 1999, 77);
    stroke.setBox(0, 0, 100, 100);
    overlay.AddBoardObject(0, &stroke, -1);
    // Moving by 1 reaches that last point (77 becomes 78), so moves cover the whole longer record.
    overlay.MoveBoardObject(0, 1, 1, 0);
    EXPECT_EQ(overlay.objectAt(0, 0)->size(), 8220);
    EXPECT_EQ(overlay.objectAt(0, 0)->pointX(1999), 78);
}

TEST(DrawingStoreRecords, PointCountNeverLeavesTheRecord)
{
    // The stored count is clamped to the points that fit in the record: 30000 reads as
    // (BOARD_OBJECT_SIZE - off::points) / 4 and -5 reads as 0.
    BoardObject o;
    o.setI16At(off::pointCount, 30000);
    EXPECT_EQ(o.pointCount(), (BOARD_OBJECT_SIZE - off::points) / 4);
    o.setI16At(off::pointCount, -5);
    EXPECT_EQ(o.pointCount(), 0);
}

TEST(DrawingStorePictures, QuarterTurnsTurnTheFileAndTheBox)
{
    // The process id keeps concurrent test runs from sharing a folder.
    const std::string base = ::testing::TempDir() + "store_pictures_" + std::to_string(::getpid());
    PictureFolder folder(base);
    DrawingStore store;
    store.setPictureFolder(&folder);
    store.InsertPage(-1, 1);
    const std::string name = folder.makeName();
    // A 40 by 20 grey bitmap saved under a name the folder made, matching the 40 by 20 box at
    // 100,100.
    std::vector<uint32_t> pixels(40 * 20, 0x808080);
    ASSERT_EQ(SaveScreenAreaAsBmp(folder.folder() + name, 40, 20, pixels.data()), 1);
    BoardObject pic = shape(KIND_PICTURE, 1, 100, 100, 140, 120);
    pic.setI16At(off::pictureX, 100);
    pic.setI16At(off::pictureY, 100);
    pic.setPictureName(name);
    store.AddBoardObject(0, &pic, -1);
    // A quarter turn rewrites the file as 20 by 40 and swaps the box's sides, with pictureX
    // following the new left edge.
    store.RotateBoardObject(0, 1, 90);
    const BoardObject* o = store.objectAt(0, 0);
    EXPECT_NEAR(o->i16(off::right) - o->i16(off::left), 20, 1);
    EXPECT_NEAR(o->i16(off::bottom) - o->i16(off::top), 40, 1);
    EXPECT_EQ(o->i16(off::pictureX), o->i16(off::left));
    auto turned = LoadPictureAsDib(folder.folder() + name);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 20);
    EXPECT_EQ(turned->height, 40);
    // Turning by 270 more brings the file back to 40 by 20, give or take a pixel.
    store.RotateBoardObject(0, 1, 270);
    turned = LoadPictureAsDib(folder.folder() + name);
    EXPECT_NEAR(turned->width, 40, 1);
    EXPECT_NEAR(turned->height, 20, 1);
    // A picture whose file is gone stays as it was.
    std::filesystem::remove(folder.folder() + name);
    const BoardObject before = *store.objectAt(0, 0);
    store.RotateBoardObject(0, 1, 90);
    EXPECT_EQ(0, std::memcmp(before.data(), store.objectAt(0, 0)->data(), BOARD_OBJECT_SIZE));
    std::filesystem::remove_all(base);
}

TEST(DrawingStorePictures, OnlyOwnNamesAreFilesAndNamesNeverRepeat)
{
    // These cases accept a number, possibly negative, followed by a lower-case .bmp, and refuse
    // empty names, paths, letters, upper case and a bare sign.
    for (const char* good : {"123.bmp", "-5.bmp"})
        EXPECT_TRUE(isOwnPictureName(good)) << good;
    for (const char* bad : {"", ".bmp", "../1.bmp", "1.bmp/..", "a.bmp", "1.BMP", "/etc/1.bmp", "-.bmp"})
        EXPECT_FALSE(isOwnPictureName(bad)) << bad;
    // The clock always returns 77, so two names made back to back cannot differ by time alone.
    struct StillClock : kvo::Clock {
        uint32_t now() const override { return 77; }
    } still;
    const std::string base = ::testing::TempDir() + "names_" + std::to_string(::getpid());
    PictureFolder folder(base, still);
    EXPECT_NE(folder.makeName(), folder.makeName());
    // A name that climbs out of the folder yields no path, and remove refuses it.
    EXPECT_TRUE(folder.pathOf("../../x.bmp").empty());
    EXPECT_FALSE(folder.remove("../names.bmp"));
    std::ofstream(folder.folder() + "1.bmp") << "x";
    std::filesystem::create_directories(folder.folder() + "kept");
    // Emptying removes the files in the folder but keeps its subfolders.
    folder.empty();
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + "1.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder.folder() + "kept")) << "folders stay";
    std::filesystem::remove_all(base);
}
