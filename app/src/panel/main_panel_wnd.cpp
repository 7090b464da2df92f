/*
 * Builds the main panel and carries out the user-interface requests that PanelLogic makes. Create
 * registers the panel with the logic and places the panes, buttons and sliders from the current
 * view layout. After that, refresh copies the logic's button looks, enabled flags and slider
 * positions onto the widgets. The window handle made in Create receives slider changes and the
 * recording player's close. The panel's show and hide states are passed on to its floating
 * children. The destructor detaches the logic before the children go, so no refresh reaches a
 * panel that is half torn down.
 */
#include "panel/main_panel_wnd.h"

#include "about/about_dlg.h"
#include "camera/camera_control_dialog.h"
#include "dialogs/character_dlg.h"
#include "dialogs/float_video_dlg.h"
#include "dialogs/small_dialogs.h"
#include "hub/hub_messages.h"
#include "player/replay_wnd.h"

#include "kvo/program_path.h"
#include "kvo/skin/skin_button.h"

#include <QGuiApplication>
#include <cstring>
#include <utility>
#include <QMenu>
#include <QMessageBox>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>

using namespace kvo::app;

namespace {

constexpr int kMicThumb = 196;
constexpr int kSpeakerThumb = 195;

// The track takes the layout rectangle's edges in the same order: left, top, right, bottom.
SliderTrack track(const LayoutRect& r) { return SliderTrack{r.left, r.top, r.right, r.bottom}; }

QRect screenArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // If there is no primary screen, centring uses a 1024 by 768 area.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Builds a QMenu from the menu lines: -1 opens a submenu titled by the text, -2 closes it.
void fillMenu(QMenu& top, const std::vector<MenuItemState>& items)
{
    // Items go into current. A -1 line makes a new submenu of the top menu, so submenus nest only
    // one level deep, and -2 sends later items back to the top. An id of 0 is a separator.
    QMenu* current = &top;
    for (const MenuItemState& item : items) {
        if (item.id == -1) {
            current = top.addMenu(QString::fromStdString(item.text));
        } else if (item.id == -2) {
            current = &top;
        } else if (item.id == 0) {
            current->addSeparator();
        } else {
            QString text = QString::fromStdString(item.text);
            // Menu texts double the ampersand; for example, "Q&&A..." is added as "Q&A...".
            text.replace(QStringLiteral("&&"), QStringLiteral("&"));
            QAction* action = current->addAction(text);
            // The line id is kept on the action so that PanelMenuAt can pass it back to
            // MenuCommand.
            action->setData(item.id);
            action->setEnabled(!item.grayed);
            // An action is made checkable only when its line is checked; unchecked lines stay
            // plain actions.
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

} // namespace

// The skin picture comes from the layout in the user settings, before the logic exists. The logic
// is built after host_ because the members are declared in that order.
CMainPanelWnd::CMainPanelWnd(const QString& skinFolder, LibraryPorts libs, PanelHost& host)
    : CSkinWnd(skinFolder + QString::fromLatin1(viewLayout(host.userSettings().viewLayout).panelPicture), true),
      skinFolder_(skinFolder), libs_(libs), host_(host), logic_(libs, host)
{
}

namespace {
// The video library draws into windows it knows by handle: the camera control dialog's video
// area gets one such window over it.
class HeadVideoArea final : public QWidget, public kvo::MessageTarget {
public:
    // Covers the whole area and lets mouse events through to the dialog underneath. Its handle is
    // the one the video library draws into.
    explicit HeadVideoArea(QWidget* area) : QWidget(area), hwnd_(kvo::createWindow(this))
    {
        setGeometry(area->rect());
        setAttribute(Qt::WA_TransparentForMouseEvents);
        show();
    }
    // The handle goes with the widget. The widget is a child of the dialog's area, so it is freed
    // together with that dialog.
    ~HeadVideoArea() override { kvo::destroyWindow(hwnd_); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd() const { return hwnd_; }

private:
    KvoHWnd hwnd_;
};
} // namespace

void CMainPanelWnd::toggleCameraControlDialog(int index)
{
    // Only indexes 0 to 9 are accepted. A dialog that is already open is closed instead of opened
    // again.
    if (index < 0 || index > 9)
        return;
    if (cameraDialogs_[std::size_t(index)]) {
        closeCameraControlDialog(index);
        return;
    }
    kvo::app::camera::CameraDialogHost h;
    h.records = host_.headRecords();
    h.sendCommand = [this](int head, CameraHeadRecord* records) { return libs_.head.sendCommand(head, records); };
    h.setLocalControlWnd = [this](KvoHWnd window) { libs_.head.setLocalControlWnd(window); };
    h.aliasOf = [this](int slot) -> std::string {
        // Slots outside the peer table give an empty alias. strnlen limits the read to the array,
        // so an alias with no terminator is cut at the end of the array.
        if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
            return {};
        const RemoteClientStatus& s = host_.state().peerStatus.slot[std::size_t(slot)];
        return std::string(s.alias, strnlen(s.alias, sizeof s.alias));
    };
    // An index outside 0 to 9 reports a move state of 2.
    h.moveState = [this](int i) { return i >= 0 && i <= 9 ? host_.state().headMoveState[std::size_t(i)] : 2; };
    h.pathFolder = GetProgramPath(FOLDER_REMOTECON);
    // A null area hands the video library a handle of 0 for that head.
    h.setVideoArea = [this](int i, QWidget* area) {
        // The area goes with its dialog, and the handle with it.
        libs_.video.setRemoteControlWnd(i, area ? (new HeadVideoArea(area))->hwnd() : 0);
    };
    // Clearing the entry lets the next toggle open a new dialog instead of closing one that is
    // gone.
    h.closed = [this](int i) {
        if (i >= 0 && i <= 9)
            cameraDialogs_[std::size_t(i)] = nullptr;
    };
    cameraDialogs_[std::size_t(index)] = kvo::app::camera::openCameraControlDialog(index, h, this);
}

void CMainPanelWnd::closeCameraControlDialog(int index)
{
    if (index < 0 || index > 9)
        return;
    // The entry is cleared before the close call. A closed callback that finds it already null
    // does no harm, and a second call does nothing.
    if (auto* dialog = std::exchange(cameraDialogs_[std::size_t(index)], nullptr))
        kvo::app::camera::closeCameraControlDialog(dialog);
}

bool CMainPanelWnd::cameraControlDialogExists(int index)
{
    return index >= 0 && index <= 9 && cameraDialogs_[std::size_t(index)] != nullptr;
}

void CMainPanelWnd::RefreshCameraControlDialog(int index)
{
    if (index >= 0 && index <= 9 && cameraDialogs_[std::size_t(index)])
        kvo::app::camera::refreshCameraControlDialog(cameraDialogs_[std::size_t(index)]);
}

// The dialogs are closed first. The logic is detached before the player, the character dialog and
// the panes are deleted, so nothing they trigger while going reaches this panel.
CMainPanelWnd::~CMainPanelWnd()
{
    for (int i = 0; i <= 9; ++i)
        closeCameraControlDialog(i);
    logic_.setUi(nullptr);
    closeReplay();
    // The QPointer is null if the dialog has already freed itself.
    if (characterDlg_)
        delete characterDlg_.data();
    // The panes and buttons are children; the panes detach from their logic as they go.
    for (CRemoteVideoWnd*& pane : remotePanes_) {
        delete pane;
        pane = nullptr;
    }
    delete localPane_;
    localPane_ = nullptr;
    // The handle is destroyed last, after everything that could post to it is gone.
    kvo::destroyWindow(hwnd_);
}

bool CMainPanelWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    setWindowTitle(QStringLiteral("kavuno"));
    // The handle has to exist before the sliders are made, because they are given it as their
    // notify window.
    hwnd_ = kvo::createWindow(this, 0, controlId);
    // The panel is attached before the panes and buttons exist, so every refresh checks each
    // button for null.
    logic_.setUi(this);
    const int layout = logic_.layout();
    const ViewLayout& l = viewLayout(layout);

    localPane_ = new CLocalVideoWnd(SkinPath(l.localPicture), logic_.local(), libs_, *this);
    localPane_->SetLayout(layout);
    // Only the local pane is shown here. A pane that fails to Create is kept but not reskinned.
    if (localPane_->Create(this, kLocalPaneId)) {
        localPane_->Reskin(layout, SkinPath(l.localPicture));
        localPane_->show();
    }
    for (int slot = 0; slot < kRemotePaneCount; ++slot) {
        auto* pane = new CRemoteVideoWnd(SkinPath(l.remotePicture), logic_.pane(slot), libs_, *this);
        remotePanes_[static_cast<std::size_t>(slot)] = pane;
        if (pane->Create(this, kRemotePaneBaseId + slot))
            pane->Reskin(layout, SkinPath(l.remotePicture));
    }
    for (int i = 0; i < kPanelButtonCount; ++i) {
        const ButtonSpec& spec = kPanelButtons[static_cast<std::size_t>(i)];
        const LayoutPoint at = l.panelButtons[static_cast<std::size_t>(i)];
        auto* button = new CPanelButton(i, *this);
        // Button 5 takes the layout's homepage picture. Every other button takes the look the
        // logic keeps for it.
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, at.x, at.y,
                       i == 5 ? l.homepageBitmap : logic_.button(i).bitmap, spec.frames, 1, spec.cursor, this,
                       kPanelButtonBaseId + i);
        button->CreateToolTip(i, QString::fromStdString(logic_.button(i).tooltip));
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    // The list, volume and status updates run only after all buttons and sliders exist, so their
    // refreshes find the widgets in place.
    logic_.UpdateListButtons();

    auto makeSlider = [&](int thumb, const char* caption, int id, const LayoutRect& r) {
        auto* slider = new CVolumeSlider();
        slider->SetThumbBitmap(thumb);
        slider->SetTrack(track(r));
        slider->SetNotifyWindow(hwnd_);
        slider->Create(QString::fromLatin1(caption), this, id);
        // The range 0 to 1000 matches the logic, which scales each volume by 1000.
        slider->SetRange(0, 1000);
        return slider;
    };
    micSlider_ = makeSlider(kMicThumb, "Mic Control", kMicSliderId, l.micSlider);
    speakerSlider_ = makeSlider(kSpeakerThumb, "Spk Control", kSpeakerSliderId, l.speakerSlider);
    logic_.UpdateVolumeSliders();
    logic_.UpdateStatusButtons();
    // Returns true even when a pane fails to create; only the panel's own picture can fail this
    // call.
    return true;
}

void CMainPanelWnd::refresh()
{
    for (int i = 0; i < kPanelButtonCount; ++i) {
        CPanelButton* b = buttons_[static_cast<std::size_t>(i)];
        if (!b)
            continue;
        // Button 5 is skipped, because its picture follows the layout and is set in Create and
        // applyLayout.
        if (i != 5)
            b->SetBitmap(logic_.button(i).bitmap);
        b->SetToolTipText(QString::fromStdString(logic_.button(i).tooltip));
        b->setEnabled(logic_.buttonEnabled(i));
    }
    if (micSlider_)
        micSlider_->SetPos(logic_.micSliderPos());
    if (speakerSlider_)
        speakerSlider_->SetPos(logic_.speakerSliderPos());
}

intptr_t CMainPanelWnd::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    switch (message) {
    // The slider's id travels in lParam. An unknown id sends position 0, which VolumeChanged
    // ignores.
    case WM_PANEL_VOLUME_CHANGED: {
        const int id = static_cast<int>(lParam);
        const CVolumeSlider* slider = id == kMicSliderId ? micSlider_ : id == kSpeakerSliderId ? speakerSlider_ : nullptr;
        logic_.VolumeChanged(id, slider ? slider->GetPos() : 0);
        return 1;
    }
    case WM_PANEL_REPLAY_CLOSED: {
        // Returns 1 only when a player was open.
        const bool had = !replay_.isNull();
        closeReplay();
        return had ? 1 : 0;
    }
    default:
        return 0;
    }
}

void CMainPanelWnd::applyLayout(int layout)
{
    const ViewLayout& l = viewLayout(layout);
    SetPicturePath(SkinPath(l.panelPicture));
    // If the picture fails to reload, the panel keeps its old size, position and buttons, but the
    // panes and sliders are still reskinned below.
    if (ReloadPicture()) {
        setFixedSize(Picture().size());
        // Centred horizontally at the top of the screen; for example, a 1280-wide screen and a
        // 1000-wide panel give x = 140.
        move((screenArea().width() - Picture().width()) / 2, 0);
        ApplyRegion();
        if (CPanelButton* home = buttons_[5]) {
            // The homepage button changes its picture with the layout: it is made anew.
            const LayoutPoint at = l.panelButtons[5];
            // The old button is deleted and a new one is made at the layout's point. Its frame
            // count and tooltip are fixed here instead of taken from the button table.
            delete home;
            auto* button = new CPanelButton(5, *this);
            button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, at.x, at.y, l.homepageBitmap, 4, 1,
                           kPanelButtons[5].cursor, this, kPanelButtonBaseId + 5);
            button->CreateToolTip(5, QStringLiteral("Homepage"));
            button->show();
            buttons_[5] = button;
        }
        // Every remaining button moves to its point in the new layout.
        for (int i = 0; i < kPanelButtonCount; ++i)
            if (CPanelButton* b = buttons_[static_cast<std::size_t>(i)])
                b->move(l.panelButtons[static_cast<std::size_t>(i)].x, l.panelButtons[static_cast<std::size_t>(i)].y);
    }
    if (localPane_)
        localPane_->Reskin(layout, SkinPath(l.localPicture));
    for (CRemoteVideoWnd* pane : remotePanes_)
        if (pane)
            pane->Reskin(layout, SkinPath(l.remotePicture));
    for (auto [slider, rect] : {std::pair{micSlider_, l.micSlider}, std::pair{speakerSlider_, l.speakerSlider}}) {
        if (!slider)
            continue;
        slider->SetTrack(track(rect));
        slider->move(rect.left, rect.top);
    }
    update();
}

void CMainPanelWnd::PaneDragEnded(int slot, QPoint global)
{
    const int count = viewLayout(logic_.layout()).paneCount;
    // A missing pane leaves a zero rectangle, which contains no point because left < right fails.
    std::array<LayoutRect, kRemotePaneCount> rects{};
    for (int s = 0; s < kRemotePaneCount; ++s)
        if (CRemoteVideoWnd* pane = remotePanes_[static_cast<std::size_t>(s)]) {
            const QRect g = pane->geometry();
            rects[static_cast<std::size_t>(s)] = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        }
    const QPoint at = mapFromGlobal(global);
    // The result is -1 when the drop falls outside every visible pane.
    dragTargetSlot_ = dragTargetSlot(rects, count, at.x(), at.y());
    // The slot recorded by PaneDragStarted wins over the one reporting the end. The reset makes
    // the next drag start fresh.
    const int source = dragSourceSlot_ >= 0 ? dragSourceSlot_ : slot;
    dragSourceSlot_ = -1;
    // For example, with 4 panes a drag from slot 1 to slot 3 swaps them, while a drop on slot 6
    // does nothing.
    if (!dragSwaps(source, dragTargetSlot_, count))
        return;
    CRemoteVideoWnd* a = remotePanes_[static_cast<std::size_t>(source)];
    CRemoteVideoWnd* b = remotePanes_[static_cast<std::size_t>(dragTargetSlot_)];
    if (!a || !b)
        return;
    // a's rectangle is saved before a moves, so b can take a's old place.
    const QRect ra = a->geometry();
    a->move(b->pos());
    b->move(ra.topLeft());
}

void CMainPanelWnd::PanelMenuAt(QPoint inPanel)
{
    QMenu menu(this);
    fillMenu(menu, logic_.MenuState());
    // exec blocks until the user chooses or dismisses the menu. A dismissed menu gives null and
    // runs nothing.
    if (QAction* chosen = menu.exec(mapToGlobal(inPanel)))
        logic_.MenuCommand(chosen->data().toInt());
}

void CMainPanelWnd::mousePressEvent(QMouseEvent* event)
{
    // A right press opens the menu and is not passed on to the skin window.
    if (event->button() == Qt::RightButton) {
        PanelMenuAt(event->position().toPoint());
        return;
    }
    CSkinWnd::mousePressEvent(event);
}

bool CMainPanelWnd::runGreetingDialog(std::string& greeting)
{
    CGreetingDlg dlg(this);
    // The greeting is converted through the local 8-bit encoding both ways.
    dlg.greetingText = QString::fromLocal8Bit(greeting.c_str());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    greeting = dlg.greetingText.toLocal8Bit().toStdString();
    return true;
}

bool CMainPanelWnd::runNetworkDialog(UserSettingsRecord& settings)
{
    CNetworkDlg dlg(&settings.wirelessLan, &settings.firewall, this);
    return dlg.exec() == QDialog::Accepted;
}

int CMainPanelWnd::runViewTypeDialog(int current)
{
    // A chooser, once set, answers in place of the dialog.
    if (viewTypeChooser_)
        return viewTypeChooser_(current);
    CViewTypeDlg dlg(this);
    dlg.SetLayout(current);
    // Cancelling gives -1, which menuViewType ignores.
    return dlg.exec() == QDialog::Accepted ? dlg.Layout() : -1;
}

void CMainPanelWnd::showAbout() { OnAppAbout(this); }

void CMainPanelWnd::openRecordingPlayer()
{
    // Only one player is kept open at a time. If it fails to create, it is deleted and replay_
    // stays null.
    if (replay_)
        return;
    auto* player = new CReplayWnd(SkinPath(kReplaySkin), libs_, hwnd_);
    if (!player->Create(this, kReplayWndId)) {
        delete player;
        return;
    }
    replay_ = player;
    player->show();
    const QRect area = screenArea();
    // Centred on the screen area.
    player->move(area.center() - QPoint(player->width() / 2, player->height() / 2));
}

void CMainPanelWnd::closeReplay()
{
    if (replay_)
        delete replay_.data();
    replay_ = nullptr;
}

void CMainPanelWnd::ReplayEnded()
{
    if (replay_)
        replay_->ReplayEnded();
}

void CMainPanelWnd::ReplayAudioDone()
{
    if (replay_)
        replay_->ReplayAudioDone();
}

void CMainPanelWnd::toggleLocalEnlarge()
{
    if (localPane_)
        localPane_->ToggleEnlarge();
}

bool CMainPanelWnd::localFloatingOpen() { return localPane_ && localPane_->Floating(); }

// The close is posted, so the hub handles it after this call returns.
void CMainPanelWnd::closeHub() { kvo::postMessage(host_.hubWindow(), WM_CLOSE, 0, 0); }

void CMainPanelWnd::OpenCharacterDialog()
{
    // Only one character dialog is kept open; CharacterDialogGone clears the pointer so another
    // can open.
    if (characterDlg_)
        return;
    auto* dlg = new CCharacterDlg(*this, QString::fromStdString(GetProgramPath(FOLDER_CHARACTER)), this);
    characterDlg_ = dlg;
    dlg->show();
}

bool CMainPanelWnd::AskOpenCharacterDialog()
{
    return QMessageBox::question(this, QStringLiteral("kavuno"),
                                 QStringLiteral("Your own character not selected yet.\nWill you try now?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The local pane's children, the remote panes' floating windows, the player and the character
// dialog all follow the panel's visibility.
void CMainPanelWnd::passShowState(bool shown)
{
    if (localPane_)
        localPane_->ShowChildren(shown);
    for (int slot = 0; slot < kRemotePaneCount; ++slot)
        if (CRemoteVideoWnd* pane = remotePanes_[static_cast<std::size_t>(slot)])
            pane->ShowFloating(shown);
    if (replay_)
        replay_->setVisible(shown);
    if (characterDlg_)
        characterDlg_->setVisible(shown);
}

void CMainPanelWnd::showEvent(QShowEvent* event)
{
    CSkinWnd::showEvent(event);
    passShowState(true);
}

void CMainPanelWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the panel open; the hub decides whether to end the program.
    event->ignore();
    closeHub();
}

void CMainPanelWnd::hideEvent(QHideEvent* event)
{
    CSkinWnd::hideEvent(event);
    passShowState(false);
}
