/*
 * Implements the camera control dialog, the path dialog it widens into and the pan/tilt grid
 * inside that path dialog. Each of the three edits the head's record in the host's records array;
 * the control dialog alone sends a command, through SendHeadCommand or Direction, to
 * host.sendCommand. "More >>" creates the path dialog as a child placed to the right of the
 * compact area, and "<< Less" deletes it. The grid turns clicks into pan/tilt values through
 * PanTiltGridMap and either sets the target or adds path points. Hidden MessageRelay windows
 * receive the library's posted notices, and the host's moveState drives which controls are
 * enabled.
 */
#include "camera/camera_dialogs.h"

#include "app_pictures.h"
#include "camera_records/head_records.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvo/window_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kvo::app::camera {

namespace {

// Notice numbers compared in the relays' handlers: the path dialog reacts only to the first, the
// control dialog only to the second.
constexpr uint32_t WM_HEADWND_POSITION_CHANGED = 0x91FA;
constexpr uint32_t WM_LOCRMTCON_CONTROLLER_CHANGED = 0x91FD;
constexpr int kGridControlId = 38293;
// Direction button i gets control id 91500 + i. Its picture and position come from kDirections[i],
// and Direction writes the same index as the record's command, so the table's order fixes each
// button's command.
constexpr int kDirectionButtonBase = 91500;

struct DirectionLook {
    int bitmap, x, y;
};
constexpr DirectionLook kDirections[5] = {
    {app_pictures::kHeadLeftButton, 14, 183},  {app_pictures::kHeadRightButton, 89, 182},
    {app_pictures::kHeadUpButton, 34, 164},    {app_pictures::kHeadDownButton, 33, 239},
    {app_pictures::kHeadCentreButton, 51, 201},
};

QString text(const std::string& s) { return QString::fromStdString(s); }

// Appends only; the list is not cleared first.
void fillList(QComboBox* list, const std::vector<std::string>& items)
{
    for (const std::string& item : items)
        list->addItem(text(item));
}

QPushButton* pushButton(const char* label, int id, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(label), parent);
    // Object names follow the pattern "c" plus the id; the grid and the lists use the same
    // pattern.
    button->setObjectName(QStringLiteral("c%1").arg(id));
    // With auto-default off, Enter does not press whichever button last had focus.
    button->setAutoDefault(false);
    return button;
}

// The point name dialog: keeps itself open while check refuses the name.
std::optional<std::string> runPointNameDialog(const std::function<std::optional<std::string>(const std::string&)>& check)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Set Point Name"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Point Name"), &dialog));
    auto* edit = new QLineEdit(&dialog);
    // The edit accepts at most 10 characters.
    edit->setMaxLength(10);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK closes the dialog only when check returns nothing. Otherwise the refusal is shown, and
    // the edit is cleared only when the refusal is kNameUsed, so the user can retry without
    // reopening.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const auto refusal = check(edit->text().toStdString());
        if (!refusal)
            return dialog.accept();
        informUser(*refusal);
        if (*refusal == kNameUsed)
            edit->clear();
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text().toStdString();
}

std::optional<std::string> runFileDialog(bool save, const std::string& folder)
{
    const QString filter = QStringLiteral("RemoteControl Path Files(*.rmt)");
    // The folder is joined to "Default.rmt" directly, so it must already end with a separator.
    const QString start = text(folder) + QStringLiteral("Default.rmt");
    const QString chosen = save ? QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save"), start, filter)
                                : QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open"), start, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    std::string path = chosen.toStdString();
    // Only a saved name gets the extension added: "paths/left" becomes "paths/left.rmt", while
    // "left.RMT" stays as chosen. An opened path is returned unchanged.
    if (save && !chosen.endsWith(QStringLiteral(".rmt"), Qt::CaseInsensitive))
        path += ".rmt";
    return path;
}

void drawMarker(QPainter& p, int x, int y)
{
    // A 7-pixel cross, with two 3-pixel bars just above and below its centre.
    p.drawLine(x - 3, y, x + 3, y);
    p.drawLine(x, y - 3, x, y + 3);
    p.drawLine(x - 1, y - 1, x + 1, y - 1);
    p.drawLine(x - 1, y + 1, x + 1, y + 1);
}

} // namespace

