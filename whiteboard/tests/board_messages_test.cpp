#include "board_messages.h"
#include "board_push.h"

#include "board_test_support.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/tool_messages.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>

using namespace kvo::wboard;
using namespace kvo::wboard::test;

namespace {

struct ViewSpy : BoardView {
    int pageChanges = 0, zoom = -1, grid = -1, repaints = 0;
    void pageChanged() override { ++pageChanges; }
    void setZoom(int step) override { zoom = step; }
    void setGridLines(int on) override { grid = on; }
    void repaint(int) override { ++repaints; }
};

struct MessagesFixture : ::testing::Test {
    DrawingStore store;
    RecordingLink link;
    BoardMessages messages{store, link};
    ViewSpy view;
    void SetUp() override
    {
        store.InsertPage(-1, 1);
        store.InsertPage(0, 1);
        store.setCurrentPage(0);
        messages.setView(&view);
        for (uint32_t id = 1; id <= 3; ++id) {
            const BoardObject o = makeShape(KIND_RECTANGLE, id, 10 * int(id), 0, 10 * int(id) + 5, 5);
            store.AddBoardObject(0, &o, -1);
        }
    }
    void feed(const std::vector<uint8_t>& m) { messages.OnWbrdDataReceived(0, m.data(), m.size()); }
};

std::vector<uint8_t> idsPayload(std::vector<uint8_t> fixed, std::initializer_list<uint32_t> ids)
{
    for (uint32_t id : ids)
        le32(fixed, id);
    return fixed;
}

} // namespace

TEST_F(MessagesFixture, HandBuiltOperationsApply)
{
    // move by (3, -2) of objects 1 and 3: i16 dx, dy, n, reserved, ids; length = N + 18.
    std::vector<uint8_t> move;
    le16(move, 3), le16(move, -2), le16(move, 2), le16(move, 0);
    feed(message(OP_MOVE, 0, idsPayload(move, {1, 3}), 6 + 8 + 18));
    EXPECT_EQ(store.objectAt(0, 0)->i16(off::x1), 13);
    EXPECT_EQ(store.objectAt(0, 2)->i16(off::y1), -2);
    EXPECT_EQ(store.objectAt(0, 1)->i16(off::x1), 20);

    std::vector<uint8_t> recolour;
    le32(recolour, 1), le32(recolour, 2), le32(recolour, 0x00FF00);
    feed(message(OP_RECOLOUR, 0, recolour, 2 + 8 + 18));
    EXPECT_EQ(store.objectAt(0, 1)->u32(off::colour), 0x00FF00u);

    std::vector<uint8_t> reorder;
    le32(reorder, 1), le16(reorder, 0), le16(reorder, 2);
    feed(message(OP_REORDER, 0, reorder, 8 + 18));
    EXPECT_EQ(store.objectAt(0, 2)->id(), 1u) << "to the last but one goes to the end";

    std::vector<uint8_t> del;
    le32(del, 1), le32(del, 2);
    feed(message(OP_DELETE, 0, del, 2 + 4 + 18));
    EXPECT_EQ(store.GetBoardObjectCount(0), 2);
    EXPECT_EQ(store.FindBoardObjectIndex(0, 2), -1);

    const std::string title = "Plan";
    feed(message(OP_PAGE_TITLE, 1, {title.begin(), title.end()}, int(title.size()) + 18));
    EXPECT_STREQ(store.GetPageTitle(1), "Plan");
    feed(message(OP_PAGE_TITLE, 1, {}, 18));
    EXPECT_STREQ(store.GetPageTitle(1), "") << "an empty title empties the page's";

    std::vector<uint8_t> zoom;
    le16(zoom, 2);
    feed(message(OP_ZOOM, 0, zoom, 20));
    feed(message(OP_GRID_LINES, 0, {1, 0}, 20));
    EXPECT_EQ(view.zoom, 2);
    EXPECT_EQ(view.grid, 1);

    std::vector<uint8_t> resize;
    le32(resize, 3), le16(resize, 1), le16(resize, 2), le16(resize, 30), le16(resize, 40);
    store.setCurrentPage(0);
    feed(message(OP_RESIZE_SHAPE, 1, resize, 12 + 18));
    const BoardObject* r = store.FindBoardObject(0, 3);
    EXPECT_EQ(r->i16(off::x2), 30) << "resize acts on the receiver's current page";
    EXPECT_EQ(r->i16(off::bottom), 40);

    feed(message(OP_SELECT_PAGE, 1, {}, 18));
    EXPECT_EQ(store.currentPage(), 1);
    EXPECT_EQ(view.pageChanges, 1);
    feed(message(OP_APPEND_PAGE, 1, {}, 18));
    EXPECT_EQ(store.GetPageCount(), 3);
    EXPECT_EQ(store.currentPage(), 2);
    feed(message(OP_INSERT_PAGE, 0, {}, 18));
    EXPECT_EQ(store.GetPageCount(), 4);
    EXPECT_EQ(store.FindBoardObjectIndex(1, 3), 0) << "page 0's objects moved up to page 1";
    feed(message(OP_CLEAR_PAGE, 1, {}, 18));
    EXPECT_EQ(store.GetBoardObjectCount(1), 0);
    feed(message(OP_DELETE_PAGE, 3, {}, 18));
    EXPECT_EQ(store.GetPageCount(), 3);
    EXPECT_TRUE(messages.boardModified());
}

TEST_F(MessagesFixture, ReceivedObjectsAddOrReplaceText)
{
    BoardObject text = makeText(50, "first");
    feed(message(OP_ADD_OBJECT, 1, {text.data(), text.data() + 346}, 346, -1));
    text.setTextAt(off::text, kTextField, "second");
    feed(message(OP_ADD_OBJECT, 1, {text.data(), text.data() + 346}, 346, -1));
    ASSERT_EQ(store.GetBoardObjectCount(1), 1);
    EXPECT_EQ(store.objectAt(1, 0)->textAt(off::text, kTextField), "second");
    const BoardObject line = makeShape(KIND_LINE, 51, 0, 0, 9, 9);
    feed(message(OP_ADD_OBJECT, 1, {line.data(), line.data() + 34}, 34, 0));
    EXPECT_EQ(store.objectAt(1, 0)->id(), 51u) << "inserted at the position the head gives";
    const BoardObject pic = makePicture(52, "12345.bmp");
    feed(message(OP_ADD_OBJECT, 1, {pic.data(), pic.data() + 20 + 9 + 4 + 18}, 9 + 4 + 18, -1));
    EXPECT_EQ(store.GetBoardObjectCount(1), 3) << "a picture arrives without its file";
}

