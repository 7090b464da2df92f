/*
 * Shows one page of the shared board in a scrolling, zoomable view and turns mouse gestures into
 * board objects and edits. The page is drawn from the module's store into a cached image. On each
 * paint, the marquee, shape previews and selection frames are drawn over that cache, and most
 * changes only mark the cache stale. A left press takes the module's busy lock and starts either a
 * selection gesture or a pending object; moves update it, and the release finishes it, stores and
 * sends the result with an undo entry, then drops the lock. Selection edits follow one pattern:
 * clear redo, push undo entries, change the store, send one operation message. Text goes through a
 * lazily created editor placed over the viewport and committed on release or tool change.
 */
#include "board_canvas.h"

#include "board_module.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/text_codec.h"
#include "kvo/wboard/board_window_messages.h"
#include "kvo/drawing/text_object.h"
#include "drawing_kit.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <cstring>

namespace kvo::wboard {

namespace {

// Board objects keep their bounds as four signed 16-bit edges. The QRect is built from corners, so
// right and bottom stay inclusive.
QRect boxOf(const BoardObject& o)
{
    return QRect(QPoint(o.i16(off::left), o.i16(off::top)), QPoint(o.i16(off::right), o.i16(off::bottom)));
}

// Inclusive on all four edges, matching how the boxes are built from corners.
bool contains(const QRect& r, QPoint p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// Normalises two drag points into one rect. For example, (10,40) and (30,5) give left 10, top 5,
// right 30, bottom 40.
QRect spanned(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

CScrlViewClbrBoard::CScrlViewClbrBoard(BoardModule& module, QWidget* parent)
    : QAbstractScrollArea(parent), module_(module), pictures_(&module.pictures)
{
    setObjectName(QStringLiteral("boardCanvas"));
    setFrameShape(QFrame::Box);
    // Mouse tracking lets moves with no button held update the resize-handle cursor.
    viewport()->setMouseTracking(true);
    // Every paint fills the whole viewport from the cache, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    SetBoardSize(int(1900 * zoom_), int(2570 * zoom_));
    loadToolCursor();
}

CScrlViewClbrBoard::~CScrlViewClbrBoard()
{
    // A canvas destroyed mid-gesture must not leave the module's busy lock held.
    if (lockHeld_)
        module_.busy.ReleaseBoardBusyLock();
}

// page() is read from the store on every call, so each operation acts on whatever page is current
// at that moment.
int CScrlViewClbrBoard::page() const { return module_.store.currentPage(); }
int CScrlViewClbrBoard::objectCount() const { return module_.store.GetBoardObjectCount(page()); }

void CScrlViewClbrBoard::SetBoardSize(int width, int height)
{
    // The board size is kept unzoomed; updateScrollRanges multiplies it by the zoom.
    boardWidth_ = width;
    boardHeight_ = height;
    updateScrollRanges();
    invalidate();
}

void CScrlViewClbrBoard::updateScrollRanges()
{
    const QSize total(int(boardWidth_ * zoom_), int(boardHeight_ * zoom_));
    const QSize view = viewport()->size();
    // Ranges stop at zero when the zoomed board is smaller than the view. A single step is a tenth
    // of the view, at least 1.
    horizontalScrollBar()->setRange(0, std::max(0, total.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, total.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(std::max(1, view.width() / 10));
    verticalScrollBar()->setSingleStep(std::max(1, view.height() / 10));
}

void CScrlViewClbrBoard::setGridOn(bool on)
{
    gridOn_ = on;
    invalidate();
}

void CScrlViewClbrBoard::setZoomIndex(int index)
{
    // Only indices 0 to 2 are accepted, one per zoom step. Any other index leaves zoom unchanged.
    if (index < 0 || index > 2)
        return;
    zoomIndex_ = index;
    zoom_ = kZoomSteps[std::size_t(index)];
    updateScrollRanges();
    invalidate();
}

void CScrlViewClbrBoard::invalidate()
{
    // Marks the cached page stale so the next paint redraws it from the store.
    cacheValid_ = false;
    viewport()->update();
}

QPoint CScrlViewClbrBoard::toBoard(QPoint client) const
{
    // Divides by zoom before adding the scroll value, so the scroll value is treated as board
    // units. For example, zoom 2, scroll 100 and client x 50 give board x 125; toClient and
    // boardToClient apply the inverse.
    return QPoint(int(client.x() / zoom_) + horizontalScrollBar()->value(),
                  int(client.y() / zoom_) + verticalScrollBar()->value());
}

QPoint CScrlViewClbrBoard::toClient(QPoint board) const
{
    return QPoint(int((board.x() - horizontalScrollBar()->value()) * zoom_),
                  int((board.y() - verticalScrollBar()->value()) * zoom_));
}

QTransform CScrlViewClbrBoard::boardToClient() const
{
    QTransform t;
    t.scale(zoom_, zoom_);
    // In Qt's order the translation applies before the scale, so a board point maps to (x -
    // scroll) * zoom, the same as toClient.
    t.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return t;
}

void CScrlViewClbrBoard::loadToolCursor()
{
    // Indexed by tool number. The entries are the select, delete, pen, highlighter and shape
    // cursor numbers registered by the pictures file.
    static constexpr int kCursors[10] = {1019, 1020, 1023, 1022, 1021, 1021, 1021, 1021, 1021, 1021};
    const int tool = module_.currentTool;
    // With the select tool over a resize handle, the diagonal-size cursor 1027 wins. If it fails
    // to load, the current cursor is left unchanged.
    if (overHandle_ && tool == TOOL_SELECT) {
        if (auto c = kvo::skin::loadCursorResource(1027))
            viewport()->setCursor(*c);
        return;
    }
    // A tool outside 0..9 takes the first entry. If no resource loads, Qt's arrow or cross is used
    // instead.
    if (auto c = kvo::skin::loadCursorResource(kCursors[tool >= 0 && tool < 10 ? tool : 0]))
        viewport()->setCursor(*c);
    else
        viewport()->setCursor(tool == TOOL_SELECT ? Qt::ArrowCursor : Qt::CrossCursor);
}

void CScrlViewClbrBoard::OnToolChanged(int)
{
    // A tool change commits any open text first, so text typed with the text tool is kept.
    CommitTextEdit();
    loadToolCursor();
}

// ---- painting ----

void CScrlViewClbrBoard::paintPage(QPainter& p, QSize size)
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setTransform(boardToClient());
    if (gridOn_) {
        // A cosmetic (width 0) pen keeps the dotted grid one pixel wide at any zoom.
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        const int top = verticalScrollBar()->value();
        const int bottom = top + int(size.height() / zoom_) + 1;
        const int left = horizontalScrollBar()->value();
        const int right = left + int(size.width() / zoom_) + 1;
        // Only horizontal lines are drawn, from the first multiple of kGridStep above top. With a
        // step of 20, top 35 starts at 40 and top 40 at 60.
        for (int y = (top / kGridStep + 1) * kGridStep; y <= bottom; y += kGridStep)
            p.drawLine(left, y, right, y);
    }
    const int n = objectCount();
    // Objects are drawn in store order, so later indices paint over earlier ones. Null slots are
    // skipped.
    for (int i = 0; i < n; ++i)
        if (BoardObject* o = module_.store.objectAt(page(), i))
            drawBoardObject(p, *o, pictures_);
    p.resetTransform();
}

QImage CScrlViewClbrBoard::renderPage()
{
    // Renders the current page at viewport size without touching the cache.
    QImage image(viewport()->size(), QImage::Format_RGB32);
    QPainter p(&image);
    paintPage(p, image.size());
    return image;
}

void CScrlViewClbrBoard::drawOverlays(QPainter& p)
{
    p.setTransform(boardToClient());
    QPen focus(Qt::black, 0, Qt::DotLine);
    p.setBrush(Qt::NoBrush);
    if (bandShown_) {
        p.setPen(focus);
        p.drawRect(band_);
    }
    if (pending_ && buttonDown_) {
        const BoardObject& o = *pending_;
        const int kind = o.kind();
        // A line whose end is still -1, as set on press, has no end point yet and is not
        // previewed.
        if (kind == KIND_LINE && o.i16(off::x2) >= 0 && o.i16(off::y2) >= 0) {
            p.setPen(objectPen(o));
            p.drawLine(o.i16(off::x1), o.i16(off::y1), o.i16(off::x2), o.i16(off::y2));
        } else if (kind == KIND_RECTANGLE || kind == KIND_FILLED_RECTANGLE) {
            p.setPen(focus);
            p.drawRect(cornerRect(o));
        } else if (kind == KIND_ELLIPSE || kind == KIND_FILLED_ELLIPSE) {
            p.setPen(QPen(Qt::black, 0));
            p.drawEllipse(cornerRect(o));
        }
    }
    // Selection frames; a thin line or a point gets a frame as wide as its pen.
    p.setPen(focus);
    for (const SelectionEntry& e : selection_) {
        QRect box = e.box;
        const BoardObject* o = module_.store.FindBoardObject(page(), e.id);
        if (o && o->kind() != KIND_TEXT) {
            const int pen = int(o->u32(off::width) & 0xFF);
            if (box.right() - box.left() < 2)
                box.setRight(box.right() + pen);
            if (box.bottom() - box.top() < 2)
                box.setBottom(box.bottom() + pen);
        }
        p.drawRect(box);
    }
    p.resetTransform();
}

void CScrlViewClbrBoard::paintEvent(QPaintEvent*)
{
    // A paint while a command holds the board (a modal loop inside it) shows what was drawn
    // before; the next release draws the page again.
    const bool busy = module_.busy.busy() && !lockHeld_;
    if (busy)
        module_.paintMissed = true;
    // The cache is rebuilt when stale and the board is free. It is also rebuilt whenever the
    // viewport size changed, even while busy, since the old image would no longer fit.
    if ((!cacheValid_ && !busy) || cache_.size() != viewport()->size()) {
        cache_ = QImage(viewport()->size(), QImage::Format_RGB32);
        QPainter cp(&cache_);
        paintPage(cp, cache_.size());
        cacheValid_ = true;
    }
    QPainter p(viewport());
    p.drawImage(0, 0, cache_);
    // Overlays are drawn on every paint over the cache, so marquee and frame changes need only
    // update(), not invalidate().
    drawOverlays(p);
}

void CScrlViewClbrBoard::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
    invalidate();
}

void CScrlViewClbrBoard::scrollContentsBy(int, int)
{
    // The cache is in client coordinates, so any scroll makes it stale.
    invalidate();
}

// ---- gestures ----

bool CScrlViewClbrBoard::inSelectedBox(QPoint p) const
{
    for (const SelectionEntry& e : selection_)
        if (contains(e.box, p))
            return true;
    return false;
}

bool CScrlViewClbrBoard::onResizeHandle(QPoint p) const
{
    if (selection_.size() != 1)
        return false;
    const BoardObject* o = module_.store.FindBoardObject(page(), selection_[0].id);
    // Only kinds numbered from rectangle through filled ellipse can be resized, and only when
    // exactly one object is selected.
    if (!o || o->kind() < KIND_RECTANGLE || o->kind() > KIND_FILLED_ELLIPSE)
        return false;
    const QRect& b = selection_[0].box;
    // The handle is the inclusive bottom-right corner square. For a box ending at (100, 80),
    // points with x 90..100 and y 70..80 hit.
    return contains(QRect(QPoint(b.right() - 10, b.bottom() - 10), b.bottomRight()), p);
}

void CScrlViewClbrBoard::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftPress(at);
        return;
    }
    if (event->button() == Qt::RightButton)
        anchor_ = toBoard(at);
}

void CScrlViewClbrBoard::leftPress(QPoint client)
{
    // A pending picture placement takes the left press before the administrator and lock checks.
    if (module_.imagePending) {
        placeImage(toBoard(client));
        return;
    }
    if (module_.selfAdministrator())
        return;
    // If the board is busy the press is ignored. buttonDown_ stays false, so the following moves
    // and release do no gesture work.
    if (!module_.busy.AcquireBoardBusyLock())
        return;
    lockHeld_ = true;
    buttonDown_ = true;
    const QPoint p = toBoard(client);
    const int tool = module_.currentTool;
    switch (tool) {
    case TOOL_SELECT:
        dragStart_ = anchor_ = p;
        // Pressing inside the current selection keeps it: on the handle it starts a resize,
        // elsewhere a move. Outside, a hit object replaces the selection and is moved, and a miss
        // starts a marquee.
        if (inSelectedBox(p)) {
            if (onResizeHandle(p)) {
                selectMode_ = SELECT_RESIZE;
                band_ = selection_[0].box;
                bandShown_ = true;
                // dragStart_ becomes the box's top left, so spanned makes the moving point the new
                // bottom-right corner.
                dragStart_ = band_.topLeft();
                resizeId_ = selection_[0].id;
            } else {
                selectMode_ = SELECT_MOVE;
            }
        } else {
            BoardObject* hit = module_.store.HitTestBoardObject(page(), p.x(), p.y());
            ClearSelection();
            if (hit) {
                selection_.push_back({hit->id(), boxOf(*hit)});
                refreshRotateButtons();
                selectMode_ = SELECT_MOVE;
            } else {
                selectMode_ = SELECT_BAND;
                band_ = QRect(p, QSize(0, 0));
                bandShown_ = false;
            }
        }
        break;
    case TOOL_PEN:
    case TOOL_HIGHLIGHTER:
    case TOOL_LINE:
    case TOOL_RECTANGLE:
    case TOOL_FILLED_RECTANGLE:
    case TOOL_ELLIPSE:
    case TOOL_FILLED_ELLIPSE: {
        // count > max - 1 means the page is full. No pending object is made, but the lock is still
        // held until release.
        if (objectCount() > module_.store.maxObjects() - 1)
            break;
        BoardObject o = module_.store.newObject();
        o.setKind(tool);
        o.setId(module_.history.newObjectId());
        o.setBox(p.x(), p.y(), p.x(), p.y());
        o.setU32At(off::width, uint32_t(module_.store.GetToolWidth(page(), tool)));
        o.setU32At(off::colour, module_.store.GetToolColor(page(), tool));
        // Strokes start with one point, stored as two 16-bit values at off::points. Shapes store
        // two corners, and a line's -1 end marks it unfinished.
        if (tool == TOOL_PEN || tool == TOOL_HIGHLIGHTER) {
            o.setI16At(off::points, p.x());
            o.setI16At(off::points + 2, p.y());
            o.setI16At(off::pointCount, 1);
        } else {
            o.setI16At(off::x1, p.x());
            o.setI16At(off::y1, p.y());
            o.setI16At(off::x2, tool == TOOL_LINE ? -1 : p.x());
            o.setI16At(off::y2, tool == TOOL_LINE ? -1 : p.y());
        }
        anchor_ = p;
        pending_ = std::move(o);
        break;
    }
    default:
        break;
    }
    viewport()->update();
}

void CScrlViewClbrBoard::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint client = event->position().toPoint();
    // Moves at negative client coordinates are dropped before the cursor or gesture is updated.
    if (client.x() < 0 || client.y() < 0)
        return;
    const QPoint p = toBoard(client);
    const int tool = module_.currentTool;
    if (tool == TOOL_SELECT) {
        const bool over = inSelectedBox(p) && onResizeHandle(p);
        if (over != overHandle_) {
            overHandle_ = over;
            loadToolCursor();
        }
    }
    if (!buttonDown_)
        return;
    if (tool == TOOL_SELECT) {
        if (selectMode_ == SELECT_BAND || selectMode_ == SELECT_RESIZE) {
            band_ = spanned(dragStart_, p);
            bandShown_ = true;
        } else if (selectMode_ == SELECT_MOVE) {
            for (SelectionEntry& e : selection_)
                e.box.translate(p - anchor_);
            anchor_ = p;
        }
    } else if (pending_) {
        BoardObject& o = *pending_;
        if (tool == TOOL_PEN || tool == TOOL_HIGHLIGHTER) {
            const int n = o.pointCount();
            // Points are 4 bytes each from off::points, so point n is at off::points + 4n. Once
            // kMaxStrokePoints is reached, further moves add nothing.
            if (n < kMaxStrokePoints) {
                const QPoint last(o.pointX(n - 1), o.pointY(n - 1));
                o.setI16At(off::points + 4 * n, p.x());
                o.setI16At(off::points + 4 * n + 2, p.y());
                o.setI16At(off::pointCount, n + 1);
                o.setBox(std::min<int>(o.i16(off::left), p.x()), std::min<int>(o.i16(off::top), p.y()),
                         std::max<int>(o.i16(off::right), p.x()), std::max<int>(o.i16(off::bottom), p.y()));
                // The growing stroke is drawn into the shown page, never by drawing it again.
                if (cacheValid_) {
                    QPainter cp(&cache_);
                    cp.setTransform(boardToClient());
                    drawStrokeSegment(cp, o, last, p);
                }
            }
        } else if (tool == TOOL_LINE) {
            o.setI16At(off::x2, p.x());
            o.setI16At(off::y2, p.y());
        } else {
            // Rectangles and ellipses keep normalised corners, so dragging up or left from the
            // press still gives left <= right.
            const QRect r = spanned(anchor_, p);
            o.setI16At(off::x1, r.left());
            o.setI16At(off::y1, r.top());
            o.setI16At(off::x2, r.right());
            o.setI16At(off::y2, r.bottom());
        }
    }
    viewport()->update();
}

void CScrlViewClbrBoard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftRelease(event->position().toPoint());
}

