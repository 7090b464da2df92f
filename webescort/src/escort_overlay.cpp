#include "escort_overlay.h"

#include "board_object.h"
#include "escort_packets.h"
#include "wescort_manager.h"
#include "wescort_module.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace kvo::wescort {

using namespace kvo::wboard;

namespace {

QColor fromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

uint32_t tickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool isShape(int tool) { return tool == KIND_LINE || (tool >= KIND_RECTANGLE && tool <= KIND_FILLED_ELLIPSE); }

QRect boxOf(const BoardObject& o)
{
    return QRect(QPoint(o.i16(off::left), o.i16(off::top)), QPoint(o.i16(off::right), o.i16(off::bottom))).normalized();
}

} // namespace

void paintEscortObject(QPainter& painter, const BoardObject& o)
{
    const int kind = o.kind();
    QColor colour = fromColorRef(o.u32(off::colour));
    const int width = std::clamp(int(o.i16(off::width)), 1, 64);
    if (kind == KIND_HIGHLIGHTER)
        colour.setAlpha(110);
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case KIND_PEN:
    case KIND_HIGHLIGHTER: {
        const int n = o.pointCount();
        if (n == 1)
            painter.drawPoint(o.pointX(0), o.pointY(0));
        QPainterPath path;
        for (int i = 0; i < n; ++i) {
            const QPointF p(o.pointX(i), o.pointY(i));
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.drawPath(path);
        break;
    }
    case KIND_LINE:
        painter.drawLine(o.i16(off::x1), o.i16(off::y1), o.i16(off::x2), o.i16(off::y2));
        break;
    case KIND_RECTANGLE:
        painter.drawRect(boxOf(o));
        break;
    case KIND_ELLIPSE:
        painter.drawEllipse(boxOf(o));
        break;
    case KIND_FILLED_RECTANGLE:
    case KIND_FILLED_ELLIPSE:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        if (kind == KIND_FILLED_RECTANGLE)
            painter.drawRect(boxOf(o));
        else
            painter.drawEllipse(boxOf(o));
        break;
    case KIND_TEXT: {
        const char* text = reinterpret_cast<const char*>(o.data() + off::text);
        painter.setPen(fromColorRef(o.u32(off::textColour)));
        painter.drawText(QPoint(o.i16(off::textX), o.i16(off::textY) + painter.fontMetrics().ascent()),
                         QString::fromLatin1(text, int(strnlen(text, kTextField))));
        break;
    }
    default:
        break;
    }
}

EscortOverlay::EscortOverlay(QWidget* parent, CWescortMngrWnd& manager)
    : QWidget(parent), manager_(manager), module_(manager.module())
{
    setObjectName("canvas");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setGeometry(0, 0, kEscortPageWidth, kEscortPageHeight);
    setCursor(Qt::CrossCursor);
}

EscortOverlay::~EscortOverlay() = default;

void EscortOverlay::Repaint()
{
    hide();
    show();
    update();
}

void EscortOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto& store = module_.store;
    const int page = store.currentPage();
    for (int i = 0; i < store.GetBoardObjectCount(page); ++i)
        if (const BoardObject* o = store.objectAt(page, i))
            paintEscortObject(painter, *o);
    if (inProgress_)
        paintEscortObject(painter, *inProgress_);
}

void EscortOverlay::mousePressEvent(QMouseEvent* event)
{
    // Only the controller draws; the others' presses reach neither the overlay nor the page.
    event->accept();
    if (!module_.controller || event->button() != Qt::LeftButton)
        return;
    const int tool = module_.currentTool;
    if (tool != KIND_PEN && tool != KIND_HIGHLIGHTER && !isShape(tool))
        return;
    auto& store = module_.store;
    const int page = store.currentPage();
    inProgress_ = std::make_unique<BoardObject>(store.newObject());
    BoardObject& o = *inProgress_;
    o.setKind(tool);
    o.setId(tickCount());
    o.setI16At(off::width, store.GetToolWidth(page, tool));
    o.setU32At(off::colour, store.GetToolColor(page, tool));
    anchor_ = event->position().toPoint();
    o.setBox(anchor_.x(), anchor_.y(), anchor_.x(), anchor_.y());
    if (!isShape(tool))
        extend(anchor_);
    update();
}

void EscortOverlay::extend(QPoint at)
{
    BoardObject& o = *inProgress_;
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
    if (n >= kMaxStrokePoints || n >= (o.size() - off::points) / 4)
        return;
    o.setI16At(off::points + 4 * n, at.x());
    o.setI16At(off::points + 4 * n + 2, at.y());
    o.setI16At(off::pointCount, n + 1);
    o.setBox(std::min<int>(o.i16(off::left), at.x()), std::min<int>(o.i16(off::top), at.y()),
             std::max<int>(o.i16(off::right), at.x()), std::max<int>(o.i16(off::bottom), at.y()));
}

void EscortOverlay::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!inProgress_)
        return;
    extend(event->position().toPoint());
    update();
}

void EscortOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!inProgress_)
        return;
    extend(event->position().toPoint());
    std::unique_ptr<BoardObject> finished = std::move(inProgress_);
    auto& store = module_.store;
    const int page = store.currentPage();
    if (store.GetBoardObjectCount(page) < kEscortPageObjects) {
        store.AddBoardObject(page, finished.get(), -1);
        manager_.SendDrawObject(DRAW_OBJECT, finished->data(), page, -1);
    }
    update();
}

} // namespace kvo::wescort
