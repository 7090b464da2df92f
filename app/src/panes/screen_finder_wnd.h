#pragma once
// The screen viewfinder: a small topmost frameless window with a hollow skinned frame that the
// user moves by its top and resizes by its bottom-right corner in steps of 16 by 12. Twice a
// second it hands the screen rectangle inside its frame to the video library.
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"
#include "panes/local_pane_logic.h"

#include "kvo/window.h"
#include "kvo/window_drag.h"

#include <QImage>
#include <QWidget>

class CFinderFrameWnd : public QWidget, public kvo::MessageTarget {
    Q_OBJECT
public:
    CFinderFrameWnd();
    ~CFinderFrameWnd() override;
    bool Resizing() const { return resizing_; }
    kvo::app::FinderRect WindowRect() const;
    // One resize move with the pointer at a screen point (the grip held).
    void ResizeTo(QPoint global);
    void BeginResize();
    void EndResize();
    void ApplyHollowRegion();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    KvoHWnd hwnd_ = 0;
    int frameBitmapId_ = -1;
    bool resizing_ = false;
    bool frameLoaded_ = false;
    QImage frame_;
    kvo::WindowDrag drag_{this};
};

class CScreenFinderWnd final : public CFinderFrameWnd {
    Q_OBJECT
public:
    explicit CScreenFinderWnd(kvo::app::LibraryPorts libs);
    // Creates the window topmost at the screen's top left with a 160 x 120 hollow.
    bool Create();
    // The send timer's tick: the hollow goes to the video library unless a resize is under way.
    void SendViewData();
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    kvo::app::LibraryPorts libs_;
};