void CScrlViewClbrBoard::leftRelease(QPoint client)
{
    const bool wasDown = buttonDown_;
    // buttonDown_ is cleared first. A release with no accepted press only drops the lock and
    // repaints.
    buttonDown_ = false;
    if (wasDown) {
        const QPoint p = toBoard(client);
        switch (module_.currentTool) {
        case TOOL_SELECT:
            bandShown_ = false;
            if (selectMode_ == SELECT_BAND) {
                SelectObjectsInRect(band_.left(), band_.top(), band_.right(), band_.bottom());
            } else if (selectMode_ == SELECT_MOVE) {
                // A click with no movement in move mode sends nothing.
                if (anchor_ != dragStart_)
                    MoveSelection(anchor_.x() - dragStart_.x(), anchor_.y() - dragStart_.y());
            } else if (selectMode_ == SELECT_RESIZE) {
                ResizeObject(resizeId_, band_);
                ClearSelection();
                invalidate();
            }
            selectMode_ = SELECT_NONE;
            // Every finished select gesture marks the board modified, even a bare click.
            module_.setModified(true);
            break;
        case TOOL_LINE:
            if (pending_) {
                pending_->setI16At(off::x2, p.x());
                pending_->setI16At(off::y2, p.y());
                // A line released at a negative board coordinate is dropped without being stored.
                if (p.x() < 0 || p.y() < 0) {
                    pending_.reset();
                    break;
                }
            }
            finishObject();
            break;
        case TOOL_TEXT:
            CommitTextEdit();
            // The text tool acts on release. It commits any open text, then opens the editor at
            // the point, over an existing text object if one is hit.
            startTextEdit(p);
            break;
        default:
            finishObject();
            break;
        }
    }
    // The lock is released even when the press stored nothing.
    if (lockHeld_) {
        lockHeld_ = false;
        module_.busy.ReleaseBoardBusyLock();
    }
    // A paint skipped while the board was busy is made up here by redrawing the page.
    if (module_.paintMissed) {
        module_.paintMissed = false;
        invalidate();
    }
    viewport()->update();
}