TEST_F(MessagesFixture, MalformedOperationsAreRefusedWhole)
{
    const std::vector<uint8_t> before = boardBytes(store);
    std::vector<uint8_t> move;
    le16(move, 5), le16(move, 5), le16(move, 3), le16(move, 0);
    std::vector<uint8_t> rotate(8, 0);
    const double nan = std::nan("");
    std::memcpy(rotate.data(), &nan, 8);
    le16(rotate, 1), le16(rotate, 0), le32(rotate, 1);
    std::vector<uint8_t> rotateInf(8, 0);
    const double inf = HUGE_VAL;
    std::memcpy(rotateInf.data(), &inf, 8);
    le16(rotateInf, 1), le16(rotateInf, 0), le32(rotateInf, 1);
    std::vector<uint8_t> del;
    le32(del, 1024);
    std::vector<uint8_t> recolour;
    le32(recolour, 300), le32(recolour, 1), le32(recolour, 5);
    BoardObject stroke = makePen(60, 10);
    stroke.setI16At(off::pointCount, 200); // claims points that were never sent
    const BoardObject badPicture = makePicture(61, "../../etc/passwd");
    struct Case {
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {message(OP_MOVE, 0, idsPayload(move, {1}), 8 + 4), "move claims three ids, carries one"},
        {message(OP_MOVE, 0, idsPayload(move, {1}), 8 + 4 + 18, 0), "length claims more than arrived"},
        {message(OP_ROTATE, 0, rotate, 40), "rotation by NaN"},
        {message(OP_ROTATE, 0, rotateInf, 40), "rotation by infinity"},
        {message(OP_DELETE, 0, del, 4 + 4096), "delete count 1024"},
        {message(OP_RECOLOUR, 0, recolour, 30), "recolour count past the payload"},
        {message(OP_ADD_OBJECT, 0, {stroke.data(), stroke.data() + 66}, 66, -1), "stroke longer than sent"},
        {message(OP_ADD_OBJECT, 0, {badPicture.data(), badPicture.data() + 60}, 60, -1), "picture name as a path"},
        {message(OP_ADD_OBJECT, 0, {stroke.data(), stroke.data() + 66}, 66, 7), "position past the count"},
        {std::vector<uint8_t>{99, 0, 0, 0, 1}, "shorter than a head"},
    };
    // The second case's length is patched to claim bytes that did not come.
    cases[1].bytes.resize(cases[1].bytes.size() - 10);
    for (const auto& c : cases) {
        feed(c.bytes);
        EXPECT_EQ(boardBytes(store), before) << c.what;
    }
}

TEST_F(MessagesFixture, SendsCarryTheGivenLayoutAndRespectAdministratorMode)
{
    const BoardObject stroke = makePen(7, 10);
    ASSERT_EQ(messages.SendObjectMsg(OP_ADD_OBJECT, &stroke, 1, -1), 1);
    ASSERT_EQ(link.sent.back().size(), 20u + 26 + 40);
    EXPECT_EQ(getI32(link.sent.back().data(), 12), 66);
    EXPECT_EQ(getI32(link.sent.back().data(), 16), -1);
    const BoardObject text = makeText(8, "x");
    messages.SendObjectMsg(OP_ADD_OBJECT, &text, 0, -1);
    EXPECT_EQ(link.sent.back().size(), 20u + 346);
    BoardObject odd = makeShape(11, 9, 0, 0, 1, 1);
    EXPECT_EQ(messages.SendObjectMsg(OP_ADD_OBJECT, &odd, 0, -1), 0);
    BoardObject tooLong = makePen(9, 0);
    tooLong.setI16At(off::pointCount, 257);
    EXPECT_EQ(messages.SendObjectMsg(OP_ADD_OBJECT, &tooLong, 0, -1), 0);

    std::vector<uint8_t> move;
    le16(move, 1), le16(move, 1), le16(move, 1), le16(move, 0), le32(move, 7);
    ASSERT_EQ(messages.SendBoardOp(OP_MOVE, move.data(), 0), 1);
    EXPECT_EQ(link.sent.back().size(), 20u + 10 + 18);
    EXPECT_EQ(messages.SendBoardOp(5, nullptr, 0), 0);

    messages.setAdministratorMode(1);
    const size_t count = link.sent.size();
    EXPECT_EQ(messages.SendBoardOp(OP_SELECT_PAGE, nullptr, 0), 0);
    EXPECT_EQ(messages.SendObjectMsg(OP_ADD_OBJECT, &stroke, 0, -1), 1);
    EXPECT_EQ(link.sent.size(), count + 1);
    messages.setAdministratorMode(0);
    messages.setSendEnabled(0);
    EXPECT_EQ(messages.SendObjectMsg(OP_ADD_OBJECT, &stroke, 0, -1), 0);
}

TEST_F(MessagesFixture, PageInformationRequestIsAnsweredWithTheCurrentPage)
{
    store.setCurrentPage(1);
    feed(message(OP_PAGE_INFO_REQUEST, 0, {}, 18));
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_SELECT_PAGE);
    EXPECT_EQ(getI32(link.sent[0].data(), 8), 1);
}

TEST_F(MessagesFixture, EveryReceivedMessageEmptiesUndoAndRedoAndMarksTheBoardModified)
{
    // A bundle of the room's board, as a push sends it.
    DrawingStore owners;
    owners.InsertPage(-1, 1);
    const BoardObject pushed = makeShape(KIND_ELLIPSE, 40, 1, 1, 9, 9);
    owners.AddBoardObject(0, &pushed, -1);
    RecordingLink wire;
    BoardPush push(owners, wire);
    ASSERT_FALSE(push.sendNextBundle());
    const std::vector<uint8_t> bundle = wire.sent.back();
    ASSERT_EQ(getI32(bundle.data(), 4), OP_BUNDLE);
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a type the board does not know", message(20, 0, {}, 18)},
        {"a bundle of the room's board", bundle},
        {"a delete", message(OP_DELETE, 0, idsPayload({1, 0, 0, 0}, {2}), 2 + 4 + 18)},
    };
    UndoHistory history(store, messages);
    messages.setHistory(&history);
    for (const Case& c : cases) {
        messages.setBoardModified(false);
        history.PushUndoEntry(UNDO_ADDED, store.objectAt(0, 0), 1);
        history.PushRedoEntry(UNDO_ADDED, store.objectAt(0, 0), 1);
        feed(c.bytes);
        EXPECT_TRUE(history.undoSteps().empty()) << c.what;
        EXPECT_TRUE(history.redoSteps().empty()) << c.what;
        EXPECT_TRUE(messages.boardModified()) << c.what;
    }
    EXPECT_GE(store.FindBoardObjectIndex(0, 40), 0) << "the bundle was not applied";
}

TEST_F(MessagesFixture, ObjectsAMemberAddsAndDeletesLeaveNothingBehind)
{
    const int before = store.GetBoardObjectCount(0);
    std::vector<uint8_t> add(kHeadSize + 60), remove;
    for (uint32_t i = 0; i < 300000; ++i) {
        const uint32_t id = 1000 + i;
        const BoardObject o = makeShape(KIND_RECTANGLE, id, 1, 1, 20, 20);
        const int size = buildObjectMessage(o, OP_ADD_OBJECT, 0, -1, false, add.data(), add.size());
        messages.OnWbrdDataReceived(2, add.data(), std::size_t(size));
        remove = message(OP_DELETE, 0, idsPayload({1, 0, 0, 0}, {id}), 2 + 4 + 18);
        feed(remove);
    }
    EXPECT_EQ(store.GetBoardObjectCount(0), before);
    EXPECT_EQ(store.deletedObjects().size(), 0u) << "the deleted objects are kept";
}

TEST_F(MessagesFixture, APushSendsNoPageMessageInAdministratorMode)
{
    messages.setAdministratorMode(1);
    BoardPush push(store, link);
    push.followChangesOf(messages);
    while (push.sendNextBundle()) {
    }
    ASSERT_FALSE(link.sent.empty());
    for (std::size_t i = 0; i < link.sent.size(); ++i)
        EXPECT_EQ(link.typeOf(i), OP_BUNDLE) << "message " << i;
}

namespace {

// Takes this member's unsaved drawing whenever the board says a page of it is about to go.
struct KeepingView : ViewSpy {
    BoardMessages* messages = nullptr;
    std::vector<std::vector<OwnWorkPage>> keepings;
    void boardEmptying() override { keepings.push_back(messages->takeOwnWork()); }
};

std::vector<uint32_t> idsOf(const OwnWorkPage& page)
{
    std::vector<uint32_t> ids;
    for (const BoardObject& o : page.objects)
        ids.push_back(o.id());
    return ids;
}

} // namespace

