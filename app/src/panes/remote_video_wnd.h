#pragma once
// A remote video pane: a skinned child of the main panel for one peer slot, into which the video
// library draws the peer's video and alias. Its logic is RemotePaneLogic; the window shows its
// six buttons, runs its timers, opens its menu and the floating enlarged video, and lets the user
// drag it onto another pane to swap the two.
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "panel/float_video_port.h"
#include "panes/remote_pane_logic.h"

#include "kvo/window.h"

#include <QPointer>

#include <array>

class CFloatVideoDlg;

namespace kvo::app {
constexpr uint32_t WM_RMTCONREQ_CONNECT_RESULT = 0x91FC;

// The panel's side of a drag between panes.
class PaneDragHost {
public:
    virtual ~PaneDragHost() = default;
    virtual void PaneDragStarted(int slot) = 0;
    // The release point in screen coordinates.
    virtual void PaneDragEnded(int slot, QPoint global) = 0;
};
} // namespace kvo::app

class CRemoteVideoWnd final : public CSkinWnd,
                              public kvo::MessageTarget,
                              public RemotePaneButtonTarget,
                              public kvo::app::RemotePaneUi {
    Q_OBJECT
public:
    CRemoteVideoWnd(const QString& picturePath, kvo::app::RemotePaneLogic& logic, kvo::app::LibraryPorts libs,
                    kvo::app::PaneDragHost& drag);
    ~CRemoteVideoWnd() override;

    bool Create(QWidget* parent, int controlId) override;
    // Wears the layout's remote picture and stands at the slot's place in it.
    void Reskin(int layout, const QString& picturePath);
    void ShowFloating(bool show);
    void ToggleEnlarge();

    KvoHWnd hwnd() const { return hwnd_; }
    kvo::app::RemotePaneLogic& Logic() { return logic_; }
    CRemotePaneButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    CFloatVideoDlg* Floating() const { return floating_; }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // RemotePaneButtonTarget.
    void ToggleWhisper() override { logic_.ToggleWhisper(); }
    void ToggleRecording() override { logic_.ToggleRecording(); }
    void ContextMenuAt(QPoint inParent) override;

    // RemotePaneUi.
    std::string askRecordingPath(const std::string& folder, const std::string& defaultName) override;
    void closeFloating() override;
    bool floatingOpen() override { return !floating_.isNull(); }
    // As a window invalidated with its background erased: the pictures drawn into it go too,
    // and its paint asks for what it should show now.
    void invalidate() override;
    void refresh() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeButtons(int layout);
    void syncTimer(int id, int periodMs);

    kvo::app::RemotePaneLogic& logic_;
    kvo::app::LibraryPorts libs_;
    kvo::app::PaneDragHost& drag_;
    kvo::app::PanelFloatVideoPort floatPort_{libs_};
    KvoHWnd hwnd_ = 0;
    int layout_ = 2;
    std::array<CRemotePaneButton*, kvo::app::kPaneButtonCount> buttons_{};
    QPointer<CFloatVideoDlg> floating_;
    std::array<bool, 4> timersOn_{};
    bool dragging_ = false;
};
