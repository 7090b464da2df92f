/*
 * Draws a frameless panel with CDibDialog's frame picture, cut into the pieces below, and paints
 * the panel's title over it. The list is laid into the frame's inside and the caption buttons are
 * placed from the right edge, again on each resize. Mouse presses on the 5-pixel border resize the
 * panel, through the platform's resize when it takes it, or else by tracking the mouse and
 * clamping with limitPanelSizing. Other left presses go to WindowDrag. The destructor stores the
 * frame rectangle in the settings, and Enter, Escape and reject all lead to onEnterOrEscape.
 */
#include "panels/list_panel.h"

#include "comm_pictures.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/window_helpers.h"
#include "panels/comm_list_ctrl.h"
#include "panels/panel_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace kvo::comm {
namespace {

// Source pieces of the frame picture (92 x 197): its 33-pixel head carries the title and the
// buttons, its 12-pixel sides and 13-pixel foot frame the list.
constexpr struct {
    // Each piece is left, top, right and bottom in the frame picture, and its position in the
    // array is the piece index given to SetFrameRect.
    int left, top, right, bottom;
} kFramePieces[] = {
    {12, 0, 80, 33},    // top
    {12, 184, 80, 197}, // bottom
    {0, 33, 12, 184},   // left
    {80, 33, 92, 184},  // right
    {0, 0, 12, 33},     // top left
    {80, 0, 92, 33},    // top right
    {0, 184, 12, 197},  // bottom left
    {80, 184, 92, 197}, // bottom right
};

constexpr QPoint kTitleAt(10, 5);
constexpr int kButtonTop = 6;
// The list's place follows from the frame: a 300 x 200 panel puts it at (12, 33), sized 276 x 155.
constexpr int kListLeft = 12, kListTop = 33, kListSideMargins = 24, kListTopAndFoot = 45;
// How close to the window's edge a press resizes rather than moves it.
constexpr int kBorderGrip = 5;

// The panel transparency holds one percent per byte. The friend panel gets byte 0, which
// applyCreationTransparency treats as none.
int transparencyByte(PanelKind kind)
{
    switch (kind) {
    case PanelKind::TopRoom:
        return 1;
    case PanelKind::Room:
        return 2;
    case PanelKind::User:
        return 3;
    case PanelKind::Friend:
        break;
    }
    return 0;
}

} // namespace

CListPanel::CListPanel(CommCore& core, PanelDialogs& dialogs, PanelKind kind, int templateId, int titleBitmapId)
    : CDibDialog(templateId, nullptr)
    , core_(core)
    , dialogs_(dialogs)
    , kind_(kind)
    , drag_(this)
{
    // The window has no system frame, so the mouse handlers below do its moving and resizing.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setObjectName(QString::number(templateId));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    SetBackground(comm_pictures::kPanelFrame, Frame);
    for (int i = 0; i < CSkinFrameRects::PieceCount; ++i) {
        const auto& p = kFramePieces[i];
        frameRects_.SetFrameRect(i, p.left, p.top, p.right, p.bottom);
    }
    title_.LoadFromResource(titleBitmapId);
    titlePixmap_ = skin::keyedPixmap(title_.Image());
    // Only the default rectangle's right and bottom are used, as the width and height.
    setMinimumSize(minimumPanelWidth(kind), minimumPanelHeight(kind));
    const PanelRect defaults = defaultPanelRect(kind);
    resize(defaults.right, defaults.bottom);
}