void informUser(const std::string& message)
{
    kvo::prompter().messageBox(0, message, "kavuno", kvo::MB_OK | kvo::MB_ICONINFORMATION);
}

// Hands the library's posted notices to a dialog.
class MessageRelay final : public kvo::HiddenWindow {
public:
    // Every message the hidden window receives goes to the handler and returns 0. Its hwnd is the
    // handle the dialogs give out as the record's notifyWnd and to setLocalControlWnd.
    explicit MessageRelay(std::function<void(uint32_t, uintptr_t, intptr_t)> handler) : handler_(std::move(handler)) {}
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        handler_(message, wParam, lParam);
        return 0;
    }

private:
    std::function<void(uint32_t, uintptr_t, intptr_t)> handler_;
};

// ---------------------------------------------------------------------------------------------
// The grid.

CPanTiltGrid::CPanTiltGrid(CCameraPathDlg& owner, CameraHeadRecord& record, QWidget* parent)
    : QWidget(parent), owner_(owner), record_(record)
{
    setObjectName(QStringLiteral("c%1").arg(kGridControlId));
    // Tracking delivers moves with no button pressed, which the line following the mouse during
    // drawing needs.
    setMouseTracking(true);
}

CPanTiltGrid::~CPanTiltGrid() = default;

PanTiltGridMap CPanTiltGrid::Map() const
{
    // Rebuilt on each use from the widget's current size and the record's centres, so a resize or
    // a new centre takes effect at once.
    return PanTiltGridMap(width(), height(), record_.panCentre, record_.tiltCentre);
}

// Starting hands the record to drawing_.start. fromDialog true leaves the owner alone; every
// caller shown here passes false, so the owner is told through OnGridDrawing.
void CPanTiltGrid::SetDrawing(bool on, bool fromDialog)
{
    if (on) {
        drawing_.start(record_);
        setCursor(Qt::CrossCursor);
    } else {
        drawing_.stop();
        unsetCursor();
    }
    update();
    if (!fromDialog)
        owner_.OnGridDrawing(on);
}

// Unlike SetDrawing, this does not tell the owner; the finish button's handler calls
// OnGridDrawing(false) itself.
void CPanTiltGrid::CloseLoop()
{
    drawing_.closeLoop(record_);
    unsetCursor();
    update();
}

void CPanTiltGrid::Click(int x, int y)
{
    const PanTiltGridMap map = Map();
    // While drawing, each click adds a point. If the click itself ends the drawing, the cursor
    // resets and the owner is told. Outside drawing, the click sets the target and the owner
    // selects the move-to-target entry.
    if (drawing_.active()) {
        drawing_.click(record_, map.panOfX(x), map.tiltOfY(y));
        if (!drawing_.active()) {
            unsetCursor();
            owner_.OnGridDrawing(false);
        }
    } else {
        record_.targetPan = map.panOfX(x);
        record_.targetTilt = map.tiltOfY(y);
        owner_.OnGridClicked();
    }
    update();
}

void CPanTiltGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Click(event->position().toPoint().x(), event->position().toPoint().y());
}

void CPanTiltGrid::mouseMoveEvent(QMouseEvent* event)
{
    // The position is kept only while drawing, for the line from the last path point to the mouse.
    if (drawing_.active()) {
        mouse_ = event->position().toPoint();
        update();
    }
}

