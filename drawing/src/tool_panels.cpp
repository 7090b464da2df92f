/*
 * Builds the drawing panels: a palette of colour swatches with a current-colour cell, a picker of
 * line widths drawn as black bars, and icon button bars for tools and for file commands. Each
 * panel reports a change by posting a message to the notify handle it was given. Only the tool
 * message carries a value, the tool number. Button clicks reach the hosts through the bar's
 * clicked callback, and the tool host decides which button stays checked.
 */
#include "kvo/drawing/tool_panels.h"

#include "kvo/drawing/tool_messages.h"
#include "kvo/window.h"

#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolButton>

namespace kvo::drawing {

namespace {

// Colours are packed as 0x00BBGGRR, red in the low byte, the same way rgb builds them.
QColor fromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
constexpr uint32_t rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// The board's own pictures, found by path so that the web escort, which hosts the same
// panels under another resource module, sees them too.
QImage boardBitmap(int id)
{
    // Magenta pixels are the transparency key: after conversion to ARGB32 each one becomes 0,
    // fully transparent. A picture that fails to load comes back null.
    QImage picture(QStringLiteral(":/kvo/drawing/%1.png").arg(id));
    if (picture.isNull())
        return picture;
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFF00FF)
                row[x] = 0;
    }
    return picture;
}

} // namespace

// Laid out in the default 14 columns, these fill two rows.
const std::array<uint32_t, 28> CColorPaletteWnd::kColours = {
    rgb(0, 0, 0),       rgb(153, 153, 153), rgb(153, 0, 0),     rgb(153, 153, 0),   rgb(0, 153, 0),
    rgb(0, 153, 153),   rgb(0, 0, 153),     rgb(153, 0, 153),   rgb(153, 153, 51),  rgb(0, 51, 51),
    rgb(0, 153, 255),   rgb(0, 51, 153),    rgb(153, 0, 155),   rgb(153, 51, 0),    rgb(255, 255, 255),
    rgb(204, 204, 204), rgb(255, 0, 0),     rgb(255, 255, 0),   rgb(0, 255, 0),     rgb(0, 255, 255),
    rgb(0, 0, 255),     rgb(255, 0, 255),   rgb(255, 255, 153), rgb(0, 255, 153),   rgb(153, 255, 255),
    rgb(153, 153, 255), rgb(255, 0, 153),   rgb(255, 153, 51),
};

CColorSwatch::CColorSwatch(CColorPaletteWnd* owner, uint32_t colour, bool selectable, QWidget* parent)
    : QWidget(parent), owner_(owner), colour_(colour), selectable_(selectable)
{
}

void CColorSwatch::setColour(uint32_t colour)
{
    colour_ = colour;
    update();
}

void CColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A selectable swatch is plain colour; the current-colour cell is drawn as a raised button
    // inset 5 pixels, with its colour inset 8.
    if (selectable_) {
        p.fillRect(rect(), fromColorRef(colour_));
        return;
    }
    p.fillRect(rect(), QColor(237, 237, 237));
    QStyleOptionButton frame;
    frame.initFrom(this);
    frame.rect = rect().adjusted(5, 5, -5, -5);
    frame.state |= QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &frame, &p, this);
    p.fillRect(rect().adjusted(8, 8, -8, -8), fromColorRef(colour_));
}

void CColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the button is released over the swatch, and it notifies the
    // palette's receiver.
    if (event->button() == Qt::LeftButton && selectable_ && rect().contains(event->position().toPoint()))
        owner_->SetCurrentColor(colour_, 1);
}

CColorPaletteWnd::CColorPaletteWnd(QWidget* parent, KvoHWnd notify) : QWidget(parent), notify_(notify) {}

void CColorPaletteWnd::Create(const QRect& rect)
{
    setGeometry(rect);
    client_ = QRect(0, 0, rect.width(), rect.height());
    show();
}

