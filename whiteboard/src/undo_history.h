#pragma once
// The board's one undoable step, its redo, and the object clipboard of Cut, Copy and Paste.
// Owner: the user-interface thread.
#include "kvo/drawing/board_object.h"
#include "drawing_kit.h"
#include "kvo/clock.h"

#include <memory>
#include <vector>

namespace kvo::wboard {

class BoardMessages;

enum UndoKind : int32_t {
    UNDO_ADDED = 0,
    UNDO_DELETED = 1,
    UNDO_MOVED = 2,
    UNDO_ROTATED = 3,
    UNDO_RESIZED = 4,
    UNDO_RECOLOURED = 5,
    UNDO_REORDERED = 6,
};

// The values an entry keeps beside its object copy, by kind.
struct UndoValues {
    double angle = 0;
    int32_t dx = 0, dy = 0;
    int32_t colour = 0;
    int32_t position1 = 0, position2 = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct UndoEntry {
    int32_t kind = 0;
    UndoValues values;
    std::unique_ptr<BoardObject> object;
};

using UndoStep = std::vector<UndoEntry>;

class UndoHistory {
public:
    UndoHistory(DrawingStore& store, BoardMessages& messages, const Clock& clock = systemClock());

    void PushUndoEntry(int kind, const BoardObject* object, int newStep, const UndoValues& values = {});
    void PushRedoEntry(int kind, const BoardObject* object, int newStep, const UndoValues& values = {});
    void ClearUndo() { undo_.clear(); }
    void ClearRedo() { redo_.clear(); }
    void PerformUndo();
    void PerformRedo();
    const std::vector<UndoStep>& undoSteps() const { return undo_; }
    const std::vector<UndoStep>& redoSteps() const { return redo_; }

    int CopyBoardObjectToClipboard(int page, uint32_t id, int clearFirst, int cut);
    void PasteBoardObjects(int page);
    int HasClipboardObjects() const { return clipboard_.empty() ? 0 : 1; }
    void ClearClipboard() { clipboard_.clear(); }
    const std::vector<std::unique_ptr<BoardObject>>& clipboard() const { return clipboard_; }
    // A tick count, bumped past the last id given so that two objects never share one.
    uint32_t newObjectId();

private:
    void push(std::vector<UndoStep>& stacks, bool emptyOnNew, int kind, const BoardObject* object, int newStep,
              const UndoValues& values);
    // Reverses the last step of from, recording the inverse with record.
    void reverse(std::vector<UndoStep>& from, bool toUndo);

    DrawingStore& store_;
    BoardMessages& messages_;
    const Clock& clock_;
    std::vector<UndoStep> undo_;
    std::vector<UndoStep> redo_;
    std::vector<std::unique_ptr<BoardObject>> clipboard_;
    uint32_t lastId_ = 0;
};

} // namespace kvo::wboard