void CScrlViewClbrBoard::finishObject()
{
    if (!pending_)
        return;
    // pending_ is emptied before storing, so the pending object never outlives the release.
    BoardObject o = std::move(*pending_);
    pending_.reset();
    // For all but strokes the box is reset to the normalised corners. Strokes already grew their
    // box point by point.
    if (o.kind() != KIND_PEN && o.kind() != KIND_HIGHLIGHTER) {
        const QRect r = cornerRect(o);
        o.setBox(r.left(), r.top(), r.right(), r.bottom());
    }
    const int pg = page();
    const BoardObject* placed = module_.messages.addOwnObject(pg, o, -1);
    // When addOwnObject returns null, nothing is recorded, sent or marked modified.
    if (!placed)
        return;
    module_.history.ClearRedo();
    UndoValues v;
    // The new object is taken as last on the page, so its undo position is count - 1.
    v.position1 = v.position2 = module_.store.GetBoardObjectCount(pg) - 1;
    module_.history.PushUndoEntry(UNDO_ADDED, placed, 1, v);
    module_.messages.SendObjectMsg(OP_ADD_OBJECT, placed, pg, -1);
    module_.setModified(true);
    invalidate();
}

void CScrlViewClbrBoard::contextMenuEvent(QContextMenuEvent* event)
{
    anchor_ = toBoard(event->pos());
    const bool inSelection = inSelectedBox(anchor_);
    QMenu menu(this);
    QAction* cut = menu.addAction(QStringLiteral("Cut"));
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    QAction* paste = menu.addAction(QStringLiteral("Paste"));
    QAction* del = menu.addAction(QStringLiteral("Delete"));
    cut->setEnabled(inSelection);
    copy->setEnabled(inSelection);
    del->setEnabled(inSelection);
    // Paste depends only on the clipboard, not on where the menu was opened.
    paste->setEnabled(module_.history.HasClipboardObjects() != 0);
    connect(cut, &QAction::triggered, this, [this] {
        // Cut, copy and delete all end by clearing the selection.
        CopySelection(1);
        ClearSelection();
    });
    connect(copy, &QAction::triggered, this, [this] {
        CopySelection(0);
        ClearSelection();
    });
    connect(del, &QAction::triggered, this, [this] {
        DeleteSelection();
        ClearSelection();
    });
    connect(paste, &QAction::triggered, this, [this] { Paste(); });
    menu.exec(event->globalPos());
}