void CColorPaletteWnd::BuildCells(int columns)
{
    qDeleteAll(cells_);
    cells_.clear();
    delete currentCell_;
    // A column count of zero or less falls back to 14.
    columns_ = columns > 0 ? columns : 14;
    const int h = client_.height();
    // The grid starts at x = h - 10, leaving the strip from x = 10 to h - 10 for the
    // current-colour cell.
    const int left = h - 10;
    int x = left, y = 10;
    for (std::size_t i = 0; i < kColours.size(); ++i) {
        auto* cell = new CColorSwatch(this, kColours[i], true, this);
        cell->setGeometry(x, y, kCellSide, kCellSide);
        cell->show();
        cells_.push_back(cell);
        x += kCellSide;
        if ((i + 1) % std::size_t(columns_) == 0) {
            x = left;
            y += kCellSide;
        }
    }
    // Whole rows only: 28 / 14 = 2, so the current cell is as tall as two swatches.
    const int rows = int(kColours.size()) / columns_;
    currentCell_ = new CColorSwatch(this, current_, false, this);
    currentCell_->setGeometry(QRect(QPoint(10, 10), QPoint(h - 10, 10 + kCellSide * rows)).adjusted(0, 0, -1, -1));
    currentCell_->show();
    // A notify of 0 shows the colour without announcing a change.
    SetCurrentColor(current_, 0);
}

void CColorPaletteWnd::SetCurrentColor(uint32_t colour, int notify)
{
    current_ = colour;
    if (currentCell_)
        currentCell_->setColour(colour);
    if (notify)
        postMessage(notify_, WM_DRAWDLG_COLOR_CHANGED, 0, 0);
}

CWidthBar::CWidthBar(CWidthPicker* picker, QWidget* parent) : QWidget(parent), picker_(picker) {}

void CWidthBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void CWidthBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        picker_->releaseAt(mapTo(picker_, event->position().toPoint()));
}

CWidthPicker::CWidthPicker(QWidget* parent, KvoHWnd notify) : QWidget(parent), notify_(notify)
{
    for (auto& bar : bars_) {
        bar = new CWidthBar(this, this);
        bar->show();
    }
}

void CWidthPicker::SetWidth(int width)
{
    width_ = width;
    update();
}

void CWidthPicker::LayoutSizeRects()
{
    int y = 5;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        rects_[i] = QRect(QPoint(5, y), QPoint(width() - 5, y + kWidths[i]));
        // Rectangles are kept with exclusive right and bottom edges, as the bars are sized.
        bars_[i]->setGeometry(5, y, width() - 10, kWidths[i]);
        // Bars stack downwards from y = 5, each as tall as its width, with 10 pixels between them:
        // widths 1 and 3 would sit at y 5 and y 16.
        y = y + kWidths[i] + 10;
    }
}

bool CWidthPicker::releaseAt(QPoint point)
{
    // A hit sets the width, posts the change and returns true; a miss changes nothing.
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const QRect& r = rects_[i];
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom()) {
            width_ = kWidths[i];
            postMessage(notify_, WM_DRAWDLG_WIDTH_CHANGED, 0, 0);
            update();
            return true;
        }
    }
    return false;
}

void CWidthPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (std::size_t i = 0; i < kWidths.size(); ++i) {
        // Only the bar matching the current width is framed, so a width missing from kWidths shows
        // no frame.
        if (kWidths[i] != width_)
            continue;
        const QRect r = rects_[i];
        // A one-pixel frame around the bar, three pixels out on every side.
        p.setPen(QColor(255, 0, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(r.left() - 3, r.top() - 3), QPoint(r.right() + 2, r.bottom() + 2)));
    }
}

void CWidthPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        releaseAt(event->position().toPoint());
}

void CWidthPicker::resizeEvent(QResizeEvent*)
{
    // Each resize stretches the bars to the new width.
    LayoutSizeRects();
}

CommandBar::CommandBar(QWidget* parent, int bitmapId, const std::vector<Button>& buttons, int columns,
                       QSize buttonSize)
    : QWidget(parent)
{
    // Icons are cut from one strip at 17 pixels per image, so image 3 starts at x = 51. If the
    // strip is missing, the buttons get no icons.
    const QImage strip = boardBitmap(bitmapId);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int at = 0;
    for (const Button& b : buttons) {
        if (b.image < 0)
            continue; // a separator takes no cell in rows of icons
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("command%1").arg(b.command));
        button->setAutoRaise(true);
        button->setFixedSize(buttonSize);
        button->setToolTip(QString::fromUtf8(b.tooltip));
        if (!strip.isNull()) {
            button->setIcon(QIcon(QPixmap::fromImage(strip.copy(b.image * 17, 0, 17, 16))));
            button->setIconSize(QSize(17, qMin(16, buttonSize.height() - 1)));
        }
        const int command = b.command;
        QObject::connect(button, &QToolButton::clicked, this, [this, command] {
            if (clicked)
                clicked(command);
        });
        // Cells fill left to right, so with 2 columns the fifth button goes to row 2, column 0.
        grid->addWidget(button, at / columns, at % columns);
        buttons_.emplace_back(b.command, button);
        ++at;
    }
}

