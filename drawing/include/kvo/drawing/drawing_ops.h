#pragma once
// The operations a member applies to the drawing store when a peer changed its drawing: moving,
// deleting, rotating, recolouring, reordering and resizing objects, clearing a page, and
// adding, inserting, deleting and selecting pages. The board's messages and the web escort's
// drawing packets number them alike and lay their payloads out alike, so both read them here.
// Owner: the user-interface thread.
#include <cstdint>
#include <span>

namespace kvo::drawing {

class DrawingStore;

enum DrawingOp : int {
    DRAWING_OP_MOVE = 1,         // i16 dx, i16 dy, i16 n, 2 reserved, n x u32 id
    DRAWING_OP_DELETE = 2,       // i16 n (of an i32), 2 bytes, n x u32 id
    DRAWING_OP_ROTATE = 3,       // f64 degrees, i16 n, 2 reserved, n x u32 id
    DRAWING_OP_RECOLOUR = 4,     // i32 n, n x {u32 id, u32 colour}
    DRAWING_OP_REORDER = 6,      // u32 id, i16 from, i16 to
    DRAWING_OP_CLEAR_PAGE = 8,   // none
    DRAWING_OP_DELETE_PAGE = 9,  // none
    DRAWING_OP_APPEND_PAGE = 10, // none
    DRAWING_OP_INSERT_PAGE = 11, // none
    DRAWING_OP_SELECT_PAGE = 12, // none
    DRAWING_OP_RESIZE_SHAPE = 16, // u32 id, i16 left, top, right, bottom
};

// A listed count of 1024 or more drops the whole operation.
inline constexpr int kMaxListedObjects = 1024;

// Where the board and the overlay read alike operations differently.
struct DrawingOpRules {
    // Deleting also frees the page's earlier deleted objects (a store that keeps no undo).
    bool deleteFreesOlder = false;
    // The recolour count is read as its 32 bits; otherwise as its low 16 bits.
    bool wideRecolourCount = true;
};

// What the view showing the store has to do after an operation.
struct DrawingOpResult {
    enum class Redraw { None, OperationPage, CurrentPage };
    bool applied = false;       // false: the operation was dropped and the store left alone
    bool pageChanged = false;   // the pages or the current page changed
    Redraw redraw = Redraw::None; // OperationPage: only when that page is the one shown
    bool selectionStale = false;  // objects moved, turned or went away under a selection
};

bool isDrawingOp(int op);

// Applies one operation to page from the payload that followed its head. A payload whose
// count is out of range or whose fields or listed entries did not all arrive, or whose angle
// is not a number, is dropped. Page operations take no payload.
DrawingOpResult applyDrawingOp(DrawingStore& store, int op, int page, std::span<const uint8_t> payload,
                               const DrawingOpRules& rules = {});

} // namespace kvo::drawing