CListPanel::~CListPanel()
{
    // Without settings nothing is stored. The frame rectangle is stored with right and bottom just
    // past it: a 300 x 200 frame at (100, 50) becomes 100, 50, 400, 250.
    if (PanelRect* saved = savedRect()) {
        const QRect r = frameGeometry();
        *saved = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
}

PanelRect* CListPanel::savedRect() const
{
    if (!core_.state.settings)
        return nullptr;
    CommSettingsRecord& s = *core_.state.settings;
    switch (kind_) {
    case PanelKind::TopRoom:
        return &s.topRoomPanel;
    case PanelKind::Room:
        return &s.roomPanel;
    case PanelKind::User:
        return &s.userPanel;
    case PanelKind::Friend:
        break;
    }
    // The friend panel uses the last slot.
    return &s.friendPanel;
}

CPanelButton* CListPanel::CaptionButton(int action) const
{
    // The first button with the action wins.
    for (const PlacedButton& b : buttons_)
        if (b.button->Action() == action)
            return b.button;
    return nullptr;
}

void CListPanel::setList(CCommListCtrl* list)
{
    list_ = list;
    const PanelRect defaults = defaultPanelRect(kind_);
    // Where the list stands until the first layout moves it under the title.
    const QPoint first = kind_ == PanelKind::Friend ? QPoint(10, 40) : QPoint(10, 20);
    // This first rectangle only sizes the list for refitFillColumn. layoutChildren then moves it
    // to its place under the title.
    list_->setGeometry(QRect(first, QPoint(defaults.right - 15, defaults.bottom - 10)));
    list_->refitFillColumn();
    layoutChildren();
}

void CListPanel::addCaptionButton(int action, int controlBase, int bitmapId, const char* toolTip, int rightOffset)
{
    auto* button = new CPanelButton(this, action);
    // Each button's control id is controlBase plus its action.
    button->Create(this, controlBase + action, bitmapId, 1, 0, 4);
    button->CreateToolTip(controlBase + action, QString::fromLatin1(toolTip));
    const QImage strip = skin::loadBitmapResource(bitmapId);
    // Only the strip's first frame, FrameWidth pixels wide, is measured, and its opaque region's
    // bounding box gives where the shape starts.
    const QRect shape =
        CBitmapRegion::BitmapToRegion(strip.copy(0, 0, button->FrameWidth(), strip.height())).boundingRect();
    buttons_.push_back({button, rightOffset, shape.topLeft()});
    // Each added button is placed at once, so the order of addCaptionButton calls does not matter.
    layoutChildren();
}

void CListPanel::hideByButton(uint32_t notice)
{
    hide();
    // The window is hidden before the notice is posted.
    core_.post(notice);
}

void CListPanel::applyCreationTransparency()
{
    const int byte = transparencyByte(kind_);
    // Nothing happens for the friend panel (byte 0) or unless the transparency is marked applied
    // with 1.
    if (byte == 0 || core_.state.transparencyApplied != 1)
        return;
    // The byte is shifted down to the bottom: for the room panel, byte 2, a value of 0x00460000
    // gives 70 percent.
    const unsigned percent = (core_.state.panelTransparency >> (8 * byte)) & 0xFF;
    // As when the transparency is applied to a panel that exists: 100 or more is opaque.
    if (percent >= 100)
        ClearWindowTransparency(this);
    else
        SetWindowTransparency(this, percent);
}

void CListPanel::layoutChildren()
{
    const int cx = width(), cy = height();
    if (list_)
        list_->setGeometry(kListLeft, kListTop, cx - kListSideMargins, cy - kListTopAndFoot);
    for (const PlacedButton& b : buttons_)
        b.button->move(cx - b.button->FrameWidth() - b.rightOffset + b.shapeOrigin.x(), kButtonTop + b.shapeOrigin.y());
    update();
}

void CListPanel::resizeEvent(QResizeEvent* event)
{
    CDibDialog::resizeEvent(event);
    layoutChildren();
}

void CListPanel::paintEvent(QPaintEvent* event)
{
    CDibDialog::paintEvent(event);
    QPainter painter(this);
    // The title is painted after the base paints the frame, so it lies on top.
    painter.drawPixmap(kTitleAt, titlePixmap_);
}

bool CListPanel::edgeAt(const QPoint& pos, SizingEdge& edge, Qt::Edges& edges) const
{
    // Within 5 pixels of an edge counts as that edge. Near a corner, both of its edges count.
    const bool left = pos.x() < kBorderGrip, right = pos.x() >= width() - kBorderGrip;
    const bool top = pos.y() < kBorderGrip, bottom = pos.y() >= height() - kBorderGrip;
    edges = {};
    if (left)
        edges |= Qt::LeftEdge;
    if (right)
        edges |= Qt::RightEdge;
    if (top)
        edges |= Qt::TopEdge;
    if (bottom)
        edges |= Qt::BottomEdge;
    // Top and bottom are tested first, so a corner takes the diagonal edge. With no edge under the
    // point, edge is left as it was.
    if (top)
        edge = left ? SizingEdge::TopLeft : right ? SizingEdge::TopRight : SizingEdge::Top;
    else if (bottom)
        edge = left ? SizingEdge::BottomLeft : right ? SizingEdge::BottomRight : SizingEdge::Bottom;
    else if (left || right)
        edge = left ? SizingEdge::Left : SizingEdge::Right;
    return edges != Qt::Edges{};
}

void CListPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        CDibDialog::mousePressEvent(event);
        return;
    }
    SizingEdge edge{};
    Qt::Edges edges;
    if (edgeAt(event->position().toPoint(), edge, edges)) {
        // When the platform accepts the system resize, the panel sees no more of the gesture.
        // Otherwise the resize is tracked by hand below.
        if (QWindow* handle = windowHandle(); handle && handle->startSystemResize(edges))
            return;
        resizing_ = true;
        resizeEdge_ = edge;
        // Each move is measured from this starting geometry and grab point, not from the last
        // move, so steps do not add up errors.
        resizeStart_ = geometry();
        resizeGrab_ = event->globalPosition().toPoint();
        return;
    }
    drag_.press(event);
}

void CListPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (resizing_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->globalPosition().toPoint() - resizeGrab_;
        // The geometry is turned into left, top, right and bottom, so that one side moves while
        // the other stays put.
        PanelRect r{resizeStart_.left(), resizeStart_.top(), resizeStart_.left() + resizeStart_.width(),
                    resizeStart_.top() + resizeStart_.height()};
        switch (resizeEdge_) {
        case SizingEdge::Left:
            r.left += delta.x();
            break;
        case SizingEdge::Right:
            r.right += delta.x();
            break;
        case SizingEdge::Top:
            r.top += delta.y();
            break;
        case SizingEdge::Bottom:
            r.bottom += delta.y();
            break;
        case SizingEdge::TopLeft:
            r.left += delta.x();
            r.top += delta.y();
            break;
        case SizingEdge::TopRight:
            r.right += delta.x();
            r.top += delta.y();
            break;
        case SizingEdge::BottomLeft:
            r.left += delta.x();
            r.bottom += delta.y();
            break;
        case SizingEdge::BottomRight:
            r.right += delta.x();
            r.bottom += delta.y();
            break;
        }
        // The rectangle is clamped for the panel kind and the edge being dragged.
        r = limitPanelSizing(kind_, r, resizeEdge_);
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        return;
    }
    // When no drag is under way, the move goes to the base.
    if (!drag_.move(event))
        CDibDialog::mouseMoveEvent(event);
}

void CListPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing ends a resize and a drag alike.
    resizing_ = false;
    drag_.release();
    CDibDialog::mouseReleaseEvent(event);
}

void CListPanel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Both Return and the keypad Enter count. Accepting the key keeps the base from handling it.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        onEnterOrEscape();
        return;
    }
    CDibDialog::keyPressEvent(event);
}

// Closing the dialog by reject goes the same way. The default onEnterOrEscape does nothing, so a
// panel that does not override it stays open.
void CListPanel::reject() { onEnterOrEscape(); }

} // namespace kvo::comm