void CPanTiltGrid::paintEvent(QPaintEvent*)
{
    const PanTiltGridMap map = Map();
    // Everything is painted into a pixmap and then copied to the widget in one draw.
    QPixmap canvas(size());
    canvas.fill(QColor(48, 75, 48));
    QPainter p(&canvas);
    p.setPen(QColor(97, 97, 97));
    // A grey line every two units from min + 1; the white centre lines and the ±180 and ±35 labels
    // are fixed, not read from the map.
    for (int pan = map.panMin() + 1; pan <= map.panMax(); pan += 2)
        p.drawLine(map.xOfPan(pan), 0, map.xOfPan(pan), height());
    for (int tilt = map.tiltMin() + 1; tilt <= map.tiltMax(); tilt += 2)
        p.drawLine(0, map.yOfTilt(tilt), width(), map.yOfTilt(tilt));
    p.setPen(Qt::white);
    p.drawLine(0, height() / 2, width(), height() / 2);
    p.drawLine(width() / 2, 0, width() / 2, height());
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    const int ascent = p.fontMetrics().ascent();
    p.drawText(1, height() / 2 - 2, QStringLiteral("-180"));
    // Placed by the text's width so that a wider font still fits.
    const QString right = QStringLiteral("+180");
    p.drawText(width() - p.fontMetrics().horizontalAdvance(right) - 1, height() / 2 - 2, right);
    p.drawText(width() / 2 + 2, ascent, QStringLiteral("+35"));
    p.drawText(width() / 2 + 2, height() - 13 + ascent / 2, QStringLiteral("-35"));

    auto point = [&](int pan, int tilt) { return QPoint(map.xOfPan(pan), map.yOfTilt(tilt)); };
    p.setPen(QColor(255, 128, 255));
    const int points = pathPointCount(record_);
    for (int i = 0; i + 1 < points; ++i)
        p.drawLine(point(record_.path[i].pan, record_.path[i].tilt), point(record_.path[i + 1].pan, record_.path[i + 1].tilt));
    // The line to the mouse is drawn only once the path has at least one point.
    if (drawing_.active() && points > 0)
        p.drawLine(point(record_.path[points - 1].pan, record_.path[points - 1].tilt), mouse_);

    p.setPen(QColor(14, 222, 24));
    for (int i = 0; i < presetCount(record_); ++i) {
        const QPoint at = point(record_.presets[i].pan, record_.presets[i].tilt);
        drawMarker(p, at.x(), at.y());
        // Reads at most KVO_HEAD_PRESET_NAME - 1 characters, stopping earlier at a terminator.
        const std::string name(record_.presets[i].name, strnlen(record_.presets[i].name, KVO_HEAD_PRESET_NAME - 1));
        p.drawText(at.x() + 6, at.y() - 6, text(name));
    }
    // The yellow target is drawn only when targetPan is nonzero, so a target exactly at pan 0 is
    // not marked. The red current position is always drawn.
    if (record_.targetPan != 0) {
        p.setPen(QColor(255, 255, 0));
        const QPoint at = point(record_.targetPan, record_.targetTilt);
        drawMarker(p, at.x(), at.y());
    }
    p.setPen(QColor(255, 0, 0));
    const QPoint at = point(record_.currentPan, record_.currentTilt);
    drawMarker(p, at.x(), at.y());
    p.end();
    QPainter(this).drawPixmap(0, 0, canvas);
}

// ---------------------------------------------------------------------------------------------
// The path dialog.

