/*
 * Builds the chat window: a frameless skinned dialog holding the display box, the input box, a
 * ticking position line, five toolbar buttons, two talk buttons, and a popup emoticon picker. The
 * constructor creates every child and wires the input's and display's callbacks to the
 * ChatWindowContext, whose manager receives hub messages through post(); with no manager, those
 * actions do nothing. Toolbar clicks reach onToolbar by entry index, and the picker calls
 * insertEmoticonTag with the chosen cell. The window moves and resizes itself from mouse drags,
 * choosing the edge with sideAt, and lays out its children in resizeEvent.
 */
#include "text_box_dlg.h"

#include "kvo/display_text.h"
#include "kvo/paths.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/text_codec.h"
#include "kvo/window_helpers.h"
#include "text_convert.h"
#include "text_pictures.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <ctime>

namespace kvo::text {

using namespace text_pictures;

namespace {

constexpr uint32_t kButtonStyle = kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE | kvo::skin::WS_TABSTOP;
constexpr int kTemplateId = 3066;
// How many pixels in from each edge a press counts as grabbing that edge.
constexpr int kBorderGrip = 4;
// RGB values for the position line's fill and its top and bottom rules.
constexpr QRgb kPositionBackground = 0xEDFBF8;
constexpr QRgb kPositionLine = 0x4F9B88;

// index is what onToolbar switches on, not the button's place in kToolbar; index 2 has no button.
// resizeEvent places buttons in array order, matching its five positions.
struct ToolbarEntry {
    int index, id, bitmap;
    const char* tip;
};
constexpr ToolbarEntry kToolbar[] = {
    {0, kFontButtonId, kFontButton, "Font"},
    {1, kEmoticonButtonId, kEmoticonButton, "Emoticons"},
    {3, kSaveButtonId, kSaveButton, "Save"},
    {4, kHideButtonId, kHideButton, "Hide"},
    {5, kLeaveButtonId, kLeaveButton, "Go To Sub Room List"},
};

// The frame pieces of the background picture, as left, top, right, bottom.
constexpr int kFramePieces[8][4] = {
    {76, 0, 132, 72},    // top
    {76, 182, 132, 264}, // bottom
    {0, 72, 76, 182},    // left
    {132, 72, 153, 182}, // right
    {0, 0, 76, 72},      // top-left
    {132, 0, 153, 72},   // top-right
    {0, 182, 76, 264},   // bottom-left
    {132, 182, 153, 264} // bottom-right
};

// Returns an empty string when the dialog is cancelled or no file is chosen, and the caller then
// starts no capture. A name typed without a suffix gets ".txt".
std::string askCapturePath(QWidget* parent, const std::string& suggested)
{
    QFileDialog dialog(parent, QStringLiteral("Save"), QString::fromStdString(suggested),
                       QStringLiteral("Capture Files(*.txt) (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QString::fromStdString(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The emoticon picker

CEmoticonPickerDlg::CEmoticonPickerDlg(CTextBoxDlg* owner, QPoint anchor, const std::vector<QImage>& images)
    : QDialog(owner, Qt::Popup | Qt::FramelessWindowHint), owner_(owner), images_(images)
{
    // Closing the popup also deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // Every cell is laid out at the first image's size; with no images, the size is invalid.
    const QSize cell = images.empty() ? QSize() : images.front().size();
    layout_ = layoutPicker(anchor, cell, static_cast<int>(images.size()));
    // With an empty window from the layout, the popup keeps its default geometry.
    if (!layout_.window.isEmpty())
        setGeometry(layout_.window);
}

// Returns the index of the first cell holding the point, or -1 outside all cells.
int CEmoticonPickerDlg::cellAt(QPoint point) const
{
    for (std::size_t i = 0; i < layout_.cells.size(); ++i)
        if (layout_.cells[i].contains(point))
            return static_cast<int>(i);
    return -1;
}

void CEmoticonPickerDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (std::size_t i = 0; i < layout_.cells.size(); ++i)
        p.drawImage(layout_.cells[i].topLeft(), images_[i]);
    if (hovered_ >= 0) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one pixel so that its right and bottom lines fall inside the
        // cell.
        p.drawRect(layout_.cells[static_cast<std::size_t>(hovered_)].adjusted(0, 0, -1, -1));
    }
}

void CEmoticonPickerDlg::mouseMoveEvent(QMouseEvent* event)
{
    const int cell = cellAt(event->position().toPoint());
    // Leaving all cells keeps the last highlight; the view repaints only when a new cell is
    // entered.
    if (cell >= 0 && cell != hovered_) {
        hovered_ = cell;
        update();
    }
}

void CEmoticonPickerDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // A right click, or a click outside the cells, closes the popup without inserting anything.
    const int cell = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    if (cell >= 0 && owner_)
        owner_->insertEmoticonTag(cell);
    close();
}

// ---------------------------------------------------------------------------------------------
// The position line

CCurPositionWnd::CCurPositionWnd(QWidget* parent) : QWidget(parent)
{
    // Clicks fall through to the window, which is dragged by them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only an initial place; the owner's resizeEvent sets the real geometry.
    setGeometry(30, 0, 100, 20);
    raise();
}

void CCurPositionWnd::SetText(const std::string& ansi)
{
    ticker_.setText(ansi);
    // Each new text restarts the timer, and tickOnce stops it once the ticker says there is
    // nothing more to move.
    timer_.start(Ticker::kIntervalMs, this);
    update();
}

void CCurPositionWnd::tickOnce()
{
    if (!ticker_.tick())
        timer_.stop();
    update();
}

void CCurPositionWnd::timerEvent(QTimerEvent* event)
{
    // Only this widget's own timer ticks the text; other timers go to the base class.
    if (event->timerId() == timer_.timerId())
        tickOnce();
    else
        QWidget::timerEvent(event);
}

void CCurPositionWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kPositionBackground));
    p.setPen(QColor::fromRgb(kPositionLine));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    // With no text, only the fill and the two rules are drawn.
    if (ticker_.drawn().empty())
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    p.setFont(font);
    p.setPen(Qt::black);
    // The text is inset one pixel, so it stays between the two rules.
    p.drawText(QRect(1, 1, width() - 1, height() - 2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               kvo::displayableText(QString::fromStdString(fromAnsi(ticker_.drawn()))));
}