TEST_F(MessagesFixture, WhatTheMemberDrewOrChangedIsKeptOnceBeforeThePushEmptiesItsPages)
{
    KeepingView keeping;
    keeping.messages = &messages;
    messages.setView(&keeping);
    // Objects 1-3 were there before. He draws 10 on page 0 and 11 on page 1, moves 2, and a
    // peer's 12 arrives on page 1.
    const BoardObject ten = makeShape(KIND_RECTANGLE, 10, 0, 0, 5, 5), eleven = makePen(11, 4);
    messages.SendObjectMsg(OP_ADD_OBJECT, messages.addOwnObject(0, ten, -1), 0, -1);
    messages.SendObjectMsg(OP_ADD_OBJECT, messages.addOwnObject(1, eleven, -1), 1, -1);
    store.MoveBoardObject(0, 2, 3, 3);
    messages.SendBoardOp(OP_MOVE, idsPayload({3, 0, 3, 0, 1, 0, 0, 0}, {2}).data(), 0);
    const BoardObject peers = makeShape(KIND_LINE, 12, 0, 0, 9, 9);
    feed(message(OP_ADD_OBJECT, 1, std::vector<uint8_t>(peers.data(), peers.data() + 34), 34));
    ASSERT_TRUE(messages.ownWorkUnsaved(0));
    ASSERT_TRUE(messages.ownWorkUnsaved(1));

    // The owner's board replaces this one: its page messages empty both pages.
    DrawingStore owners;
    owners.InsertPage(-1, 1);
    owners.InsertPage(0, 1);
    RecordingLink wire;
    BoardPush push(owners, wire);
    while (push.sendNextBundle()) {
    }
    for (const std::vector<uint8_t>& m : wire.sent)
        feed(m);
    ASSERT_EQ(keeping.keepings.size(), 1u) << "one push, one keeping";
    const std::vector<OwnWorkPage>& kept = keeping.keepings[0];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].page, 0);
    EXPECT_EQ(idsOf(kept[0]), (std::vector<uint32_t>{2, 10})) << "in drawing order, the moved one as it now stands";
    EXPECT_EQ(kept[0].objects[0].i16(off::left), 23);
    EXPECT_EQ(kept[1].page, 1);
    EXPECT_EQ(idsOf(kept[1]), (std::vector<uint32_t>{11})) << "the peer's object is not his";
    EXPECT_FALSE(messages.ownWorkUnsaved());

    // Drawn again, then saved: nothing is left to keep.
    messages.SendObjectMsg(OP_ADD_OBJECT, messages.addOwnObject(0, ten, -1), 0, -1);
    messages.setBoardModified(false);
    feed(message(OP_CLEAR_PAGE, 0, {}, 18));
    EXPECT_EQ(keeping.keepings.size(), 1u);
    messages.setView(&view);
}

namespace {

// This member draws: the canvas's way, through the board's own placing.
void drawAsHim(BoardMessages& messages, int page, const BoardObject& object)
{
    const BoardObject* placed = messages.addOwnObject(page, object, -1);
    ASSERT_NE(placed, nullptr);
    messages.SendObjectMsg(OP_ADD_OBJECT, placed, page, -1);
}

// A member's object message: the record's leading bytes, where the head says.
std::vector<uint8_t> membersObject(const BoardObject& o, int page, int position, bool inBundle = false)
{
    std::vector<uint8_t> m(kHeadSize + kMaxSingleMessage);
    m.resize(std::size_t(buildObjectMessage(o, OP_ADD_OBJECT, page, position, inBundle, m.data(), m.size())));
    return m;
}

} // namespace

namespace {

// How a member's object under one of this member's ids reaches his board.
enum class CopyPath {
    AtTheFront,              // an object message at position 0
    InABundleAfterAClear,    // a bundle, once a message emptied the page
    InABundleOnAPageAsLaidOut, // a bundle, on a page no message emptied
};

struct CopyCase {
    const char* name;
    int kind;
    CopyPath path;
    bool clearAfterEach; // the page emptied after each copy, else once after all of them
};

// A member's object of its own under id: a long stroke, a rectangle of another size, a text.
BoardObject membersCopy(int kind, uint32_t id)
{
    if (kind == KIND_PEN)
        return makePen(id, 200);
    if (kind == KIND_TEXT)
        return makeText(id, "not his");
    return makeShape(kind, id, 100, 100, 300, 300);
}

std::vector<uint8_t> bundleOf(const std::vector<uint8_t>& contained)
{
    std::vector<uint8_t> bundle = message(OP_BUNDLE, 0, {}, int(contained.size()));
    bundle.resize(kHeadSize);
    bundle.insert(bundle.end(), contained.begin(), contained.end());
    return bundle;
}

// Whether an object of kind and right edge stands on the page under id.
bool standsUnder(DrawingStore& store, int page, uint32_t id, int kind, int right)
{
    for (int i = 0; i < store.GetBoardObjectCount(page); ++i)
        if (const BoardObject* o = store.objectAt(page, i); o->id() == id && o->kind() == kind && o->i16(off::right) == right)
            return true;
    return false;
}

// His rectangle (30 wide) with id on the page: still there, of its kind; beside it the
// member's copies, unless they are texts, which find no text of his to take the place of.
void hisRectangleStands(DrawingStore& store, int page, uint32_t id, int copies)
{
    EXPECT_TRUE(standsUnder(store, page, id, KIND_RECTANGLE, 30)) << "his rectangle " << id << " left the page";
    const BoardObject copy = membersCopy(copies, id);
    EXPECT_EQ(standsUnder(store, page, id, copies, copy.i16(off::right)), copies != KIND_TEXT)
        << "the member's copy of " << id;
}

} // namespace

// Every member hears each object this member draws, with its id. One who sends objects of his
// own under those ids (strokes, rectangles, texts; alone at the page's front or in bundles,
// after the page was emptied or not, each twice) and then empties the page never takes this
// member's object off it by them: a text takes the place of a text only. Only this member's
// objects are kept, each once, as they stand.
TEST(BoardMessagesKeep, WhatIsKeptIsHisOwnWhateverAMemberAddsUnderHisIds)
{
    std::vector<CopyCase> cases;
    for (const int kind : {KIND_PEN, KIND_RECTANGLE, KIND_TEXT})
        for (const CopyPath path : {CopyPath::AtTheFront, CopyPath::InABundleAfterAClear, CopyPath::InABundleOnAPageAsLaidOut})
            for (const bool clearAfterEach : {false, true})
                cases.push_back({path == CopyPath::AtTheFront             ? "at the page's front"
                                 : path == CopyPath::InABundleAfterAClear ? "in a bundle after a clear"
                                                                          : "in a bundle on a page as laid out",
                                 kind, path, clearAfterEach});
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::string("copies of kind ") + std::to_string(c.kind) + " " + c.name +
                     (c.clearAfterEach ? ", the page emptied after each" : ", the page emptied once"));
        // A case that fails ends alone.
        [&c] {
            DrawingStore store;
            RecordingLink link;
            BoardMessages messages{store, link};
            KeepingView keeping;
            keeping.messages = &messages;
            messages.setView(&keeping);
            store.InsertPage(-1, 1);
            store.InsertPage(0, 1);
            store.setCurrentPage(0);
            auto feed = [&](const std::vector<uint8_t>& m) { messages.OnWbrdDataReceived(0, m.data(), m.size()); };
            if (c.path != CopyPath::InABundleOnAPageAsLaidOut)
                feed(message(OP_CLEAR_PAGE, 0, {}, 18));

            const std::vector<uint32_t> ids{40, 41, 42};
            std::vector<uint32_t> kept;
            auto clear = [&] {
                const std::size_t before = keeping.keepings.size();
                feed(message(OP_CLEAR_PAGE, 0, {}, 18));
                ASSERT_EQ(keeping.keepings.size(), before + 1) << "the clear kept nothing";
                ASSERT_EQ(keeping.keepings.back().size(), 1u);
                for (const BoardObject& o : keeping.keepings.back()[0].objects) {
                    EXPECT_EQ(o.kind(), KIND_RECTANGLE) << "a member's copy of " << o.id() << " kept";
                    kept.push_back(o.id());
                }
            };
            for (std::size_t n = 0; n < ids.size(); ++n) {
                drawAsHim(messages, 0, makeShape(KIND_RECTANGLE, ids[n], 0, 0, 30, 30));
                for (int twice = 0; twice < 2; ++twice) {
                    const BoardObject copy = membersCopy(c.kind, ids[n]);
                    feed(c.path == CopyPath::AtTheFront ? membersObject(copy, 0, 0) : bundleOf(membersObject(copy, 0, 0, true)));
                }
                if (c.clearAfterEach) {
                    hisRectangleStands(store, 0, ids[n], c.kind);
                    ASSERT_NO_FATAL_FAILURE(clear());
                }
            }
            if (!c.clearAfterEach) {
                for (const uint32_t id : ids)
                    hisRectangleStands(store, 0, id, c.kind);
                ASSERT_NO_FATAL_FAILURE(clear());
            }
            EXPECT_EQ(kept, ids);
        }();
    }
}

