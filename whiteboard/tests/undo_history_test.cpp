/*
 * Tests UndoHistory against one DrawingStore page, a link that keeps each message sent, and a
 * manual clock. Each test changes the store, pushes the entry that undoes the change, and then
 * checks the store and the sent messages after PerformUndo and PerformRedo. An entry pushed with 1
 * as its third argument opens a step, and later entries pushed with 0 join it, so one undo can
 * restore several objects. Copy and paste through the history's clipboard, the page's object
 * limit, picture files that follow copies, and BoardBusyLock's timeout and release are also
 * covered.
 */
#include "undo_history.h"

#include "board_test_support.h"
#include "busy_lock.h"
#include "kvo/drawing/picture_folder.h"
#include "drawing_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <unistd.h>

using namespace kvo::wboard;
using namespace kvo::wboard::test;

namespace {

// SetUp makes the page the tests draw on. BoardMessages sends through link, which keeps every
// message in sent for inspection.
struct UndoFixture : ::testing::Test {
    DrawingStore store;
    RecordingLink link;
    BoardMessages messages{store, link};
    ManualClock clock;
    UndoHistory history{store, messages, clock};
    void SetUp() override { store.InsertPage(-1, 1); }
    // Mirrors a new drawing: redo is cleared first, the object is appended, and an added entry is
    // pushed with both positions at the new object's index (count - 1).
    void draw(const BoardObject& o)
    {
        history.ClearRedo();
        store.AddBoardObject(0, &o, -1);
        UndoValues v;
        v.position1 = v.position2 = store.GetBoardObjectCount(0) - 1;
        history.PushUndoEntry(UNDO_ADDED, &o, 1, v);
    }
};

} // namespace

TEST_F(UndoFixture, OnlyTheLastDrawingIsUndone)
{
    draw(makeShape(KIND_LINE, 1, 0, 0, 5, 5));
    draw(makeShape(KIND_LINE, 2, 0, 0, 5, 5));
    // Undo removes object 2 and sends one delete. The second undo finds nothing to undo, because
    // the history keeps only the last step.
    history.PerformUndo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 1);
    EXPECT_EQ(store.objectAt(0, 0)->id(), 1u);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_DELETE);
    history.PerformUndo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 1) << "one undo step only";
    // Redo puts object 2 back and sends an add message, the second entry in sent.
    history.PerformRedo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 2);
    EXPECT_EQ(link.typeOf(1), OP_ADD_OBJECT);
}

TEST_F(UndoFixture, UndoAndRedoOfAThreeObjectDelete)
{
    for (uint32_t id = 1; id <= 3; ++id) {
        const BoardObject o = makeShape(KIND_RECTANGLE, id, 0, 0, 5, 5);
        store.AddBoardObject(0, &o, -1);
    }
    // Each entry records the object's index before its delete. Only id 1 passes 1 and opens the
    // step; ids 2 and 3 join it.
    for (uint32_t id = 1; id <= 3; ++id) {
        UndoValues v;
        v.position1 = v.position2 = store.FindBoardObjectIndex(0, id);
        history.PushUndoEntry(UNDO_DELETED, store.FindBoardObject(0, id), id == 1, v);
        store.DeleteBoardObject(0, id, id == 1);
    }
    // One undo brings all three objects back in their old order.
    history.PerformUndo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 3);
    EXPECT_EQ(store.objectAt(0, 0)->id(), 1u);
    EXPECT_EQ(store.objectAt(0, 2)->id(), 3u);
    link.sent.clear();
    history.PerformRedo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 0);
    ASSERT_EQ(link.sent.size(), 1u) << "one delete message after the redo walk";
    EXPECT_EQ(link.typeOf(0), OP_DELETE);
    // Redo sends a single delete message whose int32 at byte 20 holds the count of 3 objects.
    EXPECT_EQ(getI32(link.sent[0].data(), 20), 3);
}

