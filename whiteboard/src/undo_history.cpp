/*
 * Keeps the board's undo and redo stacks and the object clipboard. Each stack holds steps, and
 * each step holds entries pairing a kind and its values with a copy of the object; a new undo step
 * first empties the undo stack, while redo steps pile up. PerformUndo and PerformRedo pop a step,
 * apply its inverse to the current page, record that inverse on the opposite stack, and send the
 * changes through BoardMessages, batched by kind at the end. Paste adds fresh copies of the
 * clipboard under new ids, each recorded as an add.
 */
#include "undo_history.h"

#include "board_messages.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/picture_folder.h"
#include "drawing_kit.h"

#include <cstring>

namespace kvo::wboard {


// The store, messages and clock are held by reference and must outlive the history.
UndoHistory::UndoHistory(DrawingStore& store, BoardMessages& messages, const Clock& clock)
    : store_(store), messages_(messages), clock_(clock)
{
}

// A null object is ignored. With newStep a step is opened, after emptying the stack when
// emptyOnNew; without it the entry joins the last step, or is dropped when there is none.
void UndoHistory::push(std::vector<UndoStep>& stack, bool emptyOnNew, int kind, const BoardObject* object, int newStep,
                       const UndoValues& values)
{
    if (!object)
        return;
    if (newStep) {
        if (emptyOnNew)
            stack.clear();
        stack.emplace_back();
    } else if (stack.empty()) {
        return;
    }
    UndoEntry entry;
    entry.kind = kind;
    entry.values = values;
    // The entry owns a copy of the object's bytes, so later edits to the live object do not change
    // what is restored.
    entry.object = std::make_unique<BoardObject>(object->data(), object->size(), store_.recordSize());
    // What is brought back is the same object, his or not as it was.
    entry.object->setOwnKey(object->ownKey());
    stack.back().push_back(std::move(entry));
}

void UndoHistory::PushUndoEntry(int kind, const BoardObject* object, int newStep, const UndoValues& values)
{
    push(undo_, true, kind, object, newStep, values);
}

void UndoHistory::PushRedoEntry(int kind, const BoardObject* object, int newStep, const UndoValues& values)
{
    push(redo_, false, kind, object, newStep, values);
}

// Undo records its inverse as redo; redo records its inverse as undo.
void UndoHistory::PerformUndo() { reverse(undo_, false); }
void UndoHistory::PerformRedo() { reverse(redo_, true); }

void UndoHistory::reverse(std::vector<UndoStep>& from, bool toUndo)
{
    if (from.empty())
        return;
    // Taken off its stack before anything is applied, so entries recorded on the other stack never
    // touch it.
    UndoStep step = std::move(from.back());
    from.pop_back();
    const int page = store_.currentPage();
    auto record = [&](int kind, const BoardObject* object, bool newStep, const UndoValues& v) {
        if (toUndo)
            PushUndoEntry(kind, object, newStep, v);
        else
            PushRedoEntry(kind, object, newStep, v);
    };
    IdOperation deletes(4, 4), rotates(12, 4), moves(8, 4), recolours(4, 8);
    double rotateBy = 0;
    int32_t moveX = 0, moveY = 0;
    bool first = true;
    // Applied last to first. The first entry recorded opens a new step on the other stack and the
    // rest join it, except resizes and reorders, which always open their own.
    for (auto it = step.rbegin(); it != step.rend(); ++it) {
        UndoEntry& e = *it;
        const BoardObject& copy = *e.object;
        const uint32_t id = copy.id();
        BoardObject* live = store_.FindBoardObject(page, id);
        // An entry whose object is gone from the page is skipped, unless it is a delete, which
        // puts the object back.
        if (!live && e.kind != UNDO_DELETED)
            continue;
        UndoValues v = e.values;
        switch (e.kind) {
        case UNDO_ADDED:
            record(UNDO_DELETED, &copy, first, v);
            deletes.add(id);
            store_.DeleteBoardObject(page, id, 0);
            break;
        case UNDO_DELETED:
            record(UNDO_ADDED, &copy, first, v);
            // Brought back as his, in the place it had; sent whether or not the page took it.
            if (const BoardObject* placed = messages_.addOwnObject(page, copy, v.position1))
                messages_.SendObjectMsg(OP_ADD_OBJECT, placed, page, v.position1);
            else
                messages_.SendObjectMsg(OP_ADD_OBJECT, &copy, page, v.position1);
            break;
        case UNDO_MOVED:
            // A move by (5,-3) is reversed by (-5,3); the batch carries only the last dx and dy,
            // shared by every moved id.
            v.dx = -e.values.dx;
            v.dy = -e.values.dy;
            record(UNDO_MOVED, live, first, v);
            moveX = v.dx;
            moveY = v.dy;
            moves.add(id);
            store_.MoveBoardObject(page, id, v.dx, v.dy);
            break;
        case UNDO_ROTATED:
            // A rotation of 30 is reversed by 330; as with moves, one angle, the last, goes out
            // with all ids.
            v.angle = 360.0 - e.values.angle;
            record(UNDO_ROTATED, live, first, v);
            rotateBy = v.angle;
            rotates.add(id);
            store_.RotateBoardObject(page, id, v.angle);
            break;
        case UNDO_RESIZED:
            // The current bounds become the recorded values, so the inverse step can restore them.
            v.left = live->i16(off::left);
            v.top = live->i16(off::top);
            v.right = live->i16(off::right);
            v.bottom = live->i16(off::bottom);
            record(UNDO_RESIZED, live, true, v);
            messages_.ResizeShapeObject(id, e.values.left, e.values.top, e.values.right, e.values.bottom, 1);
            break;
        case UNDO_RECOLOURED:
            v.colour = int32_t(DrawingStore::GetBoardObjectColor(live));
            record(UNDO_RECOLOURED, live, first, v);
            store_.SetBoardObjectColor(page, id, uint32_t(e.values.colour));
            recolours.add(id, uint32_t(e.values.colour));
            break;
        case UNDO_REORDERED: {
            // Positions are swapped in the record and in the store call, moving the object from
            // position2 back to position1.
            v.position1 = e.values.position2;
            v.position2 = e.values.position1;
            record(UNDO_REORDERED, live, true, v);
            store_.ReorderBoardObject(page, e.values.position2, e.values.position1);
            // Eight bytes: the id, then the from and to positions as 16-bit values.
            uint8_t op[8];
            setU32(op, 0, id);
            setI16(op, 4, e.values.position2);
            setI16(op, 6, e.values.position1);
            messages_.SendBoardOp(OP_REORDER, op, page);
            break;
        }
        default:
            // An unknown kind leaves first set, so the next entry still opens the step.
            continue;
        }
        first = false;
    }
    // Batch heads as written here: delete and recolour hold a 32-bit count at 0; rotate the angle
    // as a double at 0 and a 16-bit count at 8; move dx, dy and a 16-bit count at 0, 2 and 4.
    if (deletes.count() > 0) {
        setU32(deletes.data(), 0, uint32_t(deletes.count()));
        messages_.SendBoardOp(OP_DELETE, deletes.data(), page);
    }
    if (rotates.count() > 0) {
        std::memcpy(rotates.data(), &rotateBy, sizeof rotateBy);
        setI16(rotates.data(), 8, rotates.count());
        messages_.SendBoardOp(OP_ROTATE, rotates.data(), page);
    }
    if (moves.count() > 0) {
        setI16(moves.data(), 0, moveX);
        setI16(moves.data(), 2, moveY);
        setI16(moves.data(), 4, moves.count());
        messages_.SendBoardOp(OP_MOVE, moves.data(), page);
    }
    if (recolours.count() > 0) {
        setU32(recolours.data(), 0, uint32_t(recolours.count()));
        messages_.SendBoardOp(OP_RECOLOUR, recolours.data(), page);
    }
}

int UndoHistory::CopyBoardObjectToClipboard(int page, uint32_t id, int clearFirst, int cut)
{
    const int count = store_.GetBoardObjectCount(page);
    // Refuses when the page count is invalid or the page is full, for copy as well as cut.
    if (count < 0 || count >= store_.maxObjects())
        return 0;
    if (clearFirst)
        ClearClipboard();
    if (cut) {
        auto object = store_.takeBoardObject(page, id);
        if (!object)
            return 0;
        clipboard_.push_back(std::move(object));
        return 1;
    }
    const int index = store_.FindBoardObjectIndex(page, id);
    if (index < 0)
        return 0;
    auto copy = std::make_unique<BoardObject>(*store_.objectAt(page, index));
    // A copied picture gets its own file under a new name rather than sharing the page's file.
    if (copy->kind() == KIND_PICTURE && store_.pictureFolder())
        copy->setPictureName(store_.pictureFolder()->copyToNewName(copy->pictureName()));
    clipboard_.push_back(std::move(copy));
    return 1;
}

uint32_t UndoHistory::newObjectId()
{
    // Ids are tick counts; pasted objects made within one millisecond still get their own.
    uint32_t id = clock_.now();
    // The signed difference also catches a clock that went back or wrapped: with lastId_ 1000, a
    // reading of 1000 or 999 gives 1001.
    if (id == lastId_ || int32_t(id - lastId_) < 0)
        id = lastId_ + 1;
    lastId_ = id;
    return id;
}

void UndoHistory::PasteBoardObjects(int page)
{
    if (store_.GetBoardObjectCount(page) < 0)
        return;
    // Pasting starts new history, so redo is dropped.
    ClearRedo();
    const int offset = store_.pasteOffset(page);
    for (const auto& source : clipboard_) {
        // Stops at the first object that would overflow the page or that the page refuses; objects
        // already pasted stay.
        if (store_.GetBoardObjectCount(page) >= store_.maxObjects())
            break;
        BoardObject copy(*source);
        copy.setId(newObjectId());
        copy.setOwnKey(0); // a new object, not the one copied
        // Each paste copies the picture file again, so two pastes never share one.
        if (copy.kind() == KIND_PICTURE && store_.pictureFolder())
            copy.setPictureName(store_.pictureFolder()->copyToNewName(copy.pictureName()));
        const BoardObject* added = messages_.addOwnObject(page, copy, -1);
        if (!added)
            break;
        // The offset is applied after the add, through the new id.
        store_.MoveBoardObject(page, copy.id(), offset, offset);
        const BoardObject& placed = *added;
        UndoValues v;
        v.position1 = v.position2 = store_.GetBoardObjectCount(store_.currentPage()) - 1;
        PushUndoEntry(UNDO_ADDED, &placed, 1, v);
        messages_.SendObjectMsg(OP_ADD_OBJECT, &placed, store_.currentPage(), -1);
    }
}

} // namespace kvo::wboard