namespace {

// The board marks each object this member drew or changed; the mark is what a keeping goes by:
// what is kept of a page is the marked objects it holds, and a keeping file holds each mark
// once, as last kept. A board laid out as the canvas has it: two pages, undo and the clipboard.
struct MarkBoard {
    DrawingStore store;
    RecordingLink link;
    BoardMessages messages{store, link};
    ManualClock clock;
    UndoHistory history{store, messages, clock};
    KeepingView keeping;
    MarkBoard()
    {
        store.InsertPage(-1, 1);
        store.InsertPage(0, 1);
        store.setCurrentPage(0);
        messages.setHistory(&history);
        keeping.messages = &messages;
        messages.setView(&keeping);
    }
    void feed(const std::vector<uint8_t>& m) { messages.OnWbrdDataReceived(0, m.data(), m.size()); }
    void clearByAMember(int page) { feed(message(OP_CLEAR_PAGE, page, {}, 18)); }
    // The objects the last keeping took, with their marks.
    std::vector<BoardObject> lastKept() const
    {
        std::vector<BoardObject> objects;
        if (!keeping.keepings.empty())
            for (const OwnWorkPage& page : keeping.keepings.back())
                objects.insert(objects.end(), page.objects.begin(), page.objects.end());
        return objects;
    }
    uint64_t markOf(int page, uint32_t id) { return store.FindBoardObject(page, id) ? store.FindBoardObject(page, id)->ownKey() : 0; }
    // As the canvas deletes or cuts a selection of one.
    void deleteAsHim(uint32_t id, bool cut)
    {
        history.ClearRedo();
        UndoValues v;
        v.position1 = v.position2 = store.FindBoardObjectIndex(0, id);
        history.PushUndoEntry(UNDO_DELETED, store.FindBoardObject(0, id), 1, v);
        if (cut)
            history.CopyBoardObjectToClipboard(0, id, 1, 1);
        else
            store.DeleteBoardObject(0, id, 1);
        messages.SendBoardOp(OP_DELETE, idsPayload({1, 0, 0, 0}, {id}).data(), 0);
    }
    // His rectangle 70 on page 0, kept once already when a member emptied page 1, where he
    // drew 71: its mark, as kept.
    uint64_t drawAndKeepOnce()
    {
        drawAsHim(messages, 0, makeShape(KIND_RECTANGLE, 70, 0, 0, 30, 30));
        drawAsHim(messages, 1, makeShape(KIND_RECTANGLE, 71, 0, 0, 30, 30));
        clearByAMember(1);
        const std::vector<BoardObject> kept = lastKept();
        const auto his = std::find_if(kept.begin(), kept.end(), [](const BoardObject& o) { return o.id() == 70; });
        EXPECT_NE(his, kept.end()) << "his rectangle was not kept with the page beside it";
        return his == kept.end() ? 0 : his->ownKey();
    }
};

} // namespace

// Brought back by undo or redo, an object is the one kept before, under the same mark: the
// file that kept it holds it once, in its latest state.
TEST(BoardMarks, UndoBringsTheMarkBack)
{
    const struct {
        const char* name;
        bool cut;
        std::vector<bool> undoThenRedo; // true: undo
    } cases[] = {
        {"deleted, undone", false, {true}},
        {"cut, undone", true, {true}},
        {"deleted, undone, redone, undone", false, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkBoard b;
        const uint64_t mark = b.drawAndKeepOnce();
        ASSERT_NE(mark, 0u);
        b.deleteAsHim(70, c.cut);
        ASSERT_LT(b.store.FindBoardObjectIndex(0, 70), 0);
        for (const bool undo : c.undoThenRedo)
            undo ? b.history.PerformUndo() : b.history.PerformRedo();
        ASSERT_GE(b.store.FindBoardObjectIndex(0, 70), 0) << "not brought back";
        b.clearByAMember(0);
        const std::vector<BoardObject> kept = b.lastKept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].id(), 70u);
        EXPECT_EQ(kept[0].ownKey(), mark) << "brought back under a mark of its own: kept twice";
    }
}

// A text edited, by him or by a member, whichever way the edit comes, is the same object: it
// keeps the mark it had, so his text is kept as it stands once its page is emptied.
TEST(BoardMarks, AnEditedTextKeepsItsMark)
{
    enum class Edit { ByHim, ByAMember, InABundle, InABundleAfterAClear };
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"edited by him", Edit::ByHim},
        {"edited by a member", Edit::ByAMember},
        {"edited in a member's bundle", Edit::InABundle},
        {"edited in a member's bundle after the page was emptied", Edit::InABundleAfterAClear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkBoard b;
        if (c.edit == Edit::InABundleAfterAClear)
            b.clearByAMember(0);
        drawAsHim(b.messages, 0, makeText(80, "his words"));
        drawAsHim(b.messages, 0, makeShape(KIND_RECTANGLE, 81, 0, 0, 30, 30));
        const uint64_t mark = b.markOf(0, 80);
        ASSERT_NE(mark, 0u);
        const BoardObject edited = makeText(80, "edited words");
        if (c.edit == Edit::ByHim) {
            // As the canvas commits an edit: the store's text changed in place, then sent.
            BoardObject* text = b.store.FindBoardObject(0, 80);
            text->setTextAt(off::text, kTextField, "edited words");
            b.messages.SendObjectMsg(OP_ADD_OBJECT, text, 0, -1);
        } else if (c.edit == Edit::ByAMember) {
            b.feed(membersObject(edited, 0, -1));
        } else {
            b.feed(bundleOf(membersObject(edited, 0, 0, true)));
        }
        ASSERT_EQ(b.store.FindBoardObject(0, 80)->textAt(off::text, kTextField), "edited words");
        b.clearByAMember(0);
        std::vector<BoardObject> kept = b.lastKept();
        std::erase_if(kept, [](const BoardObject& o) { return o.id() != 80; });
        ASSERT_EQ(kept.size(), 1u) << "his text was not kept";
        EXPECT_EQ(kept[0].ownKey(), mark);
        EXPECT_EQ(kept[0].textAt(off::text, kTextField), "edited words") << "kept as it stands";
    }
}