// ---------------------------------------------------------------------------------------------
// The chat window

CTextBoxDlg::CTextBoxDlg(ChatWindowContext context) : CDibDialog(kTemplateId, nullptr), context_(std::move(context))
{
    // Frameless, so moving and resizing are done by this class's own mouse handlers.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Chat"));
    setMinimumSize(kChatMinWidth, kChatMinHeight);
    for (int i = 0; i < 8; ++i)
        frameRects_.SetFrameRect(i, kFramePieces[i][0], kFramePieces[i][1], kFramePieces[i][2], kFramePieces[i][3]);
    SetBackground(kChatFrame, Frame);
    title_ = kvo::skin::loadBitmapResource(kChatTitle);

    input_ = new CTextInputEdit(this);
    input_->setObjectName(QStringLiteral("input"));
    input_->loadFormat(context_.userIniPath, context_.pixelsPerInch);
    // Each line entered goes to the manager with the input's current style; with no manager, it is
    // dropped.
    input_->sendLine = [this](const Utf16& line) {
        if (context_.manager)
            context_.manager->sendTextRecord(line, input_->currentFormat(), SELF_SLOT, true);
    };
    input_->insertSentence = [this](int n) {
        if (context_.insertSentence)
            context_.insertSentence(n);
    };
    input_->linkClicked = [this](const Utf16& link) { onLinkClicked(link); };

    display_ = new CTextDisplayEdit(this);
    display_->setObjectName(QStringLiteral("display"));
    display_->setFolders(context_.folders);
    if (context_.emoticons)
        display_->setEmoticons(*context_.emoticons);
    display_->linkClicked = [this](const Utf16& link) { onLinkClicked(link); };
    display_->soundShown = [this](const std::string& path) {
        if (!context_.manager)
            return;
        // The path is queued before the hub is notified, so the hub finds it when it handles the
        // message.
        context_.manager->soundQueue().push_back(path);
        context_.manager->postToHub(WM_HUB_PLAY_TEXT_SOUND, 0, 0);
    };

    for (const ToolbarEntry& entry : kToolbar) {
        auto* button = new CToolbarButton(this, entry.index);
        button->Create(kButtonStyle, 0, 0, entry.bitmap, 4, 1, kHandCursor, this, entry.id);
        button->CreateToolTip(entry.id, QString::fromLatin1(entry.tip));
        // The cursor's screen position goes along so that the emoticon picker opens where the
        // click was.
        connect(button, &QAbstractButton::clicked, this, [this, index = entry.index] { onToolbar(index, QCursor::pos()); });
        toolbar_.push_back(button);
    }
    talk_ = new CTalkButton(this, CTalkButton::Talk);
    talk_->Create(kButtonStyle, 16, 62, kTalkButton, 4, 1, kHandCursor, this, kTalkButtonId);
    talk_->CreateToolTip(kTalkButtonId, QStringLiteral("Talk"));
    // Pressing and releasing each post the talk state; see onTalkPressed.
    connect(talk_, &QAbstractButton::pressed, this, [this] { onTalkPressed(true); });
    connect(talk_, &QAbstractButton::released, this, [this] { onTalkPressed(false); });
    always_ = new CTalkButton(this, CTalkButton::AlwaysMode);
    always_->Create(kButtonStyle, 16, 118, kAlwaysOffButton, 4, 1, kHandCursor, this, kAlwaysButtonId);
    always_->CreateToolTip(kAlwaysButtonId, QStringLiteral("Always Mode"));
    connect(always_, &QAbstractButton::clicked, this, [this] { onAlwaysModeClicked(); });

    position_ = new CCurPositionWnd(this);
    position_->setObjectName(QStringLiteral("position"));
    // Every child must exist before this resize, because resizeEvent places display_, input_,
    // position_ and the toolbar buttons.
    resize(kChatWindowWidth, kChatWindowHeight);
}

