/*
 * Tests applyDrawingOp, which decodes a peer's operation payload against a DrawingStore and
 * reports whether it applied, whether the selection went stale, whether the page changed and what
 * the view must redraw. Bytes builds payloads field by field. The Ops fixture gives each test two
 * pages, three equal rectangles with ids 1 to 3 on page 0, and page 0 current. snapshot() flattens
 * everything an operation could change so a test can prove a refused payload left no trace. The
 * tests cover malformed payloads under the default rules, a chain of well-formed operations on one
 * store, and the overlay's rules.
 */
#include "kvo/drawing/drawing_ops.h"

#include "kvo/drawing/drawing_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace kvo::drawing;

namespace {

// Little-endian payload builder; every writer returns *this so fields chain in wire order.
struct Bytes {
    std::vector<uint8_t> v;
    // Writes the low byte, then the high byte, so i16(-1) gives FF FF and i16(5) gives 05 00; bits
    // above 16 are dropped.
    Bytes& i16(int x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(unsigned(x) >> 8));
        return *this;
    }
    // Writes four bytes, least significant first: u32(0x10001) gives 01 00 01 00, which a 16-bit
    // reader takes as 1.
    Bytes& u32(uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    // Copies the double's eight bytes exactly as the host holds them, so NaN and infinity reach
    // the decoder unchanged.
    Bytes& f64(double d)
    {
        uint8_t b[8];
        std::memcpy(b, &d, 8);
        v.insert(v.end(), b, b + 8);
        return *this;
    }
    // The zero bytes every sender puts behind a payload.
    Bytes& padded(std::size_t n = 18)
    {
        // Appends n zeros after whatever has been written so far.
        v.resize(v.size() + n, 0);
        return *this;
    }
};

struct Ops : ::testing::Test {
    DrawingStore store;
    void SetUp() override
    {
        // The first call creates page 0 and the second adds page 1 after it, so SELECT_PAGE can
        // target page 1 while page 2 does not exist.
        store.InsertPage(-1, 1);
        store.InsertPage(0, 1);
        // All three rectangles are appended (-1) with the box 10,10,20,20, so indices 0, 1 and 2
        // hold ids 1, 2 and 3.
        for (uint32_t id = 1; id <= 3; ++id) {
            BoardObject o;
            o.setKind(KIND_RECTANGLE);
            o.setId(id);
            o.setBox(10, 10, 20, 20);
            store.AddBoardObject(0, &o, -1);
        }
        // Page 0 is current, so selecting page 1 later counts as a page change.
        store.setCurrentPage(0);
    }
    // Everything a peer's operation could change.
    std::vector<uint8_t> snapshot() const
    {
        // The page count and current page are truncated to one byte each; that is enough for the
        // few pages these tests use.
        std::vector<uint8_t> all{uint8_t(store.GetPageCount()), uint8_t(store.currentPage())};
        // Each object adds its first 32 bytes in page and index order, so a move, a recolour, a
        // reorder or a removal all change the snapshot.
        for (int p = 0; p < store.GetPageCount(); ++p)
            for (int i = 0; i < store.GetBoardObjectCount(p); ++i)
                all.insert(all.end(), store.objectAt(p, i)->data(), store.objectAt(p, i)->data() + 32);
        return all;
    }
};

// A payload whose count or fields do not fit it is dropped whole: nothing of it is applied.
TEST_F(Ops, MalformedPayloadsLeaveTheStoreAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Lengths worked through: a move's head is dx, dy, count and a zero 16-bit field (8 bytes),
    // then 32-bit ids, so "at its length bound" totals 12 + 4092 = 4104 bytes and the delete case
    // 8 + 4092 = 4100. Reorder's 8 bytes fall one short of 9, and recolour's 0x10001 read as 32
    // bits is 65537 pairs.
    const struct {
        const char* what;
        int op;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"move: count past the ids carried", DRAWING_OP_MOVE, Bytes().i16(5).i16(5).i16(3).i16(0).u32(1).u32(2).v},
        {"move: negative count", DRAWING_OP_MOVE, Bytes().i16(5).i16(5).i16(-1).i16(0).u32(1).padded().v},
        {"move: cut inside its head", DRAWING_OP_MOVE, Bytes().i16(5).i16(5).v},
        {"move: empty", DRAWING_OP_MOVE, {}},
        {"move: at its length bound", DRAWING_OP_MOVE, Bytes().i16(5).i16(5).i16(1).i16(0).u32(1).padded(4104 - 12).v},
        {"delete: count past the ids carried", DRAWING_OP_DELETE, Bytes().i16(2).i16(0).u32(1).v},
        {"delete: at its length bound", DRAWING_OP_DELETE, Bytes().i16(1).i16(0).u32(1).padded(4100 - 8).v},
        {"rotate: not a number", DRAWING_OP_ROTATE, Bytes().f64(nan).i16(1).i16(0).u32(1).padded().v},
        {"rotate: infinite", DRAWING_OP_ROTATE, Bytes().f64(inf).i16(1).i16(0).u32(1).padded().v},
        {"rotate: count past the ids carried", DRAWING_OP_ROTATE, Bytes().f64(90).i16(2).i16(0).u32(1).v},
        {"recolour: pairs cut short", DRAWING_OP_RECOLOUR, Bytes().u32(2).u32(1).u32(0xFF).u32(2).v},
        {"recolour: count of 1024", DRAWING_OP_RECOLOUR, Bytes().u32(1024).u32(1).u32(0xFF).padded(8188 - 8).v},
        {"recolour: high bits of a wide count", DRAWING_OP_RECOLOUR, Bytes().u32(0x10001).u32(1).u32(0xFF).padded().v},
        {"reorder: shorter than 9", DRAWING_OP_REORDER, Bytes().u32(1).i16(0).i16(2).v},
        {"resize: 12 bytes", DRAWING_OP_RESIZE_SHAPE, Bytes().u32(1).i16(0).i16(0).i16(50).i16(50).v},
        {"insert: a page that is not there", DRAWING_OP_INSERT_PAGE, {}},
        {"not an operation", 13, Bytes().padded().v},
    };
    // Taken once: each case must leave the store exactly as the fixture built it, so a partly
    // applied case would also fail every case after it.
    const auto before = snapshot();
    for (const auto& c : cases) {
        // INSERT_PAGE goes to page 2, which the two-page store lacks; every other case targets
        // page 0.
        const int page = c.op == DRAWING_OP_INSERT_PAGE ? 2 : 0;
        EXPECT_FALSE(applyDrawingOp(store, c.op, page, c.payload).applied) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
}

// The steps share one store in sequence, so each expectation relies on the operations before it.
TEST_F(Ops, WellFormedOperationsAndWhatTheViewHasToDo)
{
    using Redraw = DrawingOpResult::Redraw;
    auto apply = [&](int op, const Bytes& b, int page = 0) { return applyDrawingOp(store, op, page, b.v); };

    // dx 5, dy -3, two ids (1 and 3): object 1's left goes from 10 to 15, object 3's top from 10
    // to 7, and object 2, which is not listed, stays at 10.
    DrawingOpResult r = apply(DRAWING_OP_MOVE, Bytes().i16(5).i16(-3).i16(2).i16(0).u32(1).u32(3).padded());
    EXPECT_TRUE(r.applied && r.selectionStale && r.redraw == Redraw::OperationPage);
    EXPECT_EQ(store.FindBoardObject(0, 1)->i16(off::left), 15);
    EXPECT_EQ(store.FindBoardObject(0, 3)->i16(off::top), 7);
    EXPECT_EQ(store.FindBoardObject(0, 2)->i16(off::left), 10);

    // One pair, id 2 with a colour; a recolour applies without marking the selection stale.
    r = apply(DRAWING_OP_RECOLOUR, Bytes().u32(1).u32(2).u32(0xABCDEF).padded());
    EXPECT_TRUE(r.applied && !r.selectionStale && r.redraw == Redraw::OperationPage);
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(store.FindBoardObject(0, 2)), 0xABCDEFu);