// A pasted object is a new object: it takes no mark of the one copied, even when that one is no
// longer on the board, so the file that kept the copied one keeps it beside what was pasted.
TEST(BoardMarks, APasteTakesNoMark)
{
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut, then pasted" : "copied, deleted, then pasted");
        MarkBoard b;
        const uint64_t mark = b.drawAndKeepOnce();
        ASSERT_NE(mark, 0u);
        if (cut) {
            b.deleteAsHim(70, true);
        } else {
            b.history.CopyBoardObjectToClipboard(0, 70, 1, 0);
            b.deleteAsHim(70, false);
        }
        b.history.PasteBoardObjects(0);
        ASSERT_EQ(b.store.GetBoardObjectCount(0), 1);
        b.clearByAMember(0);
        const std::vector<BoardObject> kept = b.lastKept();
        ASSERT_EQ(kept.size(), 1u) << "what he pasted was not kept";
        EXPECT_NE(kept[0].id(), 70u);
        EXPECT_NE(kept[0].ownKey(), 0u);
        EXPECT_NE(kept[0].ownKey(), mark) << "the pasted object would be kept in place of the one he copied";
    }
}

// No two objects carry one mark: one brought back while an object with its mark stands gets a
// mark of its own, and both are kept.
TEST(BoardMarks, AMarkIsNeverGivenTwice)
{
    for (const int page : {0, 1}) {
        SCOPED_TRACE(page == 0 ? "on the same page" : "on another page");
        MarkBoard b;
        drawAsHim(b.messages, 0, makeShape(KIND_RECTANGLE, 70, 0, 0, 30, 30));
        BoardObject again = *b.store.FindBoardObject(0, 70);
        again.setId(72);
        const BoardObject* placed = b.messages.addOwnObject(page, again, -1);
        ASSERT_NE(placed, nullptr);
        EXPECT_NE(placed->ownKey(), b.markOf(0, 70));
        b.clearByAMember(0);
        std::vector<uint32_t> kept;
        for (const BoardObject& o : b.lastKept())
            kept.push_back(o.id());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<uint32_t>{70, 72}));
    }
}

// What he moves is his work, a member's object too; a member's copy of one of his objects that
// his move reaches as well (the move goes to every object with the id) is not.
TEST_F(MessagesFixture, WhatHeMovesIsKeptButNotAMembersCopyOfHisObject)
{
    KeepingView keeping;
    keeping.messages = &messages;
    messages.setView(&keeping);
    drawAsHim(messages, 0, makeShape(KIND_RECTANGLE, 60, 0, 0, 30, 30));
    feed(membersObject(makePen(60, 50), 0, 0));
    // Object 2 was there before (the room's); he moves it and his rectangle.
    for (const uint32_t id : {60u, 2u}) {
        store.MoveBoardObject(0, id, 4, 4);
        messages.SendBoardOp(OP_MOVE, idsPayload({4, 0, 4, 0, 1, 0, 0, 0}, {id}).data(), 0);
    }
    feed(message(OP_CLEAR_PAGE, 0, {}, 18));
    ASSERT_EQ(keeping.keepings.size(), 1u);
    const OwnWorkPage& kept = keeping.keepings[0].at(0);
    ASSERT_EQ(idsOf(kept), (std::vector<uint32_t>{2, 60}));
    EXPECT_EQ(kept.objects[1].kind(), KIND_RECTANGLE);
    EXPECT_EQ(kept.objects[1].i16(off::left), 4) << "as it stands";
    messages.setView(&view);
}

// His drawing is his on whatever page it stands once pages are inserted or deleted before its
// own, and a page emptied is kept from only when it holds some of it.
TEST_F(MessagesFixture, HisDrawingIsKeptWhereverPagesMoveItAndOnlyWhenItsPageIsEmptied)
{
    KeepingView keeping;
    keeping.messages = &messages;
    messages.setView(&keeping);
    drawAsHim(messages, 1, makeShape(KIND_RECTANGLE, 50, 0, 0, 9, 9));
    // A member inserts a page before it: his rectangle is on page 2 now.
    feed(message(OP_INSERT_PAGE, 0, {}, 18));
    ASSERT_EQ(store.FindBoardObjectIndex(2, 50), 0);
    feed(message(OP_CLEAR_PAGE, 1, {}, 18));
    feed(message(OP_CLEAR_PAGE, 0, {}, 18));
    EXPECT_TRUE(keeping.keepings.empty()) << "pages without his drawing emptied";
    feed(message(OP_CLEAR_PAGE, 2, {}, 18));
    ASSERT_EQ(keeping.keepings.size(), 1u);
    EXPECT_EQ(keeping.keepings[0].at(0).page, 2);
    EXPECT_EQ(idsOf(keeping.keepings[0][0]), std::vector<uint32_t>{50});
    // He draws on page 2; a member deletes page 0, then the page it is on now (1).
    drawAsHim(messages, 2, makeShape(KIND_RECTANGLE, 51, 0, 0, 9, 9));
    feed(message(OP_DELETE_PAGE, 0, {}, 18));
    ASSERT_EQ(store.FindBoardObjectIndex(1, 51), 0);
    EXPECT_EQ(keeping.keepings.size(), 1u);
    feed(message(OP_DELETE_PAGE, 1, {}, 18));
    ASSERT_EQ(keeping.keepings.size(), 2u);
    EXPECT_EQ(idsOf(keeping.keepings[1].at(0)), std::vector<uint32_t>{51});
    messages.setView(&view);
}

// A push under way keeps a copy of what it has still to send; what a member deletes from it
// while it goes is let go at once, as the board's own deletes are.
TEST(BoardPushTest, WhatAMemberDeletesDuringAPushLeavesNothingInItsCopy)
{
    DrawingStore store;
    store.InsertPage(-1, 1);
    for (uint32_t id = 1; id <= 300; ++id) {
        const BoardObject o = makeShape(KIND_RECTANGLE, id, 0, 0, 9, 9);
        store.AddBoardObject(0, &o, -1);
    }
    RecordingLink link;
    BoardMessages messages(store, link);
    BoardPush push(store, link);
    push.followChangesOf(messages);
    ASSERT_TRUE(push.sendNextBundle());
    ASSERT_NE(push.unsent(), nullptr);
    for (uint32_t id = 1; id <= 300; ++id) {
        std::vector<uint8_t> del;
        le32(del, 1), le32(del, id);
        const std::vector<uint8_t> m = message(OP_DELETE, 0, del, 2 + 4 + 18);
        messages.OnWbrdDataReceived(1, m.data(), m.size());
    }
    EXPECT_EQ(push.unsent()->GetBoardObjectCount(0), 0);
    EXPECT_TRUE(push.unsent()->deletedObjects().empty());
}

TEST(BoardPushTest, TextPageSplitsAfterTheNinthObject)
{
    DrawingStore store;
    store.InsertPage(-1, 1);
    for (uint32_t i = 0; i < 40; ++i) {
        const BoardObject t = makeText(i + 1, "t");
        store.AddBoardObject(0, &t, -1);
    }
    RecordingLink link;
    BoardPush push(store, link);
    while (push.sendNextBundle()) {
    }
    std::vector<std::vector<uint8_t>> bundles;
    for (std::size_t i = 0; i < link.sent.size(); ++i)
        if (link.typeOf(i) == OP_BUNDLE)
            bundles.push_back(link.sent[i]);
    ASSERT_GE(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].size(), 20u + 9 * 366);
    EXPECT_EQ(getI32(bundles[0].data(), 0), 9 * 366);
    EXPECT_EQ(bundles.size(), 5u) << "9 + 9 + 9 + 9 + 4";
}

// A push replaces what a peer holds, whatever number of pages it held: the peer ends with the
// sender's pages, titles and objects exactly and its own drawing is gone (a page the sender left
// untitled comes out untitled). The pages both held are
// emptied in place (their pen settings stay), not deleted and made again.
struct PushOverCase {
    const char* what;
    int senderPages;
    int peerPages;
    bool senderDrew;
};

void PrintTo(const PushOverCase& c, std::ostream* out) { *out << c.what; }

