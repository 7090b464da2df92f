/*
 * Applies one received drawing packet to a follower's overlay and store. Mode changes and the page
 * question are answered through the overlay port even when no overlay exists. Every other command
 * needs an overlay and a declared payload that fits what arrived. Commands the board also knows go
 * to the shared drawing operations, and showOperation turns their result into repaints.
 * DRAW_OBJECT is read as one object record, which is either added to the page or replaces a text
 * with the same id.
 */
#include "draw_apply.h"

#include "kvo/drawing/board_object.h"
#include "kvo/drawing/drawing_ops.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/object_record.h"
#include "escort_packets.h"
#include "wescort_module.h"

#include <cstddef>
#include <span>

namespace kvo::wescort {

using kvo::drawing::BoardObject;

namespace {

// The drawing packets number the drawing operations as the board does.
constexpr bool sameOp(DrawCommand command, kvo::drawing::DrawingOp op) { return int(command) == int(op); }
// Because of this check, applyDrawPacket can hand the packet's command number straight to
// applyDrawingOp with no translation table; a renumbered enum on either side stops the build.
static_assert(sameOp(DRAW_MOVE, kvo::drawing::DRAWING_OP_MOVE) && sameOp(DRAW_DELETE, kvo::drawing::DRAWING_OP_DELETE) &&
              sameOp(DRAW_ROTATE, kvo::drawing::DRAWING_OP_ROTATE) &&
              sameOp(DRAW_RECOLOUR, kvo::drawing::DRAWING_OP_RECOLOUR) &&
              sameOp(DRAW_REORDER, kvo::drawing::DRAWING_OP_REORDER) &&
              sameOp(DRAW_CLEAR_PAGE, kvo::drawing::DRAWING_OP_CLEAR_PAGE) &&
              sameOp(DRAW_DELETE_PAGE, kvo::drawing::DRAWING_OP_DELETE_PAGE) &&
              sameOp(DRAW_ADD_PAGE, kvo::drawing::DRAWING_OP_APPEND_PAGE) &&
              sameOp(DRAW_INSERT_PAGE, kvo::drawing::DRAWING_OP_INSERT_PAGE) &&
              sameOp(DRAW_SELECT_PAGE, kvo::drawing::DRAWING_OP_SELECT_PAGE) &&
              sameOp(DRAW_RESIZE_SHAPE, kvo::drawing::DRAWING_OP_RESIZE_SHAPE));

// The overlay keeps no undo, so a delete frees what earlier deletes kept; its senders write the
// recolour count in 16 bits.
constexpr kvo::drawing::DrawingOpRules kOverlayRules{.deleteFreesOlder = true, .wideRecolourCount = false};

// The overlay's records are longer and it keeps no pictures.
constexpr kvo::drawing::ObjectRecordRules kOverlayRecords{.recordSize = kEscortObjectSize,
                                                          .mostLength = kEscortObjectSize - 1,
                                                          .lastKind = kvo::drawing::KIND_FILLED_ELLIPSE};

// A redrawn page clears the overlay's selection, as the objects under it may have moved or gone.
bool showOperation(WescortModule& m, OverlayPort& overlay, const kvo::drawing::DrawingOpResult& result, int page)
{
    using Redraw = kvo::drawing::DrawingOpResult::Redraw;
    // An operation the store refused leaves the overlay untouched and the packet counts as not
    // applied.
    if (!result.applied)
        return false;
    if (result.pageChanged)
        overlay.pageChanged();
    // A change to a page that is not shown is kept in the store only; it appears when that page is
    // next shown.
    if (result.redraw == Redraw::OperationPage && page == m.store.currentPage()) {
        if (result.selectionStale)
            overlay.clearSelection();
        overlay.repaint();
    } else if (result.redraw == Redraw::CurrentPage) {
        overlay.repaint();
    }
    return true;
}

} // namespace

bool applyDrawPacket(WescortModule& m, OverlayPort& overlay, const uint8_t* data, unsigned length)
{
    DrawHead head;
    if (!readDrawHead(data, length, head))
        return false;
    const int command = head.command;
    // Commands outside this range are dropped before anything is touched.
    if (command < DRAW_OBJECT || command > DRAW_LEAVE_MODE)
        return false;
    if (command == DRAW_ENTER_MODE) {
        overlay.enterDrawModeLocal();
        overlay.updateControls();
        return true;
    }
    if (command == DRAW_LEAVE_MODE) {
        overlay.leaveDrawModeLocal();
        overlay.updateControls();
        return true;
    }
    if (command == DRAW_ASK_PAGE) {
        overlay.sendCurrentPage();
        return true;
    }
    // Everything past this point changes the store or the overlay, so without an overlay the
    // packet is dropped.
    if (!overlay.hasOverlay())
        return false;
    // For example, a packet of kDrawHead + 10 bytes accepts L from 1 to 10; an L of 11, or of 0,
    // drops the packet.
    const int L = head.length;
    // What is declared must have arrived; the drawing operations hold their payloads to tighter
    // bounds of their own.
    if (L < 1 || L >= kEscortObjectSize || unsigned(kDrawHead) + unsigned(L) > length)
        return false;
    const uint8_t* p = data + kDrawHead;
    const int page = head.page;
    auto& store = m.store;

    if (kvo::drawing::isDrawingOp(command)) {
        const auto result = kvo::drawing::applyDrawingOp(store, command, page, std::span(p, std::size_t(L)), kOverlayRules);
        return showOperation(m, overlay, result, page);
    }
    // These in-range commands are accepted and report true without changing anything.
    if (command != DRAW_OBJECT)
        return true; // 5, 7, 13, 14, 15 mean nothing here
    // A page already holding kEscortPageObjects objects takes no more; the packet is dropped
    // before the layout is touched.
    if (store.GetBoardObjectCount(page) > kEscortPageObjects - 1)
        return false;
    // The sender's scroll position is kept even when the record read next turns out bad.
    overlay.keepDrawLayout(head.scrollX, head.scrollY);
    const kvo::drawing::ObjectRecord read = kvo::drawing::readObjectRecord(std::span(p, std::size_t(L)), kOverlayRecords);
    if (!read.object)
        return false;
    const BoardObject& object = *read.object;
    // A text whose id is already on the page is a re-sent edit (the overlay's CommitText sends
    // edits with the old id), so it replaces the old record. Any other object is added at the
    // position head.extra gives.
    if (object.kind() == kvo::drawing::KIND_TEXT && store.FindBoardObject(page, object.id()))
        store.ReplaceTextObject(page, &object);
    else
        store.AddBoardObject(page, &object, head.extra);
    // The object is drawn at once only on the shown page; the repaint that follows runs for every
    // page.
    if (page == store.currentPage())
        overlay.drawObject(object);
    overlay.repaint();
    return true;
}

} // namespace kvo::wescort