TEST_F(UndoFixture, InversesOfMoveRotateRecolourResizeReorder)
{
    for (uint32_t id = 1; id <= 3; ++id) {
        const BoardObject o = makeShape(KIND_RECTANGLE, id, 0, 0, 10, 10, 0x111111);
        store.AddBoardObject(0, &o, -1);
    }
    // Takes a snapshot of the page's serialised bytes. Each case must change these bytes, and its
    // undo must restore them exactly.
    const std::vector<uint8_t> original = boardBytes(store);
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"move",
         [&] {
             UndoValues v;
             v.dx = 4, v.dy = -3;
             history.PushUndoEntry(UNDO_MOVED, store.FindBoardObject(0, 1), 1, v);
             store.MoveBoardObject(0, 1, 4, -3);
         }},
        {"recolour",
         [&] {
             UndoValues v;
             v.colour = 0x111111;
             history.PushUndoEntry(UNDO_RECOLOURED, store.FindBoardObject(0, 2), 1, v);
             store.SetBoardObjectColor(0, 2, 0x222222);
         }},
        {"resize",
         [&] {
             // The trailing 10, 10 match the shape's original far corner, before resizeShape sets
             // it to 1, 1 to 30, 30.
             UndoValues v{0, 0, 0, 0, 0, 0, 0, 0, 10, 10};
             history.PushUndoEntry(UNDO_RESIZED, store.FindBoardObject(0, 3), 1, v);
             store.resizeShape(3, 1, 1, 30, 30);
         }},
        {"reorder",
         [&] {
             UndoValues v;
             // The entry records the move from index 2 to index 0, so undo can move the object
             // back.
             v.position1 = 2, v.position2 = 0;
             history.PushUndoEntry(UNDO_REORDERED, store.FindBoardObject(0, 3), 1, v);
             store.ReorderBoardObject(0, 2, 0);
         }},
    };
    // The cases run one after another on the same store. Each ends undone, so the next case starts
    // again from the original bytes.
    for (auto& c : cases) {
        c.act();
        EXPECT_NE(boardBytes(store), original) << c.what;
        history.PerformUndo();
        EXPECT_EQ(boardBytes(store), original) << c.what;
        history.PerformRedo();
        EXPECT_NE(boardBytes(store), original) << c.what;
        history.PerformUndo();
        EXPECT_EQ(boardBytes(store), original) << c.what << " after redo and undo";
    }
}

TEST_F(UndoFixture, UndoOfARotationTurnsTheRestOfTheWay)
{
    const BoardObject o = makeShape(KIND_RECTANGLE, 1, 0, 0, 40, 20);
    store.AddBoardObject(0, &o, -1);
    UndoValues v;
    v.angle = 90;
    history.PushUndoEntry(UNDO_ROTATED, &o, 1, v);
    store.RotateBoardObject(0, 1, 90);
    // Undoing a 90-degree turn turns a further 270 degrees rather than back by 90, and the angle
    // goes out as a double at byte 20.
    history.PerformUndo();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_ROTATE);
    double sent = 0;
    std::memcpy(&sent, link.sent[0].data() + 20, 8);
    EXPECT_EQ(sent, 270.0);
    const BoardObject* back = store.objectAt(0, 0);
    // Each turn truncates toward zero, so the box comes back within a unit.
    EXPECT_NEAR(back->i16(off::x2) - back->i16(off::x1), 40, 2);
    EXPECT_NEAR(back->i16(off::y2) - back->i16(off::y1), 20, 2);
}

TEST_F(UndoFixture, PasteShiftsCopiesAndUndoRemovesOnlyTheLast)
{
    for (uint32_t id = 1; id <= 3; ++id) {
        const BoardObject o = makeShape(KIND_LINE, id, 0, 0, 5, 5);
        store.AddBoardObject(0, &o, -1);
        // The first copy (flag 1) starts the clipboard and the other two add to it, giving three
        // objects.
        history.CopyBoardObjectToClipboard(0, id, id == 1, 0);
    }
    link.sent.clear();
    // Pasting shifts each copy by 10 (x1 goes from 0 to 10) and gives it a fresh id even though
    // the manual clock never moves. One message goes out for each pasted object.
    history.PasteBoardObjects(0);
    ASSERT_EQ(store.GetBoardObjectCount(0), 6);
    EXPECT_EQ(store.objectAt(0, 3)->i16(off::x1), 10);
    EXPECT_NE(store.objectAt(0, 3)->id(), store.objectAt(0, 4)->id()) << "pasted in one millisecond, still distinct";
    EXPECT_EQ(link.sent.size(), 3u);
    // Undo takes back only the last pasted object, leaving 5.
    history.PerformUndo();
    EXPECT_EQ(store.GetBoardObjectCount(0), 5);
}