class BoardPushOver : public testing::TestWithParam<PushOverCase> {};

TEST_P(BoardPushOver, ThePeerEndsWithTheSendersBoardExactly)
{
    const PushOverCase& c = GetParam();
    DrawingStore sender, peer;
    for (int p = 0; p < c.senderPages; ++p) {
        sender.InsertPage(p - 1, 1);
        if (c.senderDrew && p != 1)
            sender.SetPageTitle(p, "agenda", 6);
        // Every other page stays empty: an empty page of the sender must come out empty.
        if (!c.senderDrew || p % 2)
            continue;
        const BoardObject shape = makeShape(KIND_RECTANGLE, uint32_t(100 + p), 10, 10, 60, 40);
        const BoardObject stroke = makePen(uint32_t(200 + p), 5, 3);
        const BoardObject text = makeText(uint32_t(300 + p), "sender");
        for (const BoardObject* o : {&shape, &stroke, &text})
            sender.AddBoardObject(p, o, -1);
    }
    sender.setCurrentPage(0);
    for (int p = 0; p < c.peerPages; ++p) {
        peer.InsertPage(p - 1, 1);
        peer.SetToolWidth(p, kvo::drawing::TOOL_PEN, 7);
        peer.SetPageTitle(p, "the peer's own", 14);
        for (uint32_t i = 0; i < 4; ++i) {
            const BoardObject own = makeShape(KIND_ELLIPSE, uint32_t(1000 * (p + 1)) + i, 0, 0, 9, 9);
            peer.AddBoardObject(p, &own, -1);
        }
    }
    RecordingLink wire, none;
    BoardPush push(sender, wire);
    while (push.sendNextBundle()) {
    }
    BoardMessages receiver(peer, none);
    for (const auto& m : wire.sent)
        receiver.OnWbrdDataReceived(1, m.data(), m.size());
    EXPECT_EQ(peer.GetPageCount(), c.senderPages);
    EXPECT_EQ(boardBytes(peer), boardBytes(sender)) << "the peer's board differs from the sender's";
    for (int p = 0; p < std::min(c.senderPages, c.peerPages); ++p)
        EXPECT_EQ(peer.GetToolWidth(p, kvo::drawing::TOOL_PEN), 7) << "page " << p + 1 << " was not kept";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BoardPushOver,
    testing::Values(PushOverCase{"both hold five pages", 5, 5, true},
                    PushOverCase{"the peer holds fewer pages", 5, 2, true},
                    PushOverCase{"the peer holds one page", 4, 1, true},
                    PushOverCase{"the peer holds more pages", 3, 5, true},
                    PushOverCase{"the sender holds one page", 1, 4, true},
                    PushOverCase{"an empty board empties the peer", 5, 5, false}),
    [](const testing::TestParamInfo<PushOverCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

TEST(BoardPushTest, FullBoardArrivesWholeInBundlesTheKernelTakes)
{
    DrawingStore a, b;
    RecordingLink link, none;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p) {
        a.InsertPage(p - 1, 1);
        b.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < MAX_PAGE_OBJECTS; ++i) {
            const uint32_t id = uint32_t(p * 1000) + i;
            // Objects that put a bundle just under its target before a long stroke.
            BoardObject o = i % 11 == 10 ? makePen(id, 256)
                            : i % 3 == 0 ? makeText(id, "abc")
                            : i % 3 == 1 ? makeShape(KIND_ELLIPSE, id, 0, 0, 9, 9)
                                         : makePicture(id, std::to_string(id) + ".bmp");
            a.AddBoardObject(p, &o, -1);
        }
    }
    BoardPush push(a, link);
    while (push.sendNextBundle()) {
    }
    BoardMessages receiver(b, none);
    for (const auto& bundle : link.sent) {
        EXPECT_LE(bundle.size(), size_t(kKernelMessageLimit));
        receiver.OnWbrdDataReceived(3, bundle.data(), bundle.size());
    }
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        ASSERT_EQ(b.GetBoardObjectCount(p), MAX_PAGE_OBJECTS);
    // Bundles carry the leading record bytes only; what they carry must match.
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        for (int i = 0; i < MAX_PAGE_OBJECTS; i += 37) {
            const BoardObject &x = *a.objectAt(p, i), &y = *b.objectAt(p, i);
            const int n = BoardMessages::ObjectMessageLength(x, true) + 18;
            EXPECT_EQ(0, std::memcmp(x.data(), y.data(), size_t(n)));
        }
}

TEST(BoardPushTest, BundleWalkStopsAtAMessagePastTheEnd)
{
    DrawingStore store;
    store.InsertPage(-1, 1);
    RecordingLink link;
    BoardMessages messages(store, link);
    const BoardObject line = makeShape(KIND_LINE, 1, 0, 0, 5, 5);
    std::vector<uint8_t> bundle(20, 0);
    for (int i = 0; i < 2; ++i) {
        auto m = message(OP_ADD_OBJECT, 0, {line.data(), line.data() + 34}, 34);
        bundle.insert(bundle.end(), m.begin(), m.end());
    }
    setU32(bundle.data(), 4, OP_BUNDLE);
    setU32(bundle.data(), 20 + 54 + 12, 5000); // the second claims more than came
    messages.OnWbrdDataReceived(0, bundle.data(), bundle.size());
    EXPECT_EQ(store.GetBoardObjectCount(0), 1);
}

TEST(BoardMessagesEquality, TwoStoresFedTheSameMessagesEndEqual)
{
    DrawingStore sender, a, b;
    RecordingLink wire, none;
    BoardMessages out(sender, wire), inA(a, none), inB(b, none);
    sender.InsertPage(-1, 1);
    for (auto* s : {&a, &b})
        s->InsertPage(-1, 1);
    out.SendBoardOp(OP_APPEND_PAGE, nullptr, 0);
    for (uint32_t i = 1; i <= 30; ++i) {
        BoardObject o = i % 2 ? makePen(i, int(i)) : makeShape(KIND_RECTANGLE, i, int(i), int(i), int(i) + 20, int(i) + 9);
        out.SendObjectMsg(OP_ADD_OBJECT, &o, int(i % 2), -1);
    }
    std::vector<uint8_t> rotate(8);
    const double deg = 30;
    std::memcpy(rotate.data(), &deg, 8);
    le16(rotate, 2), le16(rotate, 0), le32(rotate, 2), le32(rotate, 4);
    out.SendBoardOp(OP_ROTATE, rotate.data(), 0);
    std::vector<uint8_t> move;
    le16(move, -4), le16(move, 9), le16(move, 2), le16(move, 0), le32(move, 1), le32(move, 3);
    out.SendBoardOp(OP_MOVE, move.data(), 1);
    out.SendBoardOp(OP_PAGE_TITLE, "Second", 1);
    for (const auto& m : wire.sent) {
        inA.OnWbrdDataReceived(1, m.data(), m.size());
        inB.OnWbrdDataReceived(2, m.data(), m.size());
    }
    EXPECT_EQ(a.GetPageCount(), 2);
    EXPECT_EQ(a.GetBoardObjectCount(0), 15);
    EXPECT_EQ(boardBytes(a), boardBytes(b));
}