    // Object 1 moves from index 0 to index 2, the last of the three.
    r = apply(DRAWING_OP_REORDER, Bytes().u32(1).i16(0).i16(2).padded());
    EXPECT_TRUE(r.applied);
    EXPECT_EQ(store.FindBoardObjectIndex(0, 1), 2);

    // Deleting id 2 leaves ids 1 and 3 on page 0 and marks the selection stale.
    r = apply(DRAWING_OP_DELETE, Bytes().i16(1).i16(0).u32(2).padded());
    EXPECT_TRUE(r.applied && r.selectionStale);
    EXPECT_EQ(store.FindBoardObject(0, 2), nullptr);

    // Selecting page 1 from page 0 reports a page change with no redraw; selecting it again
    // reports no change but asks for the operation page to be redrawn.
    r = apply(DRAWING_OP_SELECT_PAGE, Bytes(), 1);
    EXPECT_TRUE(r.applied && r.pageChanged && r.redraw == Redraw::None);
    EXPECT_EQ(store.currentPage(), 1);
    r = apply(DRAWING_OP_SELECT_PAGE, Bytes(), 1);
    EXPECT_TRUE(r.applied && !r.pageChanged && r.redraw == Redraw::OperationPage);

    // Appending after page 0 brings the count to 3; page -1 is refused.
    r = apply(DRAWING_OP_APPEND_PAGE, Bytes(), 0);
    EXPECT_TRUE(r.applied && r.pageChanged);
    EXPECT_EQ(store.GetPageCount(), 3);
    EXPECT_FALSE(apply(DRAWING_OP_APPEND_PAGE, Bytes(), -1).applied);