// ---- selection and operations ----

void CScrlViewClbrBoard::refreshRotateButtons()
{
    // With no callback set there is no button to update.
    if (!setRotateEnabled)
        return;
    bool any = false;
    for (const SelectionEntry& e : selection_)
        if (const BoardObject* o = module_.store.FindBoardObject(page(), e.id); o && o->kind() != KIND_TEXT)
            any = true;
    setRotateEnabled(any);
}

void CScrlViewClbrBoard::ClearSelection()
{
    selection_.clear();
    // Clears both the canvas's frames and the store's own selection.
    module_.store.ClearSelection();
    viewport()->update();
}

void CScrlViewClbrBoard::SelectObjectsInRect(int left, int top, int right, int bottom)
{
    const BoardRect r{left, top, right, bottom};
    const int n = objectCount();
    for (int i = 0; i < n; ++i) {
        const BoardObject* o = module_.store.objectAt(page(), i);
        if (o && DrawingStore::IsBoardObjectInRect(o, &r)) {
            // Each match goes into both the frame list and the store's selection. Both are
            // appended to, so callers clear first.
            selection_.push_back({o->id(), boxOf(*o)});
            module_.store.selection().push_back(o->id());
        }
    }
    refreshRotateButtons();
    viewport()->update();
}

void CScrlViewClbrBoard::MoveSelection(int dx, int dy)
{
    const int pg = page();
    // The message carries dx at byte 0, dy at 2 and the count at 4, followed by the added ids. Ids
    // no longer in the store are skipped.
    IdOperation moves(8, 4);
    bool first = true;
    module_.history.ClearRedo();
    for (const SelectionEntry& e : selection_) {
        const BoardObject* o = module_.store.FindBoardObject(pg, e.id);
        if (!o)
            continue;
        UndoValues v;
        v.dx = dx;
        v.dy = dy;
        // Only the first undo entry is pushed with 1; the rest are pushed with 0.
        module_.history.PushUndoEntry(UNDO_MOVED, o, first ? 1 : 0, v);
        first = false;
        module_.store.MoveBoardObject(pg, e.id, dx, dy);
        moves.add(e.id);
    }
    if (moves.count() > 0) {
        setI16(moves.data(), 0, dx);
        setI16(moves.data(), 2, dy);
        setI16(moves.data(), 4, moves.count());
        module_.messages.SendBoardOp(OP_MOVE, moves.data(), pg);
    }
    invalidate();
}