namespace {

// A room in one process: member i's messages reach the others as sent from slot i, in the
// order each sender sent them, once delivered.
struct Member {
    DrawingStore store;
    RecordingLink link;
    BoardMessages messages{store, link};
};

struct Room {
    std::vector<std::unique_ptr<Member>> members;
    explicit Room(int size)
    {
        for (int i = 0; i < size; ++i)
            members.push_back(std::make_unique<Member>());
    }
    Member& operator[](int i) { return *members[std::size_t(i)]; }
    void deliver()
    {
        for (int from = 0; from < int(members.size()); ++from) {
            auto wire = std::move((*this)[from].link.wire);
            (*this)[from].link.wire.clear();
            (*this)[from].link.sent.clear();
            for (const RecordingLink::Put& m : wire)
                for (int to = 0; to < int(members.size()); ++to)
                    if (to != from && m.reaches(to))
                        (*this)[to].messages.OnWbrdDataReceived(from, m.bytes.data(), m.bytes.size());
        }
    }
    // A member draws as the canvas does: on its own board, then sent to every peer.
    void draw(int who, int page, const BoardObject& o)
    {
        (*this)[who].store.AddBoardObject(page, &o, -1);
        (*this)[who].messages.SendObjectMsg(OP_ADD_OBJECT, &o, page, -1);
    }
    // A member moves, recolours or deletes objects of his board, then tells every peer.
    void change(int who, int type, int page, const std::vector<uint8_t>& payload)
    {
        ASSERT_TRUE(kvo::drawing::applyDrawingOp((*this)[who].store, type, page, payload).applied);
        ASSERT_EQ((*this)[who].messages.SendBoardOp(type, payload.data(), page), 1);
    }
};

// Each page's object ids in drawing order: what a failure shows.
std::string objectIds(const DrawingStore& store)
{
    std::string ids;
    for (int p = 0; p < store.GetPageCount(); ++p) {
        ids += "page " + std::to_string(p + 1) + ":";
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i)
            ids += " " + std::to_string(store.objectAt(p, i)->id());
        ids += "\n";
    }
    return ids;
}

// The owner's board is pushed (after Open, to every peer; or to a member who has just
// connected, alone) while the owner and the other members draw on pages whose bundles have not
// gone yet and on pages that have, and move, recolour and delete objects of the board that
// have not reached every member yet: every member ends with the owner's board exactly, each
// object once and in the owner's order.
struct DrawDuringPushCase {
    const char* what;
    int newcomer; // -1: the push goes to every peer after Open
};

void PrintTo(const DrawDuringPushCase& c, std::ostream* out) { *out << c.what; }

class DrawDuringPush : public testing::TestWithParam<DrawDuringPushCase> {};

TEST_P(DrawDuringPush, EveryMemberEndsWithTheOwnersBoardEachObjectOnce)
{
    const DrawDuringPushCase& c = GetParam();
    Room room(4);
    Member& owner = room[0];
    // Two bundles' worth of texts on the first page, a few shapes on each other page.
    for (int p = 0; p < MAX_BOARD_PAGES; ++p) {
        owner.store.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < (p == 0 ? 12u : 3u); ++i) {
            const BoardObject o = p == 0 ? makeText(100 + i, "notes") : makeShape(KIND_RECTANGLE, uint32_t(100 * (p + 1)) + i, 5, 5, 50, 30);
            owner.store.AddBoardObject(p, &o, -1);
        }
    }
    owner.store.setCurrentPage(0);
    for (int m = 1; m < 4; ++m) {
        // Each member's own drawing on as many pages as its number.
        for (int p = 0; p < m; ++p) {
            room[m].store.InsertPage(p - 1, 1);
            const BoardObject own = makeShape(KIND_ELLIPSE, uint32_t(9000 + 10 * m + p), 0, 0, 9, 9);
            room[m].store.AddBoardObject(p, &own, -1);
        }
    }
    if (c.newcomer >= 0) {
        // The members already there hold the owner's board; the newcomer its own.
        BoardPush before(owner.store, owner.link);
        while (before.sendNextBundle()) {
        }
        owner.link.wire = {};
        for (const auto& m : owner.link.sent)
            for (int to = 1; to < 4; ++to)
                if (to != c.newcomer)
                    room[to].messages.OnWbrdDataReceived(0, m.data(), m.size());
        owner.link.sent.clear();
    }
    BoardPush push(owner.store, owner.link, c.newcomer >= 0 ? c.newcomer : kEveryPeer);
    push.followChangesOf(owner.messages);
    ASSERT_TRUE(push.sendNextBundle()) << "the board needs more than one bundle";
    room.deliver();
    if (c.newcomer >= 0) {
        // A member who was there edits a text of the first page's second bundle, still to come.
        BoardObject edited = *room[1].store.objectAt(0, 10);
        edited.setTextAt(off::text, kTextField, "edited");
        room[1].store.ReplaceTextObject(0, &edited);
        room[1].messages.SendObjectMsg(OP_ADD_OBJECT, &edited, 0, -1);
        ASSERT_LT(room[c.newcomer].store.FindBoardObjectIndex(0, edited.id()), 0) << "the text came before the edit";
        room.deliver();
    }
    // Drawn on the pages still to come and on the first, sent already.
    room.draw(0, 4, makeShape(KIND_ELLIPSE, 7001, 1, 1, 20, 20));
    room.deliver();
    room.draw(1, 4, makePen(7002, 6));
    room.deliver();
    ASSERT_TRUE(push.sendNextBundle());
    room.deliver();
    room.draw(2, 3, makeShape(KIND_LINE, 7003, 0, 0, 30, 30));
    room.draw(0, 0, makeShape(KIND_RECTANGLE, 7004, 2, 2, 8, 8));
    room.deliver();
    room.draw(3, 4, makeShape(KIND_FILLED_ELLIPSE, 7005, 3, 3, 9, 9));
    room.deliver();
    // The owner holds the whole board: he moves an object of the last page.
    std::vector<uint8_t> move;
    le16(move, 7), le16(move, -3), le16(move, 1), le16(move, 0), le32(move, 500);
    ASSERT_NO_FATAL_FAILURE(room.change(0, OP_MOVE, 4, move));
    room.deliver();
    if (c.newcomer >= 0) {
        // So do the members who were there: one recolours an object of the last page, another
        // deletes one.
        std::vector<uint8_t> recolour, remove;
        le32(recolour, 1), le32(recolour, 501), le32(recolour, 0x00FF00);
        le32(remove, 1), le32(remove, 502);
        ASSERT_NO_FATAL_FAILURE(room.change(1, OP_RECOLOUR, 4, recolour));
        room.deliver();
        ASSERT_NO_FATAL_FAILURE(room.change(2, OP_DELETE, 4, remove));
        room.deliver();
    }
    bool more = true;
    for (int step = 0; more; ++step) {
        more = push.sendNextBundle();
        room.deliver();
        if (step == 0) {
            room.draw(1, 2, makePen(7006, 3));
            room.deliver();
        }
    }
    room.draw(2, 4, makeShape(KIND_RECTANGLE, 7007, 4, 4, 12, 12));
    room.deliver();

    const std::string owners = objectIds(owner.store);
    for (uint32_t id = 7001; id <= 7007; ++id)
        EXPECT_NE(owners.find(" " + std::to_string(id)), std::string::npos) << "the owner lacks " << id;
    for (int m = 1; m < 4; ++m) {
        EXPECT_EQ(objectIds(room[m].store), owners) << "member " << m;
        EXPECT_EQ(boardBytes(room[m].store), boardBytes(owner.store)) << "member " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Pushes, DrawDuringPush,
                         testing::Values(DrawDuringPushCase{"OpenToEveryPeer", -1}, DrawDuringPushCase{"ToANewcomer", 3}),
                         [](const testing::TestParamInfo<DrawDuringPushCase>& info) { return std::string(info.param.what); });


// A page command while the owner's board comes: a page emptied, inserted before the pages still
// to come or deleted by whoever makes it is so on every member, and the pushed pages' objects
// still reach the page each went to.
struct PageDuringPushCase {
    const char* what;
    int who;
    int type;
    int page;
};

void PrintTo(const PageDuringPushCase& c, std::ostream* out) { *out << c.what; }

class PageDuringPush : public testing::TestWithParam<PageDuringPushCase> {};

