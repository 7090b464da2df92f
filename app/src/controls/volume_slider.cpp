/*
 * The widget is only the thumb picture, moved inside its parent along a track, and SliderMapping
 * converts between the thumb's top edge and a value. SetPos and drags both end in MoveThumb. The
 * movingByProgram_ flag carries whether a move came from SetPos, so only user moves are posted.
 * SetThumbBitmap and SetTrack must come before Create, which builds the mapping from them.
 */
#include "volume_slider.h"

#include "kvo/skin/skin_resources.h"
#include "kvo/window.h"

#include <QMouseEvent>
#include <QPainter>

using kvo::app::SliderMapping;

CVolumeSlider::CVolumeSlider() = default;

CVolumeSlider::~CVolumeSlider() = default;

bool CVolumeSlider::Create(const QString& caption, QWidget* parent, int controlId)
{
    controlId_ = controlId;
    // The thumb is loaded first because the size, region and mapping below all depend on it; on
    // failure nothing is parented or shown.
    thumb_ = kvo::skin::loadBitmapResource(thumbBitmapId_);
    if (thumb_.isNull())
        return false;
    setParent(parent);
    setAccessibleName(caption);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(thumb_.size());
    mapping_ = SliderMapping(track_, thumb_.width(), thumb_.height(), rangeMin_, rangeMax_);
    ApplyBitmapRegion(this, thumb_);
    move(track_.left, track_.top);
    lastTop_ = track_.top;
    show();
    return true;
}

void CVolumeSlider::SetRange(int rangeMin, int rangeMax)
{
    rangeMin_ = rangeMin;
    rangeMax_ = rangeMax;
    mapping_.setRange(rangeMin, rangeMax);
}

void CVolumeSlider::SetPos(int pos)
{
    movingByProgram_ = true;
    // MoveThumb clears the flag after it moves the thumb, so it covers exactly this one call.
    MoveThumb(QPoint(track_.left, mapping_.topForValue(pos)));
}

void CVolumeSlider::SetTrack(kvo::app::SliderTrack track)
{
    track_ = track;
    if (!thumb_.isNull())
        mapping_ = SliderMapping(track_, thumb_.width(), thumb_.height(), rangeMin_, rangeMax_);
}

// The value comes from the widget's current top edge in parent coordinates.
int CVolumeSlider::GetPos() const { return mapping_.valueForTop(y()); }

void CVolumeSlider::MoveThumb(QPoint proposed)
{
    const kvo::app::ThumbPlace place = mapping_.clamp({proposed.x(), proposed.y()});
    lastTop_ = place.y;
    move(place.x, place.y);
    update();
    if (!movingByProgram_ && notify_)
        kvo::postMessage(notify_, kvo::app::WM_PANEL_VOLUME_CHANGED, 0, controlId_);
    movingByProgram_ = false;
}

void CVolumeSlider::paintEvent(QPaintEvent*)
{
    if (thumb_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, thumb_);
}

void CVolumeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    grab_ = event->position().toPoint();
}

void CVolumeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // grab_ is the press point inside the thumb, so subtracting it from the cursor in parent
    // coordinates gives the thumb's new top-left. For example, a grab at (5, 10) with the cursor
    // at (30, 200) proposes (25, 190).
    MoveThumb(mapToParent(event->position().toPoint()) - grab_);
}

void CVolumeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
