#pragma once
// The recording player: a skinned popup owned by the main panel that opens a recording (the
// ".bvv" video beside its ".bva" voice), plays, pauses and stops both, and shows the opened path.
// Its logic is ReplayLogic. Close posts WM_PANEL_REPLAY_CLOSED to the panel, which frees it.
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "player/replay_logic.h"

#include "kvo/window.h"

#include <array>
#include <functional>

class QTextEdit;

namespace kvo::app {
constexpr uint32_t WM_PANEL_REPLAY_CLOSED = 0x8006;
}

class CReplayWnd final : public CSkinWnd, public kvo::MessageTarget, public ReplayButtonTarget {
    Q_OBJECT
public:
    CReplayWnd(const QString& picturePath, kvo::app::LibraryPorts libs, KvoHWnd panel);
    ~CReplayWnd() override;

    bool Create(QWidget* parent, int controlId) override;
    // The open-file dialog; tests put a chooser in its place. Empty on cancel.
    void SetFileChooser(std::function<std::string(const std::string& folder)> chooser) { chooser_ = std::move(chooser); }

    void ReplayEnded();
    void ReplayAudioDone();
    kvo::app::ReplayLogic& Logic() { return logic_; }
    CReplayButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    QTextEdit* PathView() const { return pathView_; }
    KvoHWnd hwnd() const { return hwnd_; }

    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }

    // ReplayButtonTarget.
    void OpenRecording() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void ClosePlayer() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateButtons();

    kvo::app::LibraryPorts libs_;
    kvo::app::ReplayLogic logic_;
    KvoHWnd panel_;
    KvoHWnd hwnd_ = 0;
    std::array<CReplayButton*, 5> buttons_{};
    QTextEdit* pathView_ = nullptr;
    std::function<std::string(const std::string&)> chooser_;
};