CTextBoxDlg::~CTextBoxDlg()
{
    // The input's style is saved before the window goes, and any capture file is closed.
    if (input_)
        input_->saveFormat(context_.userIniPath);
    capture_.stop();
    // The window unregisters itself only if it is still the manager's chat view.
    if (context_.manager && context_.manager->chatView() == this)
        context_.manager->setChatView(nullptr);
}

CTextBoxDlg* CTextBoxDlg::create(ChatWindowContext context)
{
    auto* window = new CTextBoxDlg(std::move(context));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, the window's own size stands in for the screen's when choosing the origin.
    const QSize full = screen ? screen->availableGeometry().size() : QSize(kChatWindowWidth, kChatWindowHeight);
    window->setGeometry(QRect(chatWindowOrigin(full), QSize(kChatWindowWidth, kChatWindowHeight)));
    window->show();
    window->raise();
    return window;
}

// Returns nullptr for an id no button has; onToolbar relies on the save button being in kToolbar.
CSkinButton* CTextBoxDlg::button(int controlId) const
{
    for (CToolbarButton* b : toolbar_)
        if (b->ControlId() == controlId)
            return b;
    if (controlId == kTalkButtonId)
        return talk_;
    if (controlId == kAlwaysButtonId)
        return always_;
    return nullptr;
}

TextFormat CTextBoxDlg::inputFormat() const { return input_ ? input_->currentFormat() : TextFormat{}; }

void CTextBoxDlg::insertIntoInput(std::string_view ansi)
{
    input_->ReplaceSelectionText(ansi, std::nullopt);
    input_->setFocus();
}

void CTextBoxDlg::AppendText(const Utf16& text, const TextFormat& format)
{
    // The capture file gets the text as it arrives, before the display handles it.
    if (capture_.capturing())
        capture_.write(text);
    display_->AppendTaggedText(text, format);
}