    // Removing the appended page 2 reports a page change and asks for the current page to be
    // redrawn.
    r = apply(DRAWING_OP_DELETE_PAGE, Bytes(), 2);
    EXPECT_TRUE(r.applied && r.pageChanged && r.redraw == Redraw::CurrentPage);
    EXPECT_EQ(store.GetPageCount(), 2);

    // Clearing page 0 removes the remaining ids 1 and 3.
    r = apply(DRAWING_OP_CLEAR_PAGE, Bytes(), 0);
    EXPECT_TRUE(r.applied && r.selectionStale);
    EXPECT_EQ(store.GetBoardObjectCount(0), 0);
}

// The overlay's senders write the recolour count in 16 bits and its store keeps no undo.
TEST_F(Ops, TheOverlaysRules)
{
    // The overlay frees older deletions on each delete and reads the recolour count in 16 bits.
    const DrawingOpRules overlay{.deleteFreesOlder = true, .wideRecolourCount = false};
    // The same payload the first test refuses: read in 16 bits its count is 1, so the single pair
    // (id 1, 0xFF) applies.
    const auto recolour = Bytes().u32(0x10001).u32(1).u32(0xFF).padded().v;
    EXPECT_TRUE(applyDrawingOp(store, DRAWING_OP_RECOLOUR, 0, recolour, overlay).applied);
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(store.FindBoardObject(0, 1)), 0xFFu);

    const auto deleteOne = [](uint32_t id) { return Bytes().i16(1).i16(0).u32(id).padded().v; };
    // Under the default rules both deletions are held.
    applyDrawingOp(store, DRAWING_OP_DELETE, 0, deleteOne(1));
    applyDrawingOp(store, DRAWING_OP_DELETE, 0, deleteOne(2));
    EXPECT_EQ(store.deletedObjects().size(), 2u);
    // Under the overlay rules this delete frees the two older ones, so only the newest is held.
    applyDrawingOp(store, DRAWING_OP_DELETE, 0, deleteOne(3), overlay);
    EXPECT_EQ(store.deletedObjects().size(), 1u);
}

} // namespace