CCameraPathDlg::CCameraPathDlg(CCameraControlDlg& owner, int head, QWidget* parent)
    : QWidget(parent), owner_(owner), head_(head)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    setFixedSize(476, 300);
    relay_ = std::make_unique<MessageRelay>([this](uint32_t message, uintptr_t, intptr_t) {
        if (message == WM_HEADWND_POSITION_CHANGED)
            PositionChanged();
    });

    auto* gridFrame = new QGroupBox(QStringLiteral("[ Set new Point or Path ]"), this);
    gridFrame->setGeometry(4, 2, 212, 292);
    grid_ = new CPanTiltGrid(*this, Record(), gridFrame);
    grid_->setGeometry(6, 18, 200, 190);
    auto* hint = new QLabel(QStringLiteral("Click on the grid\nthen you will get a Yellow target point"), gridFrame);
    hint->setGeometry(6, 208, 200, 32);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSize(7);
    hint->setFont(small);
    startDrawing_ = pushButton("Start drawing path", 1267, gridFrame);
    startDrawing_->setGeometry(6, 240, 200, 16);
    finishOpen_ = pushButton("Finish drawing path(Open)", 1268, gridFrame);
    finishOpen_->setGeometry(6, 257, 200, 16);
    finishClosed_ = pushButton("Finish drawing path(enclosed)", 1269, gridFrame);
    finishClosed_->setGeometry(6, 274, 200, 16);

    auto* operation = new QGroupBox(QStringLiteral("[ Operation / Path-clearance ]"), this);
    operation->setGeometry(220, 2, 252, 122);
    moveList_ = new QComboBox(operation);
    moveList_->setObjectName(QStringLiteral("c1259"));
    moveList_->setGeometry(6, 18, 170, 22);
    move_ = pushButton("Move", 1260, operation);
    move_->setGeometry(180, 18, 66, 22);
    new QLabel(QStringLiteral("Speed : 1Pt / "), operation);
    // The speed label is the group's only QLabel at this point, so findChild returns it.
    operation->findChild<QLabel*>()->setGeometry(6, 46, 84, 22);
    speedList_ = new QComboBox(operation);
    speedList_->setObjectName(QStringLiteral("c1265"));
    speedList_->setGeometry(90, 46, 80, 22);
    fillList(speedList_, speedListTexts());
    repeat_ = new QCheckBox(QStringLiteral("Repeat"), operation);
    repeat_->setObjectName(QStringLiteral("c1272"));
    repeat_->setGeometry(176, 46, 70, 22);
    set_ = pushButton("Set current camera point", 1261, operation);
    set_->setGeometry(6, 72, 240, 20);
    clear_ = pushButton("Clear", 1262, operation);
    clear_->setGeometry(6, 96, 240, 20);

    auto* file = new QGroupBox(QStringLiteral("[ File all objects on the grid ]"), this);
    file->setGeometry(220, 128, 252, 50);
    save_ = pushButton("Save", 1263, file);
    save_->setGeometry(6, 20, 117, 22);
    reload_ = pushButton("Reload", 1274, file);
    reload_->setGeometry(129, 20, 117, 22);

    auto* channel = new QGroupBox(QStringLiteral("[ Select Channel for Wireless Camera ]"), this);
    channel->setGeometry(220, 182, 252, 50);
    channelList_ = new QComboBox(channel);
    channelList_->setObjectName(QStringLiteral("c1270"));
    channelList_->setGeometry(6, 20, 240, 22);

    connect(move_, &QPushButton::clicked, this, [this] { Move(); });
    connect(set_, &QPushButton::clicked, this, [this] { AddPreset(); });
    connect(clear_, &QPushButton::clicked, this, [this] { Clear(); });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(reload_, &QPushButton::clicked, this, [this] { Reload(); });
    connect(moveList_, &QComboBox::activated, this, [this] {
        StopDrawing();
        RefreshButtons();
    });
    connect(speedList_, &QComboBox::activated, this, [this] { StopDrawing(); });
    connect(channelList_, &QComboBox::activated, this, [this](int position) { ChannelChosen(position); });
    connect(startDrawing_, &QPushButton::clicked, this, [this] {
        grid_->SetDrawing(true, false);
    });
    connect(finishOpen_, &QPushButton::clicked, this, [this] { grid_->SetDrawing(false, false); });
    connect(finishClosed_, &QPushButton::clicked, this, [this] {
        grid_->CloseLoop();
        OnGridDrawing(false);
    });

    // Creation.
    speedList_->setCurrentIndex(0);
    CameraHeadRecord& record = Record();
    // The library posts position notices to the window this field names, so they reach this
    // dialog's relay; the destructor clears it.
    record.notifyWnd = static_cast<int32_t>(relay_->hwnd());
    FillMoveList();
    moveList_->setCurrentIndex(0);
    // A record whose command already lies in the kCentre to kSweep range starts as moving, with
    // set, reload and save disabled. The SetMovingState call below overrides this when the state
    // is 1 or 2, and with no moveState it is given 2.
    if (record.command >= kCentre && record.command <= kSweep) {
        moving_ = true;
        set_->setEnabled(false);
        reload_->setEnabled(false);
        save_->setEnabled(false);
    }
    RefreshButtons();
    RefreshDrawingEnabling();
    fillList(channelList_, channelListTexts());
    // A negative channel disables the channel list and shows list entry 0.
    if (record.wirelessChannel < 0) {
        channelIndex_ = 0;
        channelList_->setEnabled(false);
    } else {
        channelIndex_ = record.wirelessChannel;
    }
    ShowChannel();
    const auto& state = owner_.Host().moveState;
    SetMovingState(state ? state(dialogIndexOfHead(head_)) : 2);
}

