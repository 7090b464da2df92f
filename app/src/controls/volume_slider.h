#pragma once
// A vertical volume slider that is only its thumb: a small picture dragged along a track drawn
// on the parent's skin. Every move the user makes is posted to the notify window as
// WM_PANEL_VOLUME_CHANGED (lParam the control id); moves made by SetPos are not.
// Owner thread: the user-interface thread.
#include "slider_mapping.h"

#include "kvo/skin/skin_bitmap.h"
#include "kvo/window_handle.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace kvo::app {
constexpr uint32_t WM_PANEL_VOLUME_CHANGED = 0x8069;
}

class CVolumeSlider : public QWidget, public CBitmapRegion {
    Q_OBJECT
public:
    CVolumeSlider();
    ~CVolumeSlider() override;

    // Set before Create: the thumb's bitmap resource and the track in the parent's coordinates.
    // A new track after Create (a layout change) takes effect for the next SetPos and drag.
    void SetThumbBitmap(int bitmapId) { thumbBitmapId_ = bitmapId; }
    void SetTrack(kvo::app::SliderTrack track);
    void SetNotifyWindow(KvoHWnd notify) { notify_ = notify; }

    // A visible child of parent at the top of its track; false when the thumb cannot be loaded.
    bool Create(const QString& caption, QWidget* parent, int controlId);
    void SetRange(int rangeMin, int rangeMax);
    void SetPos(int pos);
    int GetPos() const;

    int ControlId() const { return controlId_; }
    const kvo::app::SliderMapping& Mapping() const { return mapping_; }

    // A move of the thumb's top-left corner, as a drag proposes it: clamped into the track and
    // reported unless SetPos made it.
    void MoveThumb(QPoint proposed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int controlId_ = 0;
    int thumbBitmapId_ = 0;
    QImage thumb_;
    kvo::app::SliderTrack track_;
    kvo::app::SliderMapping mapping_;
    bool movingByProgram_ = false;
    int rangeMin_ = 0;
    int rangeMax_ = 100;
    int lastTop_ = 0;
    KvoHWnd notify_ = 0;
    bool dragging_ = false;
    QPoint grab_;
};