TEST_F(UndoFixture, PasteStopsAtAFullPageAndCopyFromAFullPageIsRefused)
{
    // 511 objects leave room for just one more. Of the two copied objects only one is pasted,
    // stopping the page at 512; copying from the full page then returns 0 and the clipboard keeps
    // its two.
    for (uint32_t id = 1; id <= 511; ++id) {
        const BoardObject o = makeShape(KIND_LINE, id, 0, 0, 5, 5);
        store.AddBoardObject(0, &o, -1);
    }
    history.CopyBoardObjectToClipboard(0, 1, 1, 0);
    history.CopyBoardObjectToClipboard(0, 2, 0, 0);
    history.PasteBoardObjects(0);
    EXPECT_EQ(store.GetBoardObjectCount(0), 512);
    EXPECT_EQ(history.CopyBoardObjectToClipboard(0, 3, 1, 0), 0);
    EXPECT_EQ(history.clipboard().size(), 2u);
}

TEST_F(UndoFixture, CopiedPicturesGetFilesOfTheirOwn)
{
    // The folder is named by process id so concurrent runs never share picture files.
    const std::string base = ::testing::TempDir() + "undo_pictures_" + std::to_string(::getpid());
    PictureFolder folder(base, clock);
    store.setPictureFolder(&folder);
    const std::string name = folder.makeName();
    std::ofstream(folder.folder() + name) << "pixels";
    const BoardObject pic = makePicture(5, name);
    store.AddBoardObject(0, &pic, -1);
    history.CopyBoardObjectToClipboard(0, 5, 1, 0);
    history.PasteBoardObjects(0);
    history.PasteBoardObjects(0);
    std::set<std::string> names;
    for (int i = 0; i < store.GetBoardObjectCount(0); ++i)
        names.insert(store.objectAt(0, i)->pictureName());
    names.insert(history.clipboard()[0]->pictureName());
    // The original, the clipboard copy and the two pastes each have a file of their own.
    EXPECT_EQ(names.size(), 4u) << "original, clipboard copy and two pastes";
    for (const auto& n : names)
        EXPECT_TRUE(std::filesystem::exists(folder.folder() + n)) << n;
    // Clearing the page deletes the files of its objects, as the original's file going away shows.
    store.ClearPage(0, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + name));
    std::filesystem::remove_all(base);
}

TEST(BoardBusyLockTest, HeldLockTimesOutAndAThrowReleasesIt)
{
    ManualClock clock;
    int waits = 0;
    // Each wait advances the manual clock by 100 and is counted, so the timeout comes after a
    // known number of waits.
    BoardBusyLock lock(clock, [&] {
        clock.t += 100;
        ++waits;
    });
    {
        BoardBusyGuard outer(lock);
        ASSERT_TRUE(outer);
        // The nested guard cannot take the held lock. It gives up after ten waits (1000 on the
        // clock) and converts to false.
        BoardBusyGuard inner(lock);
        EXPECT_FALSE(inner) << "a nested command is not carried out";
        EXPECT_EQ(waits, 10);
    }
    // The outer guard's destructor released the lock at the end of the block.
    EXPECT_FALSE(lock.busy());
    try {
        // The throw unwinds through the guard's destructor, which must release the lock for the
        // check below.
        BoardBusyGuard guard(lock);
        throw std::runtime_error("archive damaged");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.busy()) << "an error thrown under the lock releases it";
}