CCameraPathDlg::~CCameraPathDlg()
{
    // The library posts position notices to whatever window the record names: leave none that
    // is gone.
    CameraHeadRecord& record = Record();
    // Cleared only if the record still names this relay, so a handle set by a newer dialog is
    // kept.
    if (record.notifyWnd == static_cast<int32_t>(relay_->hwnd()))
        record.notifyWnd = 0;
}

void CCameraPathDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Return, Enter and Escape are accepted here, so they do not reach the parent dialog's default
    // button or close it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

CameraHeadRecord& CCameraPathDlg::Record() { return owner_.Host().records[recordIndexOfHead(head_)]; }

void CCameraPathDlg::StoreSpeed() { Record().moveTickMs = moveTickOfSpeed(speedList_->currentIndex()); }

void CCameraPathDlg::ShowChannel() { channelList_->setCurrentIndex(listPositionOfChannel(channelIndex_)); }

void CCameraPathDlg::StopDrawing()
{
    if (grid_->Drawing())
        grid_->SetDrawing(false, false);
}

void CCameraPathDlg::FillMoveList()
{
    // The first kFirstPresetMove entries stay; the rest are rebuilt from moveListTexts. On the
    // first call the list is empty, so every entry is added. The old selection is restored when it
    // is still in range.
    const int selected = moveList_->currentIndex();
    const std::vector<std::string> items = moveListTexts(Record());
    while (moveList_->count() > kFirstPresetMove)
        moveList_->removeItem(moveList_->count() - 1);
    for (std::size_t i = static_cast<std::size_t>(moveList_->count()); i < items.size(); ++i)
        moveList_->addItem(text(items[i]));
    if (selected >= 0 && selected < moveList_->count())
        moveList_->setCurrentIndex(selected);
}

void CCameraPathDlg::RefreshButtons()
{
    // Nothing changes while moving, so the controls disabled by SetMovingState(1) stay disabled.
    if (moving_)
        return;
    repeat_->setEnabled(moveList_->currentIndex() == kMoveAlongPath && !grid_->Drawing());
    clear_->setText(QStringLiteral("Clear"));
    save_->setEnabled(somethingToSave(Record()) && !grid_->Drawing());
}

void CCameraPathDlg::RefreshDrawingEnabling()
{
    if (moving_)
        return;
    const bool drawing = grid_->Drawing();
    for (QWidget* w : std::initializer_list<QWidget*>{startDrawing_, move_, moveList_, speedList_, clear_, set_, reload_})
        w->setEnabled(!drawing);
    save_->setEnabled(!drawing && somethingToSave(Record()));
    channelList_->setEnabled(!drawing && Record().wirelessChannel >= 0);
    repeat_->setEnabled(!drawing && moveList_->currentIndex() == kMoveAlongPath);
    finishOpen_->setEnabled(drawing);
    finishClosed_->setEnabled(drawing);
    // Drawing also disables the control dialog's own controls.
    owner_.EnableControls(!drawing);
}

void CCameraPathDlg::SetMovingState(int state)
{
    // Only states 1 and 2 change anything. moving_ is set before the refreshes run, so in state 1
    // both refreshes return at once.
    if (state == 1) {
        for (QWidget* w : std::initializer_list<QWidget*>{channelList_, moveList_, speedList_, repeat_, clear_,
                                                           startDrawing_, finishOpen_, finishClosed_, set_, reload_, save_})
            w->setEnabled(false);
        moving_ = true;
        move_->setText(QStringLiteral("Stop"));
        owner_.EnableControls(false);
    } else if (state == 2) {
        channelList_->setEnabled(Record().wirelessChannel >= 0);
        for (QWidget* w : std::initializer_list<QWidget*>{moveList_, speedList_, clear_, startDrawing_, set_, reload_, save_})
            w->setEnabled(true);
        repeat_->setEnabled(moveList_->currentIndex() == kMoveAlongPath);
        moving_ = false;
        move_->setText(QStringLiteral("Move"));
        owner_.EnableControls(true);
    }
    RefreshButtons();
    RefreshDrawingEnabling();
}