TEST_P(PageDuringPush, EveryMemberEndsWithTheOwnersPages)
{
    const PageDuringPushCase& c = GetParam();
    Room room(3);
    Member& owner = room[0];
    // Four pages of two bundles each, so that a page can still be inserted.
    for (int p = 0; p < 4; ++p) {
        owner.store.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < 12; ++i) {
            const BoardObject t = makeText(uint32_t(100 * (p + 1)) + i, "page");
            owner.store.AddBoardObject(p, &t, -1);
        }
    }
    owner.store.setCurrentPage(0);
    for (int m = 1; m < 3; ++m)
        room[m].store.InsertPage(-1, 1);
    BoardPush push(owner.store, owner.link);
    push.followChangesOf(owner.messages);
    ASSERT_TRUE(push.sendNextBundle());
    room.deliver();
    ASSERT_NO_FATAL_FAILURE(room.change(c.who, c.type, c.page, {}));
    room.deliver();
    room.draw(1, 3, makeShape(KIND_RECTANGLE, 7001, 1, 1, 9, 9));
    room.deliver();
    while (push.sendNextBundle())
        room.deliver();
    room.deliver();
    const std::string owners = objectIds(owner.store);
    for (int m = 1; m < 3; ++m) {
        EXPECT_EQ(objectIds(room[m].store), owners) << "member " << m;
        EXPECT_EQ(boardBytes(room[m].store), boardBytes(owner.store)) << "member " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageDuringPush,
    testing::Values(PageDuringPushCase{"AMemberEmptiesAPageStillToCome", 1, OP_CLEAR_PAGE, 3},
                    PageDuringPushCase{"AMemberInsertsAPageBeforeThoseStillToCome", 2, OP_INSERT_PAGE, 1},
                    PageDuringPushCase{"TheOwnerDeletesAPageStillToCome", 0, OP_DELETE_PAGE, 2}),
    [](const testing::TestParamInfo<PageDuringPushCase>& info) { return std::string(info.param.what); });

} // namespace

namespace {

// What the protocol allows a board message to be: its types, its head's fields, and a bundle
// that holds object messages only.
std::string protocolFault(const std::vector<uint8_t>& m)
{
    if (m.size() < std::size_t(kHeadSize))
        return "shorter than a head";
    const int type = getI32(m.data(), 4);
    const bool known = (type >= 0 && type <= 4) || type == 6 || (type >= 8 && type <= 17) || type == 44;
    if (!known)
        return "type " + std::to_string(type);
    if (type != 44)
        return getI32(m.data(), 0) != WBRD_MAGIC            ? "magic"
               : type != 0 && getI32(m.data(), 16) != 0     ? "extra " + std::to_string(getI32(m.data(), 16))
               : std::size_t(getI32(m.data(), 12)) + kHeadSize != m.size() ? "length"
                                                              : "";
    if (std::size_t(getI32(m.data(), 0)) + kHeadSize != m.size() || getI32(m.data(), 8) != 0 || getI32(m.data(), 12) != 0 ||
        getI32(m.data(), 16) != 0)
        return "bundle head";
    for (std::size_t at = kHeadSize; at < m.size();) {
        if (m.size() - at < std::size_t(kHeadSize) || getI32(m.data() + at, 0) != WBRD_MAGIC || getI32(m.data() + at, 4) != 0 ||
            getI32(m.data() + at, 16) != 0)
            return "a bundle holds what is no object message";
        at += std::size_t(kHeadSize + getI32(m.data() + at, 12));
    }
    return "";
}

} // namespace

// The owner's push, its page messages and bundles, and what he does meanwhile: nothing but the
// protocol's messages, with the head's fields as it gives them.
TEST(BoardProtocol, APushAndWhatGoesWithItAreTheProtocolsMessages)
{
    DrawingStore store;
    RecordingLink link;
    BoardMessages messages(store, link);
    for (int p = 0; p < 3; ++p) {
        store.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < 12; ++i) {
            const BoardObject o = makeText(uint32_t(100 * (p + 1)) + i, "agenda");
            store.AddBoardObject(p, &o, -1);
        }
    }
    for (int replaces : {1, 0}) {
        link.wire.clear();
        BoardPush push(store, link, replaces ? kEveryPeer : 4, replaces != 0);
        push.followChangesOf(messages);
        ASSERT_TRUE(push.sendNextBundle());
        const BoardObject drawn = makeShape(KIND_RECTANGLE, 7001, 1, 1, 9, 9);
        store.AddBoardObject(2, &drawn, -1);
        messages.SendObjectMsg(OP_ADD_OBJECT, &drawn, 2, -1);
        messages.SendBoardOp(OP_PAGE_TITLE, "plan", 1);
        while (push.sendNextBundle()) {
        }
        std::set<int> types;
        for (const RecordingLink::Put& m : link.wire) {
            EXPECT_EQ(protocolFault(m.bytes), "") << "type " << getI32(m.bytes.data(), 4) << ", replaces " << replaces;
            types.insert(getI32(m.bytes.data(), 4));
        }
        EXPECT_EQ(types, replaces ? std::set<int>({0, 8, 9, 10, 13, 44}) : std::set<int>({0, 13, 44}));
    }
}

// A peer that speaks only the protocol (its messages built here byte by byte from the protocol's
// layout) draws before, during and after the owner's push reaches this member, and right after
// it connected: what it draws shows at once each time, held for nothing.
TEST(BoardProtocol, APeerThatSpeaksOnlyTheProtocolIsTakenAtOnce)
{
    DrawingStore owners;
    for (int p = 0; p < 2; ++p) {
        owners.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < 12; ++i) {
            const BoardObject o = makeText(uint32_t(100 * (p + 1)) + i, "agenda");
            owners.AddBoardObject(p, &o, -1);
        }
    }
    RecordingLink wire;
    BoardPush push(owners, wire);
    while (push.sendNextBundle()) {
    }
    DrawingStore store;
    store.InsertPage(-1, 1);
    RecordingLink none;
    BoardMessages member(store, none);
    uint32_t next = 9000;
    auto peerDraws = [&](int page) {
        // {99, 0, page, 16 + 18, -1} and the rectangle's first 34 record bytes.
        const BoardObject o = makeShape(KIND_RECTANGLE, ++next, 2, 2, 20, 20);
        std::vector<uint8_t> m;
        for (int32_t field : {99, 0, page, 34, -1})
            le32(m, uint32_t(field));
        m.insert(m.end(), o.data(), o.data() + 34);
        member.OnWbrdDataReceived(7, m.data(), m.size());
        return store.FindBoardObjectIndex(page, next) >= 0;
    };
    EXPECT_TRUE(peerDraws(0)) << "before the push";
    for (std::size_t i = 0; i < wire.wire.size(); ++i) {
        member.OnWbrdDataReceived(0, wire.wire[i].bytes.data(), wire.wire[i].bytes.size());
        // On a page this member holds by then.
        EXPECT_TRUE(peerDraws(std::min(int(i % 2), store.GetPageCount() - 1))) << "after message " << i << " of the push";
    }
    EXPECT_TRUE(peerDraws(1)) << "after the push";
    // Each object once: the owner's 24 and what the peer drew since its pages were emptied.
    int count = 0;
    for (int p = 0; p < store.GetPageCount(); ++p)
        count += store.GetBoardObjectCount(p);
    std::set<uint32_t> ids;
    for (int p = 0; p < store.GetPageCount(); ++p)
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i)
            ids.insert(store.objectAt(p, i)->id());
    EXPECT_EQ(ids.size(), std::size_t(count));
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(store.objectAt(p, i)->id(), uint32_t(100 * (p + 1) + i)) << "the pushed board is not first on page " << p;
}