void CScrlViewClbrBoard::DeleteSelection()
{
    const int pg = page();
    IdOperation deletes(4, 4);
    bool first = true;
    module_.history.ClearRedo();
    for (const SelectionEntry& e : selection_) {
        const int index = module_.store.FindBoardObjectIndex(pg, e.id);
        // Indices outside the page's object range are skipped.
        if (index < 0 || index > module_.store.maxObjects() - 1)
            continue;
        UndoValues v;
        v.position1 = v.position2 = index;
        module_.history.PushUndoEntry(UNDO_DELETED, module_.store.objectAt(pg, index), first ? 1 : 0, v);
        module_.store.DeleteBoardObject(pg, e.id, first ? 1 : 0);
        first = false;
        deletes.add(e.id);
    }
    if (deletes.count() > 0) {
        setU32(deletes.data(), 0, uint32_t(deletes.count()));
        module_.messages.SendBoardOp(OP_DELETE, deletes.data(), pg);
    }
    invalidate();
    module_.setModified(true);
}

void CScrlViewClbrBoard::CopySelection(int cut)
{
    const int pg = page();
    // Both copy and cut are refused when the page is full.
    if (objectCount() > module_.store.maxObjects() - 1)
        return;
    IdOperation deletes(4, 4);
    bool first = true;
    if (cut)
        module_.history.ClearRedo();
    for (const SelectionEntry& e : selection_) {
        const int index = module_.store.FindBoardObjectIndex(pg, e.id);
        if (index < 0)
            continue;
        if (cut) {
            UndoValues v;
            v.position1 = v.position2 = index;
            module_.history.PushUndoEntry(UNDO_DELETED, module_.store.objectAt(pg, index), first ? 1 : 0, v);
            deletes.add(e.id);
        }
        // The cut flag is passed to the clipboard copy. This method calls no DeleteBoardObject
        // itself; for a cut it only records undo deletes and sends the delete message.
        module_.history.CopyBoardObjectToClipboard(pg, e.id, first ? 1 : 0, cut);
        first = false;
    }
    if (cut && deletes.count() > 0) {
        setU32(deletes.data(), 0, uint32_t(deletes.count()));
        module_.messages.SendBoardOp(OP_DELETE, deletes.data(), pg);
        module_.setModified(true);
    }
    invalidate();
}