void CCameraPathDlg::OnGridDrawing(bool on)
{
    // Starting to draw clears the existing path, so each drawing begins a new one.
    if (on)
        clearPath(Record());
    RefreshButtons();
    RefreshDrawingEnabling();
}

void CCameraPathDlg::OnGridClicked()
{
    moveList_->setCurrentIndex(kMoveToTarget);
    RefreshButtons();
}

void CCameraPathDlg::Move()
{
    CameraHeadRecord& record = Record();
    // While moving, the button reads "Stop" and sends kStop. moving_ itself changes only when the
    // host's state arrives through RefreshMoveState.
    if (moving_) {
        StopDrawing();
        record.command = kStop;
        owner_.SendHeadCommand();
        return;
    }
    StopDrawing();
    // decideMove returns what to do: an optional message, whether to start drawing and whether to
    // send the command it wrote into the record.
    const MoveDecision decision =
        decideMove(record, moveList_->currentIndex(), repeat_->isChecked(), speedList_->currentIndex());
    if (!decision.message.empty())
        informUser(decision.message);
    if (decision.startDrawing)
        grid_->SetDrawing(true, false);
    if (decision.send)
        owner_.SendHeadCommand();
}

void CCameraPathDlg::AddPreset()
{
    StopDrawing();
    CameraHeadRecord& record = Record();
    if (const auto refusal = presetRefusal(record))
        return informUser(*refusal);
    auto check = [&record](const std::string& name) { return presetNameRefusal(record, name); };
    const auto& ask = owner_.Host().askPointName;
    const auto name = ask ? ask(check) : runPointNameDialog(check);
    // The name is checked again because a host's askPointName may return a name without applying
    // check.
    if (!name || check(*name))
        return;
    const int k = addPreset(record, *name);
    if (k < 0)
        return;
    grid_->update();
    FillMoveList();
    // The new preset's entry follows the fixed entries: preset k sits at kFirstPresetMove + k.
    moveList_->setCurrentIndex(kFirstPresetMove + k);
    RefreshButtons();
}

void CCameraPathDlg::Clear()
{
    // The path entry clears the path; a preset entry deletes that preset and moves the selection
    // back to 0; any other entry only repaints.
    const int p = moveList_->currentIndex();
    if (p == kMoveAlongPath) {
        clearPath(Record());
    } else if (p >= kFirstPresetMove) {
        deletePreset(Record(), p - kFirstPresetMove);
        FillMoveList();
        moveList_->setCurrentIndex(0);
    }
    grid_->update();
    RefreshButtons();
}

void CCameraPathDlg::Save()
{
    StopDrawing();
    if (!somethingToSave(Record()))
        return informUser("There is nothing to be saved.");
    const auto& choose = owner_.Host().choosePathFile;
    const auto path = choose ? choose(true, owner_.Host().pathFolder) : runFileDialog(true, owner_.Host().pathFolder);
    // A cancelled dialog is silent; only a failed savePathFile shows a message.
    if (path && !savePathFile(Record(), *path))
        informUser("Failed to open the file.");
}

void CCameraPathDlg::Reload()
{
    StopDrawing();
    moveList_->setCurrentIndex(0);
    const auto& choose = owner_.Host().choosePathFile;
    const auto path = choose ? choose(false, owner_.Host().pathFolder) : runFileDialog(false, owner_.Host().pathFolder);
    if (!path)
        return;
    if (!loadPathFile(*path, Record()))
        informUser("Failed to open the file.");
    // The clamp runs whenever a file was chosen, even after a failed load.
    clampHeadRecord(Record());
    grid_->update();
    FillMoveList();
    RefreshButtons();
}

void CCameraPathDlg::ChannelChosen(int position)
{
    const auto channel = channelOfListPosition(position);
    // An unavailable channel shows a message and puts the list back on channelIndex_, the last
    // accepted channel.
    if (!channel) {
        informUser("This channel is not available.");
        ShowChannel();
        return;
    }
    channelIndex_ = *channel;
    Record().wirelessChannel = *channel;
    Record().command = kChannel;
    owner_.SendHeadCommand();
}

