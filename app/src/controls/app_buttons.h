#pragma once
// The skin buttons of the main program's windows. Each knows which button of its window it is
// (its index) and decides what a click on that index does; the window is reached through the
// small interface below the button class. Every class but CHeadMoveButton acts when the left
// button is released, before the skin button's own release handling; an index without an
// action does nothing more. Owner thread: the user-interface thread.
#include "kvo/skin/skin_button.h"

#include <QBasicTimer>
#include <QPoint>

class CIndexedSkinButton : public CSkinButton {
    Q_OBJECT
public:
    explicit CIndexedSkinButton(int index) : index_(index) {}
    int Index() const { return index_; }

protected:
    // The release point in the parent's coordinates.
    virtual void OnRelease(QPoint inParent) = 0;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_;
};

// The announcement window: index 0 leads on to the main panel.
class AnnounceButtonTarget {
public:
    virtual ~AnnounceButtonTarget() = default;
    virtual void OnAnnounceClicked() = 0;
};
class CAnnounceButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CAnnounceButton(int index, AnnounceButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint) override;

private:
    AnnounceButtonTarget& target_;
};

// The login window: 0 server by hand, 1 view type, 2 register, 3 log in, 4 close the program.
class LoginButtonTarget {
public:
    virtual ~LoginButtonTarget() = default;
    virtual void EnterServerByHand() = 0;
    virtual void ChooseViewType() = 0;
    virtual void RegisterUser() = 0;
    virtual void LogIn() = 0;
    virtual void CloseProgram() = 0;
};
class CLoginButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CLoginButton(int index, LoginButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint) override;

private:
    LoginButtonTarget& target_;
};

// The friend popup: index 0 closes it.
class PopupCloseTarget {
public:
    virtual ~PopupCloseTarget() = default;
    virtual void ClosePopup() = 0;
};
class CPopupCloseButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CPopupCloseButton(int index, PopupCloseTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint) override;

private:
    PopupCloseTarget& target_;
};

// The local video pane: 1 camera, 2 screen viewfinder, 3 character, 4 mail manager, 5 menu.
class LocalPaneButtonTarget {
public:
    virtual ~LocalPaneButtonTarget() = default;
    virtual void SelectCamera() = 0;
    virtual void SelectScreenViewfinder() = 0;
    virtual void SelectCharacter() = 0;
    virtual void ShowMailManager() = 0;
    // The menu opens where a right-button press at this point of the parent would open it.
    virtual void ContextMenuAt(QPoint inParent) = 0;
};
class CLocalPaneButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CLocalPaneButton(int index, LocalPaneButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint inParent) override;

private:
    LocalPaneButtonTarget& target_;
};

// A remote video pane: 3 whisper, 4 recording, 5 menu.
class RemotePaneButtonTarget {
public:
    virtual ~RemotePaneButtonTarget() = default;
    virtual void ToggleWhisper() = 0;
    virtual void ToggleRecording() = 0;
    virtual void ContextMenuAt(QPoint inParent) = 0;
};
class CRemotePaneButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CRemotePaneButton(int index, RemotePaneButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint inParent) override;

private:
    RemotePaneButtonTarget& target_;
};

// The recording player: 0 open, 1 play, 2 pause, 3 stop, 4 close.
class ReplayButtonTarget {
public:
    virtual ~ReplayButtonTarget() = default;
    virtual void OpenRecording() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void ClosePlayer() = 0;
};
class CReplayButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CReplayButton(int index, ReplayButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint) override;

private:
    ReplayButtonTarget& target_;
};

// The main panel: 0 speaker, 1 microphone, 2 web escort, 3 voice settings, 4 whiteboard,
// 5 home page, 6 menu, 7 help, 8 tray, 9 exit, 10 to 13 show the top room, room, user and text
// windows (each followed by UpdateListButtons).
class PanelButtonTarget {
public:
    virtual ~PanelButtonTarget() = default;
    virtual void ToggleSpeaker() = 0;
    virtual void ToggleMicrophone() = 0;
    virtual void CreateWebescort() = 0;
    virtual void ShowAudioSettings() = 0;
    virtual void CreateWhiteboard() = 0;
    virtual void OpenHomepage() = 0;
    virtual void ContextMenuAt(QPoint inParent) = 0;
    virtual void OpenHelp() = 0;
    virtual void GoToTray() = 0;
    virtual void Exit() = 0;
    virtual void ShowTopRoomList() = 0;
    virtual void ShowRoomList() = 0;
    virtual void ShowUserList() = 0;
    virtual void ShowTextWindow() = 0;
    virtual void UpdateListButtons() = 0;
};
class CPanelButton final : public CIndexedSkinButton {
    Q_OBJECT
public:
    CPanelButton(int index, PanelButtonTarget& target) : CIndexedSkinButton(index), target_(target) {}

protected:
    void OnRelease(QPoint inParent) override;

private:
    PanelButtonTarget& target_;
};

// The camera control dialog's direction buttons: a press moves the head once; for directions
// 0 to 3 the move repeats every 300 ms until the button is released (4 moves once).
class HeadMoveTarget {
public:
    virtual ~HeadMoveTarget() = default;
    virtual void Direction(int index) = 0;
};
class CHeadMoveButton final : public CSkinButton {
    Q_OBJECT
public:
    CHeadMoveButton(int index, HeadMoveTarget& target) : index_(index), target_(target) {}
    int Index() const { return index_; }
    bool Repeating() const { return repeat_.isActive(); }
    // One tick of the repeat timer.
    void RepeatTick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int index_;
    HeadMoveTarget& target_;
    QBasicTimer repeat_;
};