void CScrlViewClbrBoard::Paste()
{
    const int pg = page();
    module_.history.PasteBoardObjects(pg);
    invalidate();
    // Each paste raises the page's paste offset by 10, so repeated pastes step apart.
    module_.store.setPasteOffset(pg, module_.store.pasteOffset(pg) + 10);
    module_.setModified(true);
}

void CScrlViewClbrBoard::RotateSelection(double degrees)
{
    const int pg = page();
    IdOperation rotates(12, 4);
    bool first = true;
    module_.history.ClearRedo();
    for (SelectionEntry& e : selection_) {
        const BoardObject* o = module_.store.FindBoardObject(pg, e.id);
        if (!o)
            continue;
        UndoValues v;
        v.angle = degrees;
        module_.history.PushUndoEntry(UNDO_ROTATED, o, first ? 1 : 0, v);
        first = false;
        module_.store.RotateBoardObject(pg, e.id, degrees);
        if (const BoardObject* turned = module_.store.FindBoardObject(pg, e.id))
            e.box = boxOf(*turned);
        rotates.add(e.id);
    }
    if (rotates.count() > 0) {
        // The angle goes as a raw 8-byte double at byte 0, with the count at byte 8.
        std::memcpy(rotates.data(), &degrees, sizeof degrees);
        setI16(rotates.data(), 8, rotates.count());
        module_.messages.SendBoardOp(OP_ROTATE, rotates.data(), pg);
    }
    // pictures_ is emptied after every rotation.
    pictures_.clear();
    invalidate();
    module_.setModified(true);
}

void CScrlViewClbrBoard::RecolorSelection(uint32_t colour)
{
    const int pg = page();
    IdOperation recolours(4, 8);
    bool first = true;
    for (const SelectionEntry& e : selection_) {
        const BoardObject* o = module_.store.FindBoardObject(pg, e.id);
        if (!o)
            continue;
        if (first)
            module_.history.ClearRedo();
        UndoValues v;
        // The undo entry keeps the old colour; the message pairs each id with the new colour.
        v.colour = int32_t(DrawingStore::GetBoardObjectColor(o));
        module_.history.PushUndoEntry(UNDO_RECOLOURED, o, first ? 1 : 0, v);
        first = false;
        module_.store.SetBoardObjectColor(pg, e.id, colour);
        recolours.add(e.id, colour);
    }
    if (recolours.count() > 0) {
        setU32(recolours.data(), 0, uint32_t(recolours.count()));
        module_.messages.SendBoardOp(OP_RECOLOUR, recolours.data(), pg);
    }
    invalidate();
    module_.setModified(true);
}