void CCameraPathDlg::PositionChanged()
{
    grid_->update();
    // The channel list follows the record only while not moving and only when the head reports a
    // channel.
    if (!moving_ && Record().wirelessChannel >= 0) {
        channelIndex_ = Record().wirelessChannel;
        ShowChannel();
    }
}

// ---------------------------------------------------------------------------------------------
// The control dialog.

CCameraControlDlg::CCameraControlDlg(int index, const CameraDialogHost& host, QWidget* parent)
    : QDialog(parent), host_(host), head_(headOfDialogIndex(index)), index_(index)
{
    // The dialog deletes itself when closed, so the panel's pointer is dropped through host.closed
    // in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    setFixedSize(250, 300);
    relay_ = std::make_unique<MessageRelay>([this](uint32_t message, uintptr_t, intptr_t lParam) {
        if (message == WM_LOCRMTCON_CONTROLLER_CHANGED)
            ControllerChanged(lParam);
    });

    videoArea_ = new QLabel(this);
    videoArea_->setObjectName(QStringLiteral("c1204"));
    videoArea_->setGeometry(10, 10, 230, 145);
    videoArea_->setFrameShape(QFrame::Box);
    auto* steps = new QGroupBox(QStringLiteral("[ Set Step ]"), this);
    steps->setGeometry(140, 160, 100, 100);
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("%1 point").arg(i + 1), steps);
        radio->setObjectName(QStringLiteral("c%1").arg(1205 + i));
        radio->setGeometry(8, 18 + 18 * i, 88, 18);
        // Only the first three steps are shown, and EnableControls touches only those three.
        radio->setVisible(i < 3);
        // stepOfRadio is dereferenced directly, so it must give a step for each id from 1205 to
        // 1209.
        connect(radio, &QRadioButton::clicked, this, [this, i] { step_ = *stepOfRadio(1205 + i); });
        radios_[static_cast<std::size_t>(i)] = radio;
    }
    auto* port = pushButton("Port", 1210, this);
    port->hide();
    close_ = pushButton("Close", 1, this);
    close_->setDefault(true);
    close_->setGeometry(140, 266, 100, 24);
    // Close goes through done, so it is refused while the path dialog is moving.
    connect(close_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    more_ = pushButton("More >>", 1250, this);
    more_->setGeometry(10, 266, 100, 24);
    connect(more_, &QPushButton::clicked, this, [this] { MoreOrLess(); });

    CenterWindowOnScreen(this);
    // Taken after the fixed size is set, so the compact size is 250 by 300.
    compactWidth_ = width();
    compactHeight_ = height();
    for (int i = 0; i < 5; ++i) {
        auto* button = new CHeadMoveButton(i, *this);
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE | kvo::skin::WS_TABSTOP, kDirections[i].x,
                       kDirections[i].y, kDirections[i].bitmap, 4, 1, app_pictures::kHandCursor, this,
                       kDirectionButtonBase + i);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    if (host_.setVideoArea)
        host_.setVideoArea(index_, videoArea_);
    // A negative head is the own head, whose relay is registered to hear who controls that head.
    if (head_ < 0) {
        if (host_.setLocalControlWnd)
            host_.setLocalControlWnd(relay_->hwnd());
        setWindowTitle(QStringLiteral("Swivlet Control"));
    } else {
        setWindowTitle(QStringLiteral("Control Swivlet(%1)").arg(text(host_.aliasOf ? host_.aliasOf(head_) : "")));
    }
    radios_[0]->setChecked(true);
    RefreshMoveState();
}

CCameraControlDlg::~CCameraControlDlg()
{
    if (host_.setVideoArea)
        host_.setVideoArea(index_, nullptr);
    // The path dialog is deleted before the host is told, because its destructor still reads the
    // record through Host().
    delete pathDlg_;
    pathDlg_ = nullptr;
    if (host_.closed)
        host_.closed(index_);
}

KvoHWnd CCameraControlDlg::MessageWindow() const { return relay_->hwnd(); }