void CTextBoxDlg::ShowAll(int show)
{
    // Hiding the window also closes an open picker.
    if (!show && picker_)
        picker_->close();
    setVisible(show != 0);
}

void CTextBoxDlg::ClearDisplay() { display_->clearHistory(); }

void CTextBoxDlg::SetTransparency(unsigned percent) { SetWindowTransparency(this, percent); }

void CTextBoxDlg::ClearTransparency() { ClearWindowTransparency(this); }

void CTextBoxDlg::post(unsigned message, intptr_t wParam, intptr_t lParam)
{
    if (context_.manager)
        context_.manager->postToHub(message, wParam, lParam);
}

void CTextBoxDlg::onToolbar(int index, QPoint screenPoint)
{
    switch (index) {
    case 0:
        input_->ChooseFont();
        break;
    case 1:
        // While picker_ is set, no second picker opens.
        if (!picker_ && context_.emoticons) {
            picker_ = new CEmoticonPickerDlg(this, screenPoint, *context_.emoticons);
            picker_->show();
        }
        break;
    case 3: {
        // The save button toggles: with a capture running, it stops the capture.
        if (capture_.capturing()) {
            stopCapture();
            break;
        }
        kvo::ensureDirectory(context_.captureFolder);
        // The suggested name is the capture folder joined with a name made from the current time.
        const std::string suggested = context_.captureFolder + captureFileName(std::time(nullptr));
        const std::string path =
            context_.chooseCapturePath ? context_.chooseCapturePath(suggested) : askCapturePath(this, suggested);
        // The button switches to its stop picture only when the capture really started.
        if (!path.empty() && capture_.start(path))
            button(kSaveButtonId)->SetBitmap(kSaveStopButton);
        break;
    }
    case 4:
        ShowAll(0);
        // The window hides itself first, then tells the hub.
        post(WM_HUB_TEXT_HIDDEN, 0, 1);
        break;
    case 5:
        post(WM_HUB_LEAVE_ROOM, 0, 0);
        break;
    default:
        break;
    }
}

void CTextBoxDlg::stopCapture()
{
    capture_.stop();
    button(kSaveButtonId)->SetBitmap(kSaveButton);
}

// wParam is 1 for pressed and 0 for released; lParam carries the current always mode.
void CTextBoxDlg::onTalkPressed(bool down) { post(WM_HUB_TALK_STATE, down ? 1 : 0, alwaysMode_); }

void CTextBoxDlg::onAlwaysModeClicked()
{
    // alwaysMode_ flips between 0 and 1. The always button's picture is kAlwaysOffButton plus the
    // mode, so the on picture's id is the next one. The talk button is disabled while always mode
    // is on.
    alwaysMode_ = alwaysMode_ ? 0 : 1;
    talk_->SetBitmap(alwaysMode_ ? kTalkAlwaysButton : kTalkButton);
    always_->SetBitmap(kAlwaysOffButton + alwaysMode_);
    talk_->setEnabled(alwaysMode_ == 0);
    post(WM_HUB_TALK_STATE, alwaysMode_, alwaysMode_);
}

void CTextBoxDlg::onLinkClicked(const Utf16& link)
{
    // Empty links, and windows with no link store, are ignored.
    if (link.empty() || !context_.lastLink)
        return;
    // A link too long for the store is never offered (the pattern bounds it), so store() only
    // refuses what the hub could not open whole.
    if (context_.lastLink->store(link))
        post(WM_HUB_OPEN_LINK, 0, 0);
}

void CTextBoxDlg::insertEmoticonTag(int i)
{
    // The picker's cell number becomes a tag; cell 3 appends "$3$" at the end of the input.
    input_->AppendUnicodeText(u"$" + utf8ToUtf16(std::to_string(i)) + u"$", std::nullopt);
    input_->setFocus();
}