void CScrlViewClbrBoard::ReorderSelection(int toFront)
{
    const int pg = page();
    for (const SelectionEntry& e : selection_) {
        const int from = module_.store.FindBoardObjectIndex(pg, e.id);
        if (from < 0)
            continue;
        // toFront moves to the last index, which is drawn on top; otherwise the object moves to
        // index 0.
        const int to = toFront ? objectCount() - 1 : 0;
        if (to != from) {
            module_.history.ClearRedo();
            UndoValues v;
            v.position1 = from;
            v.position2 = to;
            module_.history.PushUndoEntry(UNDO_REORDERED, module_.store.objectAt(pg, from), 1, v);
            module_.store.ReorderBoardObject(pg, from, to);
            uint8_t op[8];
            // The message holds the id at byte 0, the old index at 4 and the new index at 6.
            setU32(op, 0, e.id);
            setI16(op, 4, from);
            setI16(op, 6, to);
            module_.messages.SendBoardOp(OP_REORDER, op, pg);
        }
        // The loop ends after the first selected object that still exists, so each call reorders
        // at most one object.
        break;
    }
    invalidate();
    module_.setModified(true);
}

void CScrlViewClbrBoard::ResizeObject(uint32_t id, const QRect& box)
{
    const BoardObject* o = module_.store.FindBoardObject(page(), id);
    if (!o)
        return;
    module_.history.ClearRedo();
    UndoValues v;
    // The undo entry keeps the old edges; the resize itself goes through ResizeShapeObject.
    v.left = o->i16(off::left);
    v.top = o->i16(off::top);
    v.right = o->i16(off::right);
    v.bottom = o->i16(off::bottom);
    module_.history.PushUndoEntry(UNDO_RESIZED, o, 1, v);
    module_.messages.ResizeShapeObject(id, box.left(), box.top(), box.right(), box.bottom(), 1);
    module_.setModified(true);
}

// ---- pictures ----

void CScrlViewClbrBoard::placeImage(QPoint at)
{
    // The pending flag is cleared and the callback runs before the name check. So a placement with
    // no captured picture still ends placement mode.
    module_.imagePending = false;
    module_.setModified(true);
    if (imagePlaced)
        imagePlaced();
    if (module_.capturedName.empty())
        return;
    const int pg = page();
    BoardObject o = module_.store.newObject();
    o.setKind(KIND_PICTURE);
    o.setId(module_.history.newObjectId());
    o.setBox(at.x(), at.y(), at.x(), at.y());
    o.setI16At(off::pictureX, at.x());
    o.setI16At(off::pictureY, at.y());
    o.setPictureName(module_.capturedName);
    module_.capturedName.clear();
    const QImage& image = pictures_.picture(o.pictureName());
    // If the picture loads, the box spans its pixel size from the click point; otherwise the box
    // stays a single point.
    if (!image.isNull())
        o.setBox(at.x(), at.y(), at.x() + image.width(), at.y() + image.height());
    const BoardObject* placed = module_.messages.addOwnObject(pg, o, -1);
    if (!placed)
        return;
    module_.history.ClearRedo();
    UndoValues v;
    v.position1 = v.position2 = objectCount() - 1;
    module_.history.PushUndoEntry(UNDO_ADDED, placed, 1, v);
    module_.messages.SendObjectMsg(OP_ADD_OBJECT, placed, pg, -1);
    invalidate();
}

// ---- text ----

void CScrlViewClbrBoard::startTextEdit(QPoint at)
{
    if (objectCount() > module_.store.maxObjects() - 1)
        return;
    if (!editor_) {
        editor_ = new CEditTextClbrBoard(viewport());
        editor_->Create(viewport());
        // The editor is created once and reused; its resize requests go to growEditor.
        editor_->requestResize = [this](QSize wanted) { growEditor(wanted); };
    }
    editor_->clear();
    const TextFormat& def = module_.defaultText;
    const QFontMetrics metrics(def.font.toQFont(def.pointSize));
    // The default box is as wide as eighteen digits plus the point size, and one line high.
    QSize size(metrics.horizontalAdvance(QStringLiteral("123456789012341234")) + def.pointSize, metrics.height());
    QPoint origin = at;
    BoardObject* hit = module_.store.HitTestBoardObject(page(), at.x(), at.y());
    // An existing text object loads its text and format, and the editor goes to its text origin at
    // no less than its box size. editedTextId_ names the object a commit updates, or 0 for new
    // text.
    if (hit && hit->kind() == KIND_TEXT) {
        const TextFormat f = formatOf(*hit);
        editor_->setPlainText(plainText(*hit));
        editor_->ApplyTextFormat(f);
        origin = QPoint(hit->i16(off::textX), hit->i16(off::textY));
        const QRect box = boxOf(*hit);
        size = QSize(std::max(box.width(), size.width()), std::max(box.height(), size.height()));
        editedTextId_ = hit->id();
    } else {
        editor_->ApplyTextFormat(def);
        editedTextId_ = 0;
    }
    editor_->setGeometry(QRect(toClient(origin), size));
    editor_->show();
    editor_->raise();
    editor_->setFocus();
    // anchor_ keeps the text origin for a new object's commit.
    anchor_ = origin;
}

