#pragma once
// The camera control dialog, the camera path dialog and its pan/tilt grid as widgets. What they
// decide lives in camera_head_logic.h; this is the showing and the wiring.
// Owner thread: the user-interface thread.
#include "camera/camera_control_dialog.h"
#include "camera/camera_head_logic.h"
#include "controls/app_buttons.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kvo::app::camera {

class MessageRelay;
class CCameraPathDlg;

class CPanTiltGrid final : public QWidget {
    Q_OBJECT
public:
    CPanTiltGrid(CCameraPathDlg& owner, CameraHeadRecord& record, QWidget* parent);
    ~CPanTiltGrid() override;
    PanTiltGridMap Map() const;
    bool Drawing() const { return drawing_.active(); }
    // Drawing on clears the path; fromDialog: the dialog asked, so it is not told back.
    void SetDrawing(bool on, bool fromDialog);
    void CloseLoop();
    // A left click at client point (x, y).
    void Click(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CCameraPathDlg& owner_;
    CameraHeadRecord& record_;
    PathDrawing drawing_;
    QPoint mouse_;
};

class CCameraControlDlg;

class CCameraPathDlg final : public QWidget {
    Q_OBJECT
public:
    CCameraPathDlg(CCameraControlDlg& owner, int head, QWidget* parent);
    ~CCameraPathDlg() override;
    CameraHeadRecord& Record();
    CPanTiltGrid* Grid() const { return grid_; }
    bool Moving() const { return moving_; }
    // The chosen speed goes into the record's moveTickMs.
    void StoreSpeed();
    void SetMovingState(int state);
    // The grid told of drawing on or off.
    void OnGridDrawing(bool on);
    void OnGridClicked();
    void Move();
    void AddPreset();
    void Clear();
    void Save();
    void Reload();
    void ChannelChosen(int position);
    void PositionChanged();

protected:
    // Enter and Escape stay inside: they must not close the control dialog around it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillMoveList();
    void RefreshButtons();
    void RefreshDrawingEnabling();
    void StopDrawing();
    void ShowChannel();

    CCameraControlDlg& owner_;
    int head_;
    bool moving_ = false;
    int channelIndex_ = -1;
    CPanTiltGrid* grid_ = nullptr;
    QComboBox* moveList_ = nullptr;
    QComboBox* speedList_ = nullptr;
    QComboBox* channelList_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QPushButton *move_ = nullptr, *set_ = nullptr, *clear_ = nullptr, *save_ = nullptr, *reload_ = nullptr;
    QPushButton *startDrawing_ = nullptr, *finishOpen_ = nullptr, *finishClosed_ = nullptr;
    std::unique_ptr<MessageRelay> relay_;
};

class CCameraControlDlg final : public QDialog, public HeadMoveTarget {
    Q_OBJECT
public:
    CCameraControlDlg(int index, const CameraDialogHost& host, QWidget* parent);
    ~CCameraControlDlg() override;

    const CameraDialogHost& Host() const { return host_; }
    int Head() const { return head_; }
    int Index() const { return index_; }
    int Step() const { return step_; }
    CameraHeadRecord& Record() { return host_.records[recordIndexOfHead(head_)]; }
    CHeadMoveButton* DirectionButton(int i) const { return buttons_[static_cast<std::size_t>(i)]; }
    CCameraPathDlg* PathDialog() const { return pathDlg_; }
    QSize CompactSize() const { return {compactWidth_, compactHeight_}; }
    KvoHWnd MessageWindow() const;

    void Direction(int index) override;
    // The sending rule of both dialogs: refused on a wireless channel of 1 or more unless the
    // command is a channel change. True when sent.
    bool SendHeadCommand();
    void RefreshMoveState();
    void EnableControls(bool on);
    void MoreOrLess();
    void ControllerChanged(intptr_t slot);

protected:
    void done(int result) override;

private:
    CameraDialogHost host_;
    std::array<CHeadMoveButton*, 5> buttons_{};
    CCameraPathDlg* pathDlg_ = nullptr;
    int head_;
    int index_;
    int step_ = 1;
    int compactWidth_ = 0, compactHeight_ = 0;
    QPushButton* more_ = nullptr;
    QPushButton* close_ = nullptr;
    std::array<QRadioButton*, 5> radios_{};
    QLabel* videoArea_ = nullptr;
    std::unique_ptr<MessageRelay> relay_;
};

void informUser(const std::string& text);

} // namespace kvo::app::camera
