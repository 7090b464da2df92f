#include "draw_apply.h"

#include "kvo/drawing/board_object.h"
#include "escort_packets.h"
#include "wescort_module.h"

#include <cstring>

namespace kvo::wescort {

using kvo::drawing::BoardObject;
using kvo::drawing::getI16;
using kvo::drawing::getI32;
using kvo::drawing::getU32;

namespace {

constexpr int kMaxIdCount = 1023;

// Upper bounds (exclusive) of a command's declared length.
int lengthBound(int command)
{
    switch (command) {
    case DRAW_OBJECT:
        return kEscortObjectSize;
    case DRAW_MOVE:
        return 4104;
    case DRAW_DELETE:
        return 4100;
    case DRAW_ROTATE:
        return 4112;
    case DRAW_RECOLOUR:
        return 8196;
    default:
        return kEscortObjectSize;
    }
}

// A count of entries of entrySize bytes from offset at fits the payload of L bytes.
bool countFits(int count, int at, int entrySize, int L)
{
    return count >= 0 && count <= kMaxIdCount && at + count * entrySize <= L;
}

void redrawn(WescortModule& m, OverlayPort& overlay, int page)
{
    if (page == m.store.currentPage()) {
        overlay.clearSelection();
        overlay.repaint();
    }
}

} // namespace

bool applyDrawPacket(WescortModule& m, OverlayPort& overlay, const uint8_t* data, unsigned length)
{
    DrawHead head;
    if (!readDrawHead(data, length, head))
        return false;
    const int command = head.command;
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
    if (!overlay.hasOverlay())
        return false;
    const int L = head.length;
    // What is declared must have arrived.
    if (L < 1 || L >= lengthBound(command) || unsigned(kDrawHead) + unsigned(L) > length)
        return false;
    const uint8_t* p = data + kDrawHead;
    const int page = head.page;
    auto& store = m.store;

    switch (command) {
    case DRAW_OBJECT: {
        if (store.GetBoardObjectCount(page) > kEscortPageObjects - 1)
            return false;
        overlay.keepDrawLayout(head.scrollX, head.scrollY);
        BoardObject object(p, L, kEscortObjectSize);
        const int kind = object.kind();
        if (kind == kvo::drawing::KIND_TEXT && store.FindBoardObject(page, object.id()))
            store.ReplaceTextObject(page, &object);
        else if (kind >= kvo::drawing::KIND_PEN && kind <= kvo::drawing::KIND_FILLED_ELLIPSE)
            store.AddBoardObject(page, &object, head.extra);
        else
            return false;
        if (page == store.currentPage())
            overlay.drawObject(object);
        overlay.repaint();
        return true;
    }
    case DRAW_MOVE: {
        if (L < 8)
            return false;
        const int n = getI16(p, 4);
        if (!countFits(n, 8, 4, L))
            return false;
        for (int i = 0; i < n; ++i)
            store.MoveBoardObject(page, getU32(p, 8 + 4 * i), getI16(p, 0), getI16(p, 2));
        redrawn(m, overlay, page);
        return true;
    }
    case DRAW_DELETE: {
        if (L < 4)
            return false;
        const int n = getI16(p, 0);
        if (!countFits(n, 4, 4, L))
            return false;
        for (int i = 0; i < n; ++i)
            store.DeleteBoardObject(page, getU32(p, 4 + 4 * i), 1);
        redrawn(m, overlay, page);
        return true;
    }
    case DRAW_ROTATE: {
        if (L < 12)
            return false;
        const int n = getI16(p, 8);
        if (!countFits(n, 12, 4, L))
            return false;
        double angle;
        std::memcpy(&angle, p, sizeof angle);
        for (int i = 0; i < n; ++i)
            store.RotateBoardObject(page, getU32(p, 12 + 4 * i), angle);
        redrawn(m, overlay, page);
        return true;
    }
    case DRAW_RECOLOUR: {
        if (L < 4)
            return false;
        const int n = getI16(p, 0);
        if (!countFits(n, 4, 8, L))
            return false;
        for (int i = 0; i < n; ++i)
            store.SetBoardObjectColor(page, getU32(p, 4 + 8 * i), getU32(p, 8 + 8 * i));
        if (page == store.currentPage())
            overlay.repaint();
        return true;
    }
    case DRAW_REORDER: {
        if (L <= 8)
            return false;
        const int from = getI16(p, 4), to = getI16(p, 6);
        if (store.FindBoardObjectIndex(page, getU32(p, 0)) == from)
            store.ReorderBoardObject(page, from, to);
        if (page == store.currentPage())
            overlay.repaint();
        return true;
    }
    case DRAW_CLEAR_PAGE:
        store.ClearPage(page, 1);
        redrawn(m, overlay, page);
        return true;
    case DRAW_DELETE_PAGE:
        if (store.DeletePage(page)) {
            overlay.pageChanged();
            overlay.repaint();
        }
        return true;
    case DRAW_ADD_PAGE:
    case DRAW_INSERT_PAGE: {
        if (page < 0)
            return false;
        const bool append = command == DRAW_ADD_PAGE;
        if (!append)
            store.setCurrentPage(page);
        if (store.InsertPage(append ? store.GetPageCount() - 1 : page, append ? 1 : 0))
            overlay.pageChanged();
        return true;
    }
    case DRAW_SELECT_PAGE:
        if (page == store.currentPage()) {
            overlay.repaint();
        } else if (page >= 0 && page < store.GetPageCount()) {
            store.setCurrentPage(page);
            overlay.pageChanged();
        }
        return true;
    case DRAW_RESIZE_SHAPE: {
        if (L <= 12)
            return false;
        store.resizeShape(getU32(p, 0), getI16(p, 4), getI16(p, 6), getI16(p, 8), getI16(p, 10));
        overlay.repaint();
        return true;
    }
    default: // 5, 7, 13, 14, 15 mean nothing here
        return true;
    }
}

} // namespace kvo::wescort