QToolButton* CommandBar::button(int command) const
{
    // A linear search; it returns nullptr for a command that has no button.
    for (const auto& [c, b] : buttons_)
        if (c == command)
            return b;
    return nullptr;
}

bool CommandBar::enableButton(int command, bool enable)
{
    QToolButton* b = button(command);
    if (b)
        b->setEnabled(enable);
    return b != nullptr;
}

namespace {
const std::vector<CommandBar::Button> kToolButtons = {
    {200, 0, "Select"},         {201, 1, "Delete"},           {202, 2, "Pen Drawing"},
    {203, 3, "Color Drawing"},  {204, 4, "Draw Line"},        {205, 5, "Text Input"},
    {206, 6, "Rectangle"},      {207, 7, "Filled Rectangle"}, {208, 8, "Draw Ellipse"},
    {209, 9, "Draw Filled Ellipse"},
};
const std::vector<CommandBar::Button> kFileButtons = {
    {kFileOpen, 0, "Open"}, {kFileSave, 1, "Save"}, {kFileSeparator, -1, ""}, {kFilePrint, 2, "Printing."},
    {kFileScan, 3, "Scanning"},
};
} // namespace

CToolsToolBar::CToolsToolBar(QWidget* parent) : CommandBar(parent, 1002, kToolButtons, 2, QSize(27, 23))
{
    // Every tool button toggles, and Select starts checked.
    for (const auto& b : kToolButtons)
        button(b.command)->setCheckable(true);
    button(200)->setChecked(true);
}

void CToolsToolBar::CheckTool(int command)
{
    // Commands outside 200 to 209 are ignored. The previously pressed button is unchecked before
    // the new one is checked.
    if (command < 200 || command > 209)
        return;
    if (QToolButton* old = button(pressed_))
        old->setChecked(false);
    button(command)->setChecked(true);
    pressed_ = command;
}

CToolsHostWnd::CToolsHostWnd(QWidget* parent, KvoHWnd notify) : QWidget(parent), notify_(notify)
{
    setObjectName(QStringLiteral("toolsHost"));
    // The second corner is treated as exclusive, so the host is 55 by 115 pixels at (8, 33).
    setGeometry(QRect(QPoint(8, 33), QPoint(63, 148)).adjusted(0, 0, -1, -1));
    bar_ = new CToolsToolBar(this);
    bar_->setGeometry(rect());
    // The host decides what a click does, so a button keeps the pressed state it sets.
    bar_->clicked = [this](int command) {
        // A checkable button has already toggled itself by now. This restores the pressed tool's
        // check and clears the clicked button's, leaving SelectTool to set the state.
        bar_->CheckTool(bar_->pressedCommand());
        if (QToolButton* b = bar_->button(command); b && command != bar_->pressedCommand())
            b->setChecked(false);
        SelectTool(command - 200);
    };
    show();
}

void CToolsHostWnd::SelectTool(int tool)
{
    if (tool < 0 || tool > 9)
        return;
    // Delete does not stay pressed: the current tool stays checked, and the selection is still
    // posted.
    if (tool != TOOL_DELETE)
        bar_->CheckTool(200 + tool);
    // The tool number, 0 to 9, travels in the last argument.
    postMessage(notify_, WM_DRAWDLG_TOOL_SELECTED, 0, tool);
}

void CToolsHostWnd::EnableTool(int command, bool enable)
{
    if (command >= 200 && command <= 209)
        bar_->enableButton(command, enable);
}

CFileHostWnd::CFileHostWnd(QWidget* parent, KvoHWnd notify) : QWidget(parent), notify_(notify)
{
    setObjectName(QStringLiteral("fileHost"));
    setGeometry(QRect(QPoint(8, 0), QPoint(58, 30)).adjusted(0, 0, -1, -1));
    bar_ = new CommandBar(this, 1001, kFileButtons, 2, QSize(25, 15));
    bar_->setGeometry(rect());
    bar_->clicked = [this](int command) {
        static constexpr uint32_t kMessages[] = {WM_WBRDDLG_OPEN, WM_WBRDDLG_SAVE, WM_WBRDDLG_PRINT, WM_WBRDDLG_SCANNER};
        if (command >= kFileOpen && command <= kFileScan)
            postMessage(notify_, kMessages[command - kFileOpen], 0, 0);
    };
    show();
}

void CFileHostWnd::EnableCommand(int command, bool enable)
{
    if (command >= kFileOpen && command <= kFileSeparator)
        bar_->enableButton(command, enable);
}

} // namespace kvo::drawing
