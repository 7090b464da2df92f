#pragma once
// The local video pane: a skinned child of the main panel showing the user's own picture, with
// the input choice buttons (camera, screen viewfinder, character), the talker indicator, the
// mail box and the panel menu. It owns the screen viewfinder and the floating own video.
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "panel/float_video_port.h"
#include "panes/local_pane_logic.h"

#include "kvo/window.h"

#include "panes/screen_finder_wnd.h"

#include <QPointer>

#include <array>
#include <functional>

class CFloatVideoDlg;
class CScreenFinderWnd;

// What the pane asks of the main panel.
class LocalPaneHost {
public:
    virtual ~LocalPaneHost() = default;
    virtual bool CharacterDialogOpen() = 0;
    virtual void OpenCharacterDialog() = 0;
    // The panel menu at a point of the panel's client area.
    virtual void PanelMenuAt(QPoint inPanel) = 0;
    // "Your own character not selected yet..." : true for Yes.
    virtual bool AskOpenCharacterDialog() = 0;
};

class CLocalVideoWnd final : public CSkinWnd,
                             public kvo::MessageTarget,
                             public LocalPaneButtonTarget,
                             public kvo::app::LocalPaneUi {
    Q_OBJECT
public:
    CLocalVideoWnd(const QString& picturePath, kvo::app::LocalPaneLogic& logic, kvo::app::LibraryPorts libs,
                   LocalPaneHost& host);
    ~CLocalVideoWnd() override;

    // The layout whose video rectangle the capture starts with; set before Create.
    void SetLayout(int layout) { layout_ = layout; }
    bool Create(QWidget* parent, int controlId) override;
    void Reskin(int layout, const QString& picturePath);
    void ToggleEnlarge();
    void ShowChildren(bool show);

    KvoHWnd hwnd() const { return hwnd_; }
    CLocalPaneButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    CScreenFinderWnd* Viewfinder() const { return viewfinder_; }
    CFloatVideoDlg* Floating() const { return floating_; }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // LocalPaneButtonTarget.
    void SelectCamera() override { logic_.SelectCamera(); }
    void SelectScreenViewfinder() override { logic_.SelectScreenViewfinder(); }
    void SelectCharacter() override { logic_.SelectCharacter(); }
    void ShowMailManager() override { libs_.acsry.showMailManager(); }
    void ContextMenuAt(QPoint inParent) override;

    // LocalPaneUi.
    void openViewfinder() override;
    void closeViewfinder() override;
    bool viewfinderOpen() override { return !viewfinder_.isNull(); }
    bool characterDialogOpen() override { return host_.CharacterDialogOpen(); }
    bool askOpenCharacterDialog() override { return host_.AskOpenCharacterDialog(); }
    void openCharacterDialog() override { host_.OpenCharacterDialog(); }
    // As a window invalidated with its background erased: the pictures drawn into it go too,
    // and its paint asks for what it should show now.
    void invalidate() override;
    void refresh() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeButtons(int layout);

    kvo::app::LocalPaneLogic& logic_;
    kvo::app::LibraryPorts libs_;
    LocalPaneHost& host_;
    kvo::app::PanelFloatVideoPort floatPort_{libs_};
    KvoHWnd hwnd_ = 0;
    int layout_ = 2;
    std::array<CLocalPaneButton*, kvo::app::kPaneButtonCount> buttons_{};
    QPointer<CScreenFinderWnd> viewfinder_;
    QPointer<CFloatVideoDlg> floating_;
    bool talkerTimerOn_ = false;
};
