/*
 * Decodes drawing operations from a raw payload and applies them to a DrawingStore, reporting what
 * changed through a DrawingOpResult. applyDrawingOp checks a listing operation's payload size
 * against its bound. The operation's function then reads its header through a BoundedReader and
 * validates the listed count with listFits before any object is changed, and after that calls the
 * store once per listed id. Reorder and resize need only a minimum size, and every other op code
 * goes to pageOp, which adds, removes and switches pages. An empty result means the operation was
 * refused.
 */
#include "kvo/drawing/drawing_ops.h"

#include "kvo/bounded_stream.h"
#include "kvo/drawing/drawing_store.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace kvo::drawing {

namespace {

using Redraw = DrawingOpResult::Redraw;

// Exclusive upper bounds of the listing operations' payloads.
constexpr std::size_t kMoveBound = 4104, kDeleteBound = 4100, kRotateBound = 4112, kRecolourBound = 8196;
// The fields a reorder and a resize read, and the least a sender puts behind them.
constexpr std::size_t kReorderLeast = 9, kResizeLeast = 13;

// Reads the next two bytes as a signed value, so 0xFFFF gives -1.
int16_t i16(BoundedReader& r) { return int16_t(r.u16()); }

// A count is usable when it is in range and every entry it lists came with the payload, so the
// whole list is checked before the store is touched.
bool listFits(const BoundedReader& r, int count, std::size_t entry)
{
    // For example, a count of 3 with 4-byte entries needs at least 12 bytes left. A negative
    // count, as a 16-bit 0x8000 yields, is refused outright.
    return r.ok() && count >= 0 && count < kMaxListedObjects && r.remaining() >= std::size_t(count) * entry;
}

DrawingOpResult objectsChanged(bool selectionStale)
{
    // The page named by the operation is redrawn, and selectionStale tells the caller the selected
    // objects may have moved or gone.
    return {.applied = true, .redraw = Redraw::OperationPage, .selectionStale = selectionStale};
}

DrawingOpResult move(DrawingStore& store, int page, BoundedReader& r)
{
    const int dx = i16(r), dy = i16(r), n = i16(r);
    // Two bytes between the count and the id list are skipped unread.
    r.skip(2);
    if (!listFits(r, n, 4))
        return {};
    for (int i = 0; i < n; ++i)
        store.MoveBoardObject(page, r.u32(), dx, dy);
    return objectsChanged(true);
}

DrawingOpResult remove(DrawingStore& store, int page, BoundedReader& r, const DrawingOpRules& rules)
{
    const int n = i16(r);
    r.skip(2);
    if (!listFits(r, n, 4))
        return {};
    for (int i = 0; i < n; ++i)
        store.DeleteBoardObject(page, r.u32(), rules.deleteFreesOlder ? 1 : 0);
    return objectsChanged(true);
}

DrawingOpResult rotate(DrawingStore& store, int page, BoundedReader& r)
{
    const uint32_t low = r.u32(), high = r.u32();
    // The angle arrives as a double split into two 32-bit words, low word first. They are joined
    // and reinterpreted bit for bit.
    const double degrees = std::bit_cast<double>(uint64_t(high) << 32 | low);
    const int n = i16(r);
    r.skip(2);
    // An angle that is not a number would turn every listed object into nonsense coordinates.
    if (!listFits(r, n, 4) || !std::isfinite(degrees))
        return {};
    for (int i = 0; i < n; ++i)
        store.RotateBoardObject(page, r.u32(), degrees);
    return objectsChanged(true);
}

DrawingOpResult recolour(DrawingStore& store, int page, BoundedReader& r, const DrawingOpRules& rules)
{
    const uint32_t count = r.u32();
    // Without wideRecolourCount only the low 16 bits count, sign-extended: a count field of
    // 0x0001FFFF becomes -1 and is refused. The wide form reads 131071, which fails the payload
    // size check.
    const int n = rules.wideRecolourCount ? int32_t(count) : int16_t(count);
    if (!listFits(r, n, 8))
        return {};
    for (int i = 0; i < n; ++i) {
        // Read into its own variable because the order in which call arguments are evaluated is
        // unspecified, and the id precedes the colour.
        const uint32_t id = r.u32();
        store.SetBoardObjectColor(page, id, r.u32());
    }
    return objectsChanged(false);
}

DrawingOpResult reorder(DrawingStore& store, int page, BoundedReader& r)
{
    const uint32_t id = r.u32();
    const int from = i16(r), to = i16(r);
    if (!r.ok())
        return {};
    // The move only happens while the id still sits at the sender's from index. A mismatch is
    // ignored yet still reported as applied.
    if (store.FindBoardObjectIndex(page, id) == from)
        store.ReorderBoardObject(page, from, to);
    return objectsChanged(false);
}

// A resize names no page of its own: it acts on the shape shown.
DrawingOpResult resize(DrawingStore& store, BoundedReader& r)
{
    const uint32_t id = r.u32();
    const int left = i16(r), top = i16(r), right = i16(r), bottom = i16(r);
    if (!r.ok())
        return {};
    // The store's answer is not consulted, so the current page is redrawn whether or not a shape
    // with that id was found.
    store.resizeShape(id, left, top, right, bottom);
    return {.applied = true, .redraw = Redraw::CurrentPage};
}

bool validPage(const DrawingStore& store, int page) { return page >= 0 && page < store.GetPageCount(); }

DrawingOpResult pageOp(DrawingStore& store, int op, int page)
{
    switch (op) {
    case DRAWING_OP_CLEAR_PAGE:
        // Objects are removed but the page stays, and the page's held deleted objects are kept.
        store.ClearPage(page, 1);
        return objectsChanged(true);
    case DRAWING_OP_DELETE_PAGE:
        // Refused when the page is invalid or is the only page. The op still counts as applied,
        // but nothing is redrawn.
        if (!store.DeletePage(page))
            return {.applied = true};
        return {.applied = true, .pageChanged = true, .redraw = Redraw::CurrentPage};
    case DRAWING_OP_APPEND_PAGE:
        if (page < 0)
            return {};
        // Append mode adds the page at the end and makes it current. pageChanged is false when the
        // page limit is reached, and the page number only has to be non-negative.
        return {.applied = true, .pageChanged = store.InsertPage(store.GetPageCount() - 1, 1) != 0};
    case DRAWING_OP_INSERT_PAGE:
        if (!validPage(store, page))
            return {};
        // Setting the current page first means the new page, inserted at that index, becomes the
        // page current_ names.
        store.setCurrentPage(page);
        return {.applied = true, .pageChanged = store.InsertPage(page, 0) != 0};
    case DRAWING_OP_SELECT_PAGE:
        if (!validPage(store, page))
            return {};
        // Reselecting the shown page only redraws it.
        if (page == store.currentPage())
            return {.applied = true, .redraw = Redraw::OperationPage};
        store.setCurrentPage(page);
        return {.applied = true, .pageChanged = true};
    default:
        return {};
    }
}

// The whole payload must lie below the bound; the fields read past the payload's end fail the
// reader instead of reading neighbouring memory.
bool withinBound(std::span<const uint8_t> payload, std::size_t bound) { return !payload.empty() && payload.size() < bound; }

} // namespace