void CTextBoxDlg::resizeEvent(QResizeEvent* event)
{
    CDibDialog::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    // Example: for a 400 by 300 window, the display sits at (58, 58) at 321 by 181, and the input
    // at (58, 246) at 321 by 34.
    display_->setGeometry(58, 58, cx - 79, cy - 119);
    input_->setGeometry(58, cy - 54, cx - 79, 34);
    position_->setGeometry(67, 37, cx - 85, 15);
    // In kToolbar order: font and emoticons at the bottom left, then save, hide and leave along
    // the top right.
    const QPoint places[] = {{14, cy - 57}, {14, cy - 37}, {cx - 90, 5}, {cx - 64, 5}, {cx - 39, 5}};
    for (std::size_t i = 0; i < toolbar_.size(); ++i)
        toolbar_[i]->move(places[i]);
    update();
}

void CTextBoxDlg::paintEvent(QPaintEvent* event)
{
    CDibDialog::paintEvent(event);
    QPainter p(this);
    DrawMaskedBitmap(&title_, &p, 10, 5, kvo::skin::kKeyColour);
}

// Returns a WMSZ code for the edge or corner under the point, or 0 inside, which means move.
// Example: (2, 2) is within 4 pixels of both the top and left edges, so it gives WMSZ_TOPLEFT.
int CTextBoxDlg::sideAt(QPoint point) const
{
    const bool left = point.x() < kBorderGrip;
    const bool right = point.x() >= width() - kBorderGrip;
    const bool top = point.y() < kBorderGrip;
    const bool bottom = point.y() >= height() - kBorderGrip;
    if (top)
        return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
    if (bottom)
        return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    return left ? WMSZ_LEFT : right ? WMSZ_RIGHT : 0;
}

void CTextBoxDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return CDibDialog::mousePressEvent(event);
    // The press point and the geometry at that moment are kept, so each move is measured from the
    // start and cannot drift.
    dragSide_ = sideAt(event->position().toPoint());
    dragStart_ = event->globalPosition().toPoint();
    dragGeometry_ = geometry();
    event->accept();
}

void CTextBoxDlg::mouseMoveEvent(QMouseEvent* event)
{
    // A negative side means no drag; mouseReleaseEvent sets -1.
    if (dragSide_ < 0)
        return CDibDialog::mouseMoveEvent(event);
    const QPoint delta = event->globalPosition().toPoint() - dragStart_;
    if (dragSide_ == 0) {
        move(dragGeometry_.topLeft() + delta);
        return;
    }
    // QRect's right() and bottom() are inclusive, so one is added for EdgeRect's edges. Example: x
    // 100 and width 400 give right() 499, so r.right is 500.
    EdgeRect r{dragGeometry_.left(), dragGeometry_.top(), dragGeometry_.right() + 1, dragGeometry_.bottom() + 1};
    const int s = dragSide_;
    if (s == WMSZ_LEFT || s == WMSZ_TOPLEFT || s == WMSZ_BOTTOMLEFT)
        r.left += delta.x();
    if (s == WMSZ_RIGHT || s == WMSZ_TOPRIGHT || s == WMSZ_BOTTOMRIGHT)
        r.right += delta.x();
    if (s == WMSZ_TOP || s == WMSZ_TOPLEFT || s == WMSZ_TOPRIGHT)
        r.top += delta.y();
    if (s == WMSZ_BOTTOM || s == WMSZ_BOTTOMLEFT || s == WMSZ_BOTTOMRIGHT)
        r.bottom += delta.y();
    // constrainSizing may adjust the rectangle for the dragged side before it is applied.
    constrainSizing(r, s);
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CTextBoxDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends any drag, so later moves without a press do nothing.
    dragSide_ = -1;
    CDibDialog::mouseReleaseEvent(event);
}

void CTextBoxDlg::done(int result)
{
    // The window is modeless: OK and Cancel (Escape) end it.
    QDialog::done(result);
    // The window is deleted once control returns to the event loop, not inside the handler that
    // ended it.
    deleteLater();
}

} // namespace kvo::text
