/*
 * Gives ReplayLogic a skinned window with five buttons and a read-only line that shows the opened
 * path. Each button command calls the logic and then re-enables buttons from its state. A
 * recording is chosen with an open-file dialog unless a chooser was set. The panel frees the
 * window after receiving the posted close message.
 */
#include "player/replay_wnd.h"

#include "panel/view_layouts.h"

#include "kvo/program_path.h"
#include "kvo/skin/skin_button.h"

#include <QFileDialog>
#include <QTextEdit>

using namespace kvo::app;

namespace {
std::string chooseRecording(QWidget* parent, const std::string& folder)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only an existing file can be picked, filtered to ".bvv".
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QString::fromStdString(folder));
    dialog.setDefaultSuffix(QStringLiteral("bvv"));
    dialog.setNameFilter(QStringLiteral("file(*.bvv) (*.bvv)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}
} // namespace

CReplayWnd::CReplayWnd(const QString& picturePath, LibraryPorts libs, KvoHWnd panel)
    : CSkinWnd(picturePath, true), libs_(libs), logic_(libs), panel_(panel)
{
}

CReplayWnd::~CReplayWnd()
{
    // Both library files are closed before hwnd_, which the video library was given, is destroyed.
    logic_.Close();
    kvo::destroyWindow(hwnd_);
}

bool CReplayWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    setWindowTitle(QStringLiteral("kavuno"));
    hwnd_ = kvo::createWindow(this, 0, controlId);
    // Buttons 0 to 3 are Open, Play, Pause and Stop, in the order enabled() reports; button 4 is
    // left alone by updateButtons.
    for (int i = 0; i < 5; ++i) {
        const PlacedButton& b = kReplayButtons[static_cast<std::size_t>(i)];
        auto* button = new CReplayButton(i, *this);
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, b.at.x, b.at.y, b.spec.bitmap, b.spec.frames, 1,
                       b.spec.cursor, this, kReplayButtonBaseId + i);
        button->CreateToolTip(i, QString::fromLatin1(b.spec.tooltip));
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    pathView_ = new QTextEdit(this);
    pathView_->setObjectName(QStringLiteral("replayPath"));
    pathView_->setGeometry(kReplayPathRect.left, kReplayPathRect.top, kReplayPathRect.width(), kReplayPathRect.height());
    pathView_->setReadOnly(true);
    pathView_->setLineWrapMode(QTextEdit::NoWrap);
    pathView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pathView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    pathView_->setFont(font);
    // The first update runs after all buttons exist, so state 0 enables only Open.
    updateButtons();
    return true;
}

void CReplayWnd::updateButtons()
{
    const auto enabled = logic_.enabled();
    // Before Create has made the buttons this returns without changing anything.
    for (int i = 0; i < 4; ++i)
        if (!buttons_[static_cast<std::size_t>(i)])
            return;
    for (int i = 0; i < 4; ++i)
        buttons_[static_cast<std::size_t>(i)]->setEnabled(enabled[static_cast<std::size_t>(i)]);
}

void CReplayWnd::OpenRecording()
{
    const std::string folder = GetProgramPath(FOLDER_RECORD);
    // A set chooser replaces the dialog; either one returns empty when cancelled.
    const std::string chosen = chooser_ ? chooser_(folder) : chooseRecording(this, folder);
    if (chosen.empty())
        return;
    // The result of Open is not checked; the button states shown afterwards come from whatever
    // state the logic is left in.
    logic_.Open(chosen, hwnd_);
    // An empty shown path leaves the previous text in place.
    if (!logic_.shownPath().empty())
        pathView_->setPlainText(QString::fromStdString(logic_.shownPath()));
    updateButtons();
}

void CReplayWnd::Play()
{
    logic_.Play();
    updateButtons();
}

void CReplayWnd::Pause()
{
    logic_.Pause();
    updateButtons();
}

void CReplayWnd::Stop()
{
    logic_.Stop();
    updateButtons();
}

// The message is posted rather than the window deleting itself, so the panel frees it outside this
// call.
void CReplayWnd::ClosePlayer() { kvo::postMessage(panel_, WM_PANEL_REPLAY_CLOSED, 0, 0); }

void CReplayWnd::ReplayEnded()
{
    logic_.ReplayEnded();
    updateButtons();
}

void CReplayWnd::ReplayAudioDone()
{
    logic_.ReplayAudioDone();
    updateButtons();
}

void CReplayWnd::paintEvent(QPaintEvent* event)
{
    CSkinWnd::paintEvent(event);
    // The skin is painted first, then the library draws the current frame over it.
    libs_.video.displayCurrentFrame();
}