bool isDrawingOp(int op)
{
    switch (op) {
    case DRAWING_OP_MOVE:
    case DRAWING_OP_DELETE:
    case DRAWING_OP_ROTATE:
    case DRAWING_OP_RECOLOUR:
    case DRAWING_OP_REORDER:
    case DRAWING_OP_CLEAR_PAGE:
    case DRAWING_OP_DELETE_PAGE:
    case DRAWING_OP_APPEND_PAGE:
    case DRAWING_OP_INSERT_PAGE:
    case DRAWING_OP_SELECT_PAGE:
    case DRAWING_OP_RESIZE_SHAPE:
        return true;
    default:
        return false;
    }
}

DrawingOpResult applyDrawingOp(DrawingStore& store, int op, int page, std::span<const uint8_t> payload,
                               const DrawingOpRules& rules)
{
    BoundedReader r(payload);
    switch (op) {
    case DRAWING_OP_MOVE:
        return withinBound(payload, kMoveBound) ? move(store, page, r) : DrawingOpResult{};
    case DRAWING_OP_DELETE:
        return withinBound(payload, kDeleteBound) ? remove(store, page, r, rules) : DrawingOpResult{};
    case DRAWING_OP_ROTATE:
        return withinBound(payload, kRotateBound) ? rotate(store, page, r) : DrawingOpResult{};
    case DRAWING_OP_RECOLOUR:
        return withinBound(payload, kRecolourBound) ? recolour(store, page, r, rules) : DrawingOpResult{};
    case DRAWING_OP_REORDER:
        // Only a minimum length is required, because the reader reports an overrun and bytes after
        // the read fields are ignored.
        return payload.size() >= kReorderLeast ? reorder(store, page, r) : DrawingOpResult{};
    case DRAWING_OP_RESIZE_SHAPE:
        return payload.size() >= kResizeLeast ? resize(store, r) : DrawingOpResult{};
    default:
        // Page ops read no payload, and unknown op codes come back as an empty, unapplied result.
        return pageOp(store, op, page);
    }
}

} // namespace kvo::drawing