void CScrlViewClbrBoard::growEditor(QSize wanted)
{
    if (!editor_ || !editor_->isVisible())
        return;
    TextFormat f = module_.defaultText;
    if (editedTextId_)
        if (const BoardObject* o = module_.store.FindBoardObject(page(), editedTextId_))
            f = formatOf(*o);
    const QFontMetrics metrics(f.font.toQFont(f.pointSize));
    int widest = 0;
    for (const QString& line : editor_->toPlainText().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The width is the larger of the requested width and the widest line plus point size plus 30.
    // The height is at least one line.
    const int width = std::max(wanted.width(), widest + f.pointSize + 30);
    editor_->setGeometry(editor_->x(), editor_->y(), width, std::max(wanted.height(), metrics.height()));
}

void CScrlViewClbrBoard::HideTextEditor()
{
    if (!editor_)
        return;
    editor_->hide();
    editor_->clear();
}

void CScrlViewClbrBoard::CommitTextEdit()
{
    const int pg = page();
    if (!editor_ || !editor_->isVisible() || pg < 0)
        return;
    const QString plain = editor_->toPlainText();
    const QStringList lines = plain.split(u'\n');
    // Empty text hides the editor and forgets the edited id, without changing the store or sending
    // anything.
    if (plain.isEmpty()) {
        editor_->hide();
        editedTextId_ = 0;
        return;
    }
    const std::string bytes = recordText(plain);
    // An existing object is changed in place and resent as OP_ADD_OBJECT, with no undo entry
    // pushed.
    if (editedTextId_) {
        if (BoardObject* o = module_.store.FindBoardObject(pg, editedTextId_)) {
            o->setI16At(off::lineCount, int(lines.size()));
            setRecordText(*o, bytes);
            sizeTextBox(*o, lines);
            module_.messages.SendObjectMsg(OP_ADD_OBJECT, o, pg, -1);
        }
        editedTextId_ = 0;
    } else {
        BoardObject o = module_.store.newObject();
        o.setKind(KIND_TEXT);
        o.setId(module_.history.newObjectId());
        // The box starts at the anchor with the editor viewport's height, before sizeTextBox sets
        // it from the lines.
        o.setBox(anchor_.x(), anchor_.y(), anchor_.x(), anchor_.y() + editor_->viewport()->height());
        setFormat(o, module_.defaultText);
        o.setI16At(off::lineCount, int(lines.size()));
        o.setI16At(off::textX, anchor_.x());
        o.setI16At(off::textY, anchor_.y());
        setRecordText(o, bytes);
        sizeTextBox(o, lines);
        if (const BoardObject* placed = module_.messages.addOwnObject(pg, o, -1)) {
            module_.history.ClearRedo();
            UndoValues v;
            v.position1 = v.position2 = objectCount() - 1;
            module_.history.PushUndoEntry(UNDO_ADDED, placed, 1, v);
            module_.messages.SendObjectMsg(OP_ADD_OBJECT, placed, pg, -1);
        } else {
            // If the local add fails, the object is still sent.
            module_.messages.SendObjectMsg(OP_ADD_OBJECT, &o, pg, -1);
        }
    }
    HideTextEditor();
    module_.setModified(true);
    invalidate();
}

void CScrlViewClbrBoard::ChooseFont()
{
    // The edited object's format changes only while the editor is showing it. Otherwise the dialog
    // sets the default format for new text.
    BoardObject* edited = editor_ && editor_->isVisible() && editedTextId_
                              ? module_.store.FindBoardObject(page(), editedTextId_)
                              : nullptr;
    if (edited) {
        TextFormat f = formatOf(*edited);
        const auto choice = CFontDialogText::run(f.font, f.pointSize, this);
        if (!choice)
            return;
        // The dialog returns tenths of a point, and integer division drops the fraction, so 125
        // becomes 12.
        f.pointSize = int16_t(choice->pointSizeTenths / 10);
        f.font = choice->font;
        setFormat(*edited, f);
        editor_->ApplyTextFormat(f);
        editor_->setFocus();
        return;
    }
    TextFormat& def = module_.defaultText;
    const auto choice = CFontDialogText::run(def.font, def.pointSize, this);
    if (!choice)
        return;
    def.pointSize = int16_t(choice->pointSizeTenths / 10);
    def.font = choice->font;
    if (editor_)
        editor_->ApplyTextFormat(def);
}

void CScrlViewClbrBoard::ApplyColorToText()
{
    if (!editor_)
        return;
    // The current tool's colour on this page goes to the edited text object if there is one, else
    // to the default format.
    const uint32_t colour = module_.store.GetToolColor(page(), module_.currentTool);
    if (editedTextId_) {
        if (BoardObject* o = module_.store.FindBoardObject(page(), editedTextId_)) {
            o->setU32At(off::textColour, colour);
            editor_->ApplyTextFormat(formatOf(*o));
        }
        return;
    }
    module_.defaultText.colour = colour;
    editor_->ApplyTextFormat(module_.defaultText);
}

} // namespace kvo::wboard
