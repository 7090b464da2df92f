#pragma once
// The floating enlarged video windows: the own video (source 9, owned by the local pane) or a
// peer's (the pane's slot, owned by a remote pane). The video library draws the source into the
// window as well while it exists. Moved by a press anywhere; a double click or "Close(Double
// Click)" posts the close message to the owner, which destroys the window.
// Owner thread: the user-interface thread.
#include "kvo/window.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QMenu;

namespace kvo::app {
constexpr uint32_t WM_LOCALPANE_FLOAT_CLOSED = 0x8004;
constexpr uint32_t WM_REMOTEPANE_FLOAT_CLOSED = 0x8005;

// The video library's calls the floating windows make.
class FloatVideoPort {
public:
    virtual ~FloatVideoPort() = default;
    virtual void setExtendWindow(int source, KvoHWnd window) = 0;
    virtual void resetExtendWindow(int source) = 0;
    virtual void redraw(int source) = 0;
    virtual void aliasDisplay(KvoHWnd window, int source) = 0;
    // false when the source has no picture yet.
    virtual bool videoSize(int source, int& width, int& height) = 0;
};
} // namespace kvo::app

class CFloatVideoDlg final : public QDialog, public kvo::MessageTarget {
    Q_OBJECT
public:
    enum Variant { OwnVideo, PeerVideo };
    // source: 9 for the own video, else the owner pane's slot. peerShown tells the peer variant
    // whether its pane shows a connected peer (it paints only then).
    CFloatVideoDlg(Variant variant, int source, KvoHWnd owner, kvo::app::FloatVideoPort& video,
                   std::function<bool()> peerShown = {}, QWidget* parent = nullptr);
    ~CFloatVideoDlg() override;

    KvoHWnd hwnd() const { return hwnd_; }
    void OriginalSize();
    void FullScreen();
    void PostClose();
    QMenu* Menu() const { return menu_; }

    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Variant variant_;
    int source_;
    KvoHWnd owner_;
    kvo::app::FloatVideoPort& video_;
    std::function<bool()> peerShown_;
    KvoHWnd hwnd_ = 0;
    QMenu* menu_ = nullptr;
    QPoint grab_;
};
