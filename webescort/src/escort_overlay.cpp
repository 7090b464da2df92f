/*
 * A transparent widget laid over the page, which draws the current page's board objects from the
 * module's store and lets only the controller draw. A press starts one of two things: a select
 * gesture (resize, move or band), or an in-progress pen, highlighter or shape object. Moves extend
 * it, and the release either finishes the gesture, sending DRAW_MOVE or DRAW_RESIZE_SHAPE, or adds
 * the object and sends DRAW_OBJECT. With the text tool, a release opens an inline editor, and
 * CommitText turns its content into a new text record or rewrites the edited one. The selection
 * lives in the store, so packets applied elsewhere see the same selection.
 */
#include "escort_overlay.h"

#include "kvo/drawing/board_object.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/tool_messages.h"
#include "kvo/drawing/text_object.h"
#include "wescort_manager.h"
#include "wescort_module.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace kvo::wescort {

using namespace kvo::drawing;

namespace {

// Milliseconds of the steady clock, cut to 32 bits so that it wraps; used as new objects' ids.
uint32_t tickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Lines and the kinds from rectangle to filled ellipse are dragged out between two corners; pen
// and highlighter collect points instead.
bool isShape(int tool) { return tool == TOOL_LINE || (tool >= TOOL_RECTANGLE && tool <= TOOL_FILLED_ELLIPSE); }

QRect recordBox(const BoardObject& o)
{
    // Normalized so that a box whose corners are stored the other way round still gives a positive
    // size.
    return QRect(QPoint(o.i16(off::left), o.i16(off::top)), QPoint(o.i16(off::right), o.i16(off::bottom))).normalized();
}

// A parameter block of ids after a head of headSize bytes whose i16 count sits at countAt.
std::vector<uint8_t> idBlock(int headSize, int countAt, const std::vector<uint32_t>& ids, int entrySize)
{
    // The block starts zeroed. For example, idBlock(4, 0, {a, b}, 4) gives 12 bytes: count 2 at 0,
    // a at 4 and b at 8.
    std::vector<uint8_t> block(size_t(headSize + entrySize * int(ids.size())), 0);
    setI16(block.data(), countAt, int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        setU32(block.data(), headSize + entrySize * int(i), ids[i]);
    return block;
}

// The format new texts start with, kept for the module's life (Draw Mode ends and starts again).
TextFormat& defaultText()
{
    // Made on the first call; FontCommand overwrites it when no existing text is being edited.
    static TextFormat format = defaultTextFormat();
    return format;
}

} // namespace

// Sized to the fixed page, with no background of its own so the page shows through. Mouse tracking
// lets moves without a button change the cursor over the resize handle.
EscortOverlay::EscortOverlay(QWidget* parent, CWescortMngrWnd& manager)
    : QWidget(parent), manager_(manager), module_(manager.module())
{
    setObjectName("canvas");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setGeometry(0, 0, kEscortPageWidth, kEscortPageHeight);
}

EscortOverlay::~EscortOverlay() = default;

int EscortOverlay::page() const { return module_.store.currentPage(); }

void EscortOverlay::Repaint()
{
    hide();
    show();
    update();
}

QRect EscortOverlay::boxOf(uint32_t id) const
{
    const BoardObject* o = module_.store.FindBoardObject(page(), id);
    return o ? recordBox(*o) : QRect();
}

void EscortOverlay::ClearSelection()
{
    module_.store.ClearSelection();
    update();
}

bool EscortOverlay::HasSelection() const { return !module_.store.selection().empty(); }

// Each selected box is widened by 2 pixels on every side, so a press just outside its edge still
// counts.
bool EscortOverlay::inSelectedBox(QPoint p) const
{
    for (uint32_t id : module_.store.selection())
        if (boxOf(id).adjusted(-2, -2, 2, 2).contains(p))
            return true;
    return false;
}

// Only a single selected object of a rectangle-to-filled-ellipse kind has a handle: a 10-pixel
// square at its box's bottom-right. For example, right 100 and bottom 50 give the square from
// (90,40) to (100,50).
bool EscortOverlay::onResizeHandle(QPoint p) const
{
    const auto& selection = module_.store.selection();
    if (selection.size() != 1)
        return false;
    const BoardObject* o = module_.store.FindBoardObject(page(), selection[0]);
    if (!o || o->kind() < KIND_RECTANGLE || o->kind() > KIND_FILLED_ELLIPSE)
        return false;
    const QRect b = recordBox(*o);
    return QRect(QPoint(b.right() - 10, b.bottom() - 10), b.bottomRight()).contains(p);
}

// Switching tools first commits an open text, then drops an unfinished stroke and any gesture, so
// nothing half-made carries over to the new tool.
void EscortOverlay::SetTool(int)
{
    CommitText();
    inProgress_.reset();
    drag_ = Drag::None;
    ClearSelection();
    setCursor(module_.currentTool == TOOL_SELECT ? Qt::ArrowCursor : Qt::CrossCursor);
}

void EscortOverlay::DeleteSelection()
{
    std::vector<uint32_t> ids;
    for (uint32_t id : module_.store.selection()) {
        const int index = module_.store.FindBoardObjectIndex(page(), id);
        // Ids past kMaxSelectionSend are skipped before they are deleted, so the local deletes
        // match exactly the ids that are sent.
        if (index < 0 || index >= kEscortPageObjects || int(ids.size()) >= kMaxSelectionSend)
            continue;
        module_.store.DeleteBoardObject(page(), id, 1);
        ids.push_back(id);
    }
    module_.store.ClearSelection();
    if (!ids.empty()) {
        // Layout: the count as i16 at offset 0, then one 4-byte id from offset 4.
        const std::vector<uint8_t> block = idBlock(4, 0, ids, 4);
        manager_.SendDrawCommand(DRAW_DELETE, block.data(), int(block.size()), page());
    }
    Repaint();
}

void EscortOverlay::RecolourSelection(uint32_t colour)
{
    std::vector<uint32_t> ids;
    for (uint32_t id : module_.store.selection())
        if (int(ids.size()) < kMaxSelectionSend && module_.store.FindBoardObject(page(), id)) {
            module_.store.SetBoardObjectColor(page(), id, colour);
            ids.push_back(id);
        }
    if (ids.empty())
        return;
    // Entries are 8 bytes: id i at 4 + 8i, with its colour written right after it at 8 + 8i.
    std::vector<uint8_t> block = idBlock(4, 0, ids, 8);
    for (size_t i = 0; i < ids.size(); ++i)
        setU32(block.data(), 8 + 8 * int(i), colour);
    manager_.SendDrawCommand(DRAW_RECOLOUR, block.data(), int(block.size()), page());
    Repaint();
}

void EscortOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto& store = module_.store;
    // Objects are drawn in store order, later ones over earlier ones; the stroke being drawn goes
    // on top, and the selection boxes go over everything.
    for (int i = 0; i < store.GetBoardObjectCount(page()); ++i)
        if (BoardObject* o = store.objectAt(page(), i))
            drawBoardObject(painter, *o, pictures_);
    if (inProgress_)
        drawBoardObject(painter, *inProgress_, pictures_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    // During a move only the dashed boxes follow the mouse; the objects themselves move when the
    // mouse is released.
    const QPoint shift = drag_ == Drag::Move ? last_ - anchor_ : QPoint();
    for (uint32_t id : store.selection()) {
        const QRect b = boxOf(id).translated(shift);
        painter.drawRect(b);
        // The unshifted corner is tested, so the handle is filled only for a selection that really
        // has one.
        if (onResizeHandle(b.bottomRight() - shift))
            painter.fillRect(QRect(QPoint(b.right() - 10, b.bottom() - 10), b.bottomRight()), Qt::darkGray);
    }
    if (drag_ == Drag::Band || drag_ == Drag::Resize)
        painter.drawRect(band_);
}

void EscortOverlay::mousePressEvent(QMouseEvent* event)
{
    // Only the controller draws; the others' presses reach neither the overlay nor the page.
    event->accept();
    // Presses of followers, and presses of any button but the left one, are swallowed here without
    // effect.
    if (!module_.controller || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    anchor_ = last_ = at;
    const int tool = module_.currentTool;
    auto& store = module_.store;
    if (tool == TOOL_SELECT) {
        // The order matters: the handle wins over the box it sits in, and a press inside the
        // selection moves it rather than starting a new selection.
        if (onResizeHandle(at)) {
            drag_ = Drag::Resize;
            band_ = boxOf(store.selection()[0]);
        } else if (inSelectedBox(at)) {
            drag_ = Drag::Move;
        } else {
            store.ClearSelection();
            // A press on an unselected object selects only that object and starts moving it in the
            // same gesture.
            if (BoardObject* hit = store.HitTestBoardObject(page(), at.x(), at.y())) {
                store.selection().push_back(hit->id());
                drag_ = Drag::Move;
            } else {
                drag_ = Drag::Band;
                band_ = QRect(at, at);
            }
        }
        update();
        return;
    }
    // The text tool starts nothing on a press; its editor opens on the release.
    if (tool != TOOL_PEN && tool != TOOL_HIGHLIGHTER && !isShape(tool))
        return;
    inProgress_.emplace(store.newObject());
    BoardObject& o = *inProgress_;
    o.setKind(tool);
    o.setId(tickCount());
    o.setU32At(off::width, uint32_t(store.GetToolWidth(page(), tool)));
    o.setU32At(off::colour, store.GetToolColor(page(), tool));
    // The box starts as a single point at the press; extend then records the first point, or the
    // shape's corners.
    o.setBox(at.x(), at.y(), at.x(), at.y());
    extend(at);
    update();
}

void EscortOverlay::extend(QPoint at)
{
    BoardObject& o = *inProgress_;
    // The shape keeps its two real corners in x1..y2, so a line's direction survives, while the
    // box is kept normalized.
    if (isShape(o.kind())) {
        const QRect box = QRect(anchor_, at).normalized();
        o.setBox(box.left(), box.top(), box.right(), box.bottom());
        o.setI16At(off::x1, anchor_.x());
        o.setI16At(off::y1, anchor_.y());
        o.setI16At(off::x2, at.x());
        o.setI16At(off::y2, at.y());
        return;
    }
    const int n = o.pointCount();
    // Each point takes 4 bytes (two i16), so points stop at kMaxStrokePoints or when the record
    // has no room left; later moves are ignored.
    if (n >= kMaxStrokePoints || n >= (o.size() - off::points) / 4)
        return;
    o.setI16At(off::points + 4 * n, at.x());
    o.setI16At(off::points + 4 * n + 2, at.y());
    o.setI16At(off::pointCount, n + 1);
    // The box grows to take in every point.
    o.setBox(std::min<int>(o.i16(off::left), at.x()), std::min<int>(o.i16(off::top), at.y()),
             std::max<int>(o.i16(off::right), at.x()), std::max<int>(o.i16(off::bottom), at.y()));
}

void EscortOverlay::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    if (inProgress_) {
        extend(at);
    } else if (drag_ == Drag::Band) {
        band_ = QRect(anchor_, at).normalized();
    } else if (drag_ == Drag::Resize) {
        band_ = QRect(band_.topLeft(), at).normalized();
    } else if (drag_ == Drag::None) {
        if (module_.currentTool == TOOL_SELECT)
            setCursor(onResizeHandle(at) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
        return;
    }
    // last_ feeds the move offset that paintEvent draws the boxes with.
    last_ = at;
    update();
}

void EscortOverlay::finishSelectGesture(QPoint at)
{
    auto& store = module_.store;
    // drag_ is reset first, so the early return on a zero move still leaves no gesture running.
    const Drag drag = std::exchange(drag_, Drag::None);
    if (drag == Drag::Band) {
        const QRect r = QRect(anchor_, at).normalized();
        const BoardRect rect{r.left(), r.top(), r.right(), r.bottom()};
        store.ClearSelection();
        // The band replaces the selection with the objects the store finds within it.
        for (int i = 0; i < store.GetBoardObjectCount(page()); ++i)
            if (const BoardObject* o = store.objectAt(page(), i); o && DrawingStore::IsBoardObjectInRect(o, &rect))
                store.selection().push_back(o->id());
    } else if (drag == Drag::Move) {
        const QPoint d = at - anchor_;
        // A click with no movement changes and sends nothing.
        if (d.isNull())
            return;
        std::vector<uint32_t> ids;
        for (uint32_t id : store.selection())
            if (int(ids.size()) < kMaxSelectionSend) {
                store.MoveBoardObject(page(), id, d.x(), d.y());
                ids.push_back(id);
            }
        // Layout: dx at 0, dy at 2, the count at 4, and ids from 8. Two ids give 16 bytes.
        std::vector<uint8_t> block = idBlock(8, 4, ids, 4);
        setI16(block.data(), 0, d.x());
        setI16(block.data(), 2, d.y());
        manager_.SendDrawCommand(DRAW_MOVE, block.data(), int(block.size()), page());
    } else if (drag == Drag::Resize && !store.selection().empty()) {
        const uint32_t id = store.selection()[0];
        // The original box's top-left stays fixed and the release point becomes the opposite
        // corner.
        const QRect r = QRect(band_.topLeft(), at).normalized();
        store.resizeShape(id, r.left(), r.top(), r.right(), r.bottom());
        // The block holds the id at 0, then left, top, right and bottom as i16 at 4, 6, 8 and 10.
        uint8_t block[12] = {};
        setU32(block, 0, id);
        setI16(block, 4, r.left());
        setI16(block, 6, r.top());
        setI16(block, 8, r.right());
        setI16(block, 10, r.bottom());
        manager_.SendDrawCommand(DRAW_RESIZE_SHAPE, block, sizeof block, page());
    }
}

void EscortOverlay::startText(QPoint at)
{
    auto& store = module_.store;
    // On a full page no editor opens.
    if (store.GetBoardObjectCount(page()) >= kEscortPageObjects)
        return;
    if (!editor_) {
        editor_ = new CEditTextClbrBoard(this);
        editor_->Create(this);
    }
    editor_->clear();
    // The sample string only gives a fresh editor its minimum width; longer existing text replaces
    // it.
    QString measure = QStringLiteral("123456789012341234");
    TextFormat format = defaultText();
    QPoint origin = at;
    QSize size;
    editedTextId_ = 0;
    BoardObject* hit = store.HitTestBoardObject(page(), at.x(), at.y());
    // A click on an existing text edits it in place, with its format, content, origin and box;
    // editedTextId_ remembers which text it is.
    if (hit && hit->kind() == KIND_TEXT) {
        format = formatOf(*hit);
        const QString text = plainText(*hit);
        editor_->setPlainText(text);
        if (text.size() > measure.size())
            measure = text;
        origin = QPoint(hit->i16(off::textX), hit->i16(off::textY));
        size = recordBox(*hit).size();
        editedTextId_ = hit->id();
    }
    editor_->ApplyTextFormat(format);
    const QFontMetrics metrics(format.font.toQFont(format.pointSize));
    // Width is the measured advance plus the point size, and height is one line plus 6; an
    // existing text's box is never shrunk.
    size = size.expandedTo(QSize(metrics.horizontalAdvance(measure) + format.pointSize, metrics.height() + 6));
    textAt_ = origin;
    editor_->setGeometry(QRect(origin, size));
    editor_->show();
    editor_->raise();
    editor_->setFocus();
}

void EscortOverlay::CommitText()
{
    if (!editor_ || !editor_->isVisible())
        return;
    const QString plain = editor_->toPlainText();
    // The edited id is cleared before the empty check, so an emptied edit leaves the old text as
    // it was, and the next commit makes a new text.
    const uint32_t edited = std::exchange(editedTextId_, 0);
    editor_->hide();
    editor_->clear();
    if (plain.isEmpty())
        return;
    const QStringList lines = plain.split(u'\n');
    const std::string bytes = recordText(plain);
    auto& store = module_.store;
    // An edited text that is gone from the page by now is dropped.
    if (edited) {
        BoardObject* o = store.FindBoardObject(page(), edited);
        if (!o)
            return;
        o->setI16At(off::lineCount, int(lines.size()));
        setRecordText(*o, bytes);
        sizeTextBox(*o, lines);
        // The record is sent with its old id, which receivers take as a replacement of that text.
        manager_.SendDrawObject(DRAW_OBJECT, o->data(), page(), -1);
    } else {
        BoardObject o = store.newObject();
        o.setKind(KIND_TEXT);
        o.setId(tickCount());
        // The first height comes from the editor's viewport; sizeTextBox then fits the box to the
        // lines.
        o.setBox(textAt_.x(), textAt_.y(), textAt_.x(), textAt_.y() + editor_->viewport()->height());
        setFormat(o, defaultText());
        o.setI16At(off::lineCount, int(lines.size()));
        o.setI16At(off::textX, textAt_.x());
        o.setI16At(off::textY, textAt_.y());
        setRecordText(o, bytes);
        sizeTextBox(o, lines);
        manager_.SendDrawObject(DRAW_OBJECT, o.data(), page(), -1);
        store.AddBoardObject(page(), &o, -1);
    }
    update();
}

void EscortOverlay::FontCommand()
{
    BoardObject* edited = editor_ && editor_->isVisible() && editedTextId_
                              ? module_.store.FindBoardObject(page(), editedTextId_)
                              : nullptr;
    TextFormat format = edited ? formatOf(*edited) : defaultText();
    const auto choice = CFontDialogText::run(format.font, format.pointSize, this);
    if (!choice)
        return;
    format.pointSize = int16_t(choice->pointSizeTenths / 10);
    format.font = choice->font;
    // The font height is in pixels, rounded to the nearest pixel by the +36. For example, 125
    // tenths give 12 points, and at 96 dpi (12·96+36)/72 = 16, so the height is -16.
    format.font.height = -(format.pointSize * logicalDpiY() + 36) / 72;
    // The edited record takes the format now and goes out whole when the text is committed.
    if (edited)
        setFormat(*edited, format);
    else
        defaultText() = format;
    if (editor_) {
        editor_->ApplyTextFormat(format);
        if (editor_->isVisible())
            editor_->setFocus();
    }
}

void EscortOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    // A plain click with the text tool commits any open editor and opens a new one where the
    // button was released.
    if (module_.controller && event->button() == Qt::LeftButton && module_.currentTool == TOOL_TEXT &&
        drag_ == Drag::None && !inProgress_) {
        CommitText();
        startText(at);
        return;
    }
    if (drag_ != Drag::None) {
        finishSelectGesture(at);
        // A finished select gesture repaints through hide and show, as the objects may have moved.
        Repaint();
        return;
    }
    if (!inProgress_)
        return;
    // The release point becomes the stroke's last point.
    extend(at);
    BoardObject finished = std::move(*inProgress_);
    inProgress_.reset();
    auto& store = module_.store;
    // On a full page the finished object is thrown away and not sent.
    if (store.GetBoardObjectCount(page()) < kEscortPageObjects) {
        store.AddBoardObject(page(), &finished, -1);
        manager_.SendDrawObject(DRAW_OBJECT, finished.data(), page(), -1);
    }
    update();
}

} // namespace kvo::wescort