void CCameraControlDlg::ControllerChanged(intptr_t slot)
{
    // Slots 1 to 8 name the controller by that slot's alias, 0 restores the plain title, and any
    // other value is ignored.
    if (slot > 0 && slot < 9)
        setWindowTitle(QStringLiteral("Control Swivlet(%1)").arg(text(host_.aliasOf ? host_.aliasOf(int(slot)) : "")));
    else if (slot == 0)
        setWindowTitle(QStringLiteral("Swivlet Control"));
}

bool CCameraControlDlg::SendHeadCommand()
{
    // The command is refused when headCommandRefused says so. The result is true even when the
    // host has no sendCommand.
    if (headCommandRefused(Record())) {
        informUser(kNoController);
        return false;
    }
    if (host_.sendCommand)
        host_.sendCommand(head_, host_.records);
    return true;
}

void CCameraControlDlg::Direction(int index)
{
    CameraHeadRecord& record = Record();
    record.command = index;
    // The step and, with the path dialog open, its speed go into the record with the command. On a
    // refusal the button's auto-repeat stops, so the message appears once.
    record.step = step_;
    if (pathDlg_)
        pathDlg_->StoreSpeed();
    if (headCommandRefused(record)) {
        buttons_[static_cast<std::size_t>(index)]->StopRepeat();
        informUser(kNoController);
        return;
    }
    if (host_.sendCommand)
        host_.sendCommand(head_, host_.records);
}

void CCameraControlDlg::RefreshMoveState()
{
    // With no moveState callback the head counts as stopped (2).
    const int state = host_.moveState ? host_.moveState(index_) : 2;
    if (pathDlg_)
        pathDlg_->SetMovingState(state);
    else
        EnableControls(state != 1);
}

void CCameraControlDlg::EnableControls(bool on)
{
    close_->setEnabled(on);
    for (int i = 0; i < 3; ++i)
        radios_[static_cast<std::size_t>(i)]->setEnabled(on);
    for (CHeadMoveButton* button : buttons_)
        if (button)
            button->setEnabled(on);
    // With on false and no path dialog, "More >>" keeps its current state, so it stays usable
    // while the compact dialog's head is moving.
    if (on || pathDlg_)
        more_->setEnabled(on);
}

void CCameraControlDlg::MoreOrLess()
{
    // Example: compact width 250 plus the path dialog's fixed width of 476 gives 726. Closing it
    // returns to 250.
    int newWidth = compactWidth_;
    if (pathDlg_) {
        more_->setText(QStringLiteral("More >>"));
        delete pathDlg_;
        pathDlg_ = nullptr;
    } else {
        pathDlg_ = new CCameraPathDlg(*this, head_, this);
        more_->setText(QStringLiteral("<< Less"));
        pathDlg_->move(compactWidth_, 0);
        pathDlg_->show();
        newWidth = compactWidth_ + pathDlg_->width();
    }
    setFixedSize(newWidth, compactHeight_);
    RefreshMoveState();
}

void CCameraControlDlg::done(int result)
{
    // Closing is refused while the path dialog reports moving.
    if (pathDlg_ && pathDlg_->Moving())
        return;
    QDialog::done(result);
    // close() is what triggers WA_DeleteOnClose; done alone only hides the modeless dialog.
    close();
}

// ---------------------------------------------------------------------------------------------

CCameraControlDlg* openCameraControlDialog(int index, const CameraDialogHost& host, QWidget* parent)
{
    // Valid indexes are 0 to kOwnHeadIndex; without records no dialog is made and nullptr is
    // returned.
    if (index < 0 || index > kOwnHeadIndex || !host.records)
        return nullptr;
    auto* dialog = new CCameraControlDlg(index, host, parent);
    dialog->show();
    return dialog;
}

void refreshCameraControlDialog(CCameraControlDlg* dialog)
{
    if (dialog)
        dialog->RefreshMoveState();
}

void closeCameraControlDialog(CCameraControlDlg* dialog)
{
    if (!dialog)
        return;
    // Deleting runs the destructor, which stops the video area and calls host.closed like a user
    // close.
    delete dialog;
}

} // namespace kvo::app::camera
