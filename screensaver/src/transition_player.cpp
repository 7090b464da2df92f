/*
 * Plays a TransitionPlan onto a screen image, one step per tick of a single-shot timer. `start`
 * keeps the plan, raw pointers to the picture and screen, and the two callbacks. If the plan has a
 * Blend step, it also captures whole-frame copies of the new picture and the current screen. Each
 * timeout calls `playStep`, which draws the next step through `drawStep` and rearms the timer with
 * the pacer's wait, or returns -1 to end. `end` is reached after the last step or from `stop`; it
 * paints the whole picture, drops the frame copies and calls `finished` once.
 */
#include "transition_player.h"

#include <QPainter>

namespace vistrelle {

PacedSleep& transitionPacer()
{
    // A function-local static gives one pacer for the whole process, built on first use, so its
    // pacing carries from one player and transition to the next.
    static PacedSleep pacer;
    return pacer;
}

TransitionPlayer::TransitionPlayer(PacedSleep& pacer) : pacer_(pacer)
{
    // The timer is single-shot, so the lambda rearms it only when `playStep` gives a wait of 0 or
    // more; a -1 leaves it stopped for good.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        int wait = playStep();
        if (wait >= 0)
            timer_.start(wait);
    });
}

void TransitionPlayer::start(TransitionPlan plan, const CBitmapEx& picture, QImage& screen, Changed changed, Finished finished)
{
    // A restart while running drops the pending tick; the earlier `finished` is replaced without
    // being called.
    timer_.stop();
    plan_ = std::move(plan);
    picture_ = &picture;
    screen_ = &screen;
    changed_ = std::move(changed);
    finished_ = std::move(finished);
    next_ = 0;
    running_ = true;
    newImage_ = QImage();
    oldImage_ = QImage();
    // Only the first Blend step triggers the capture. A plan with no Blend leaves both frames
    // null, which costs nothing.
    for (const TransitionStep& step : plan_.steps) {
        if (step.kind == StepKind::Blend) {
            // The blend works on whole frames: the new picture and the screen as it was.
            newImage_ = picture.toImage().convertToFormat(QImage::Format_RGB32);
            oldImage_ = screen.convertToFormat(QImage::Format_RGB32);
            break;
        }
    }
    // A zero delay draws the first step on the next pass of the event loop rather than inside
    // `start`.
    timer_.start(0);
}

void TransitionPlayer::stop()
{
    if (running_)
        end(false);
}

int TransitionPlayer::playStep()
{
    if (!running_)
        return -1;
    // Reached on the tick after the last step, so the last step's delay is still waited before the
    // whole picture is drawn. With 3 steps, calls 1 to 3 draw and call 4 ends.
    if (next_ >= plan_.steps.size()) {
        end(true);
        return -1;
    }
    const TransitionStep& step = plan_.steps[next_++];
    drawStep(step);
    // The step's delay goes through the shared pacer, and its result is the milliseconds until the
    // next tick.
    return int(pacer_.add(unsigned(step.delay)));
}

void TransitionPlayer::drawStep(const TransitionStep& step)
{
    const int w = plan_.width, h = plan_.height;
    // The own-blend path mixes the new and old frames byte by byte into the screen. It silently
    // draws nothing when any of the three images differs from the plan's size.
    if (step.kind == StepKind::Blend && plan_.ownBlend) {
        if (newImage_.size() != QSize(w, h) || oldImage_.size() != QSize(w, h) || screen_->size() != QSize(w, h))
            return;
        // `blendPixels` is given w*4 bytes per row, which holds only for a 32-bit format, so the
        // screen is converted first when needed.
        if (screen_->format() != QImage::Format_RGB32)
            *screen_ = screen_->convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            blendPixels(newImage_.constScanLine(y), oldImage_.constScanLine(y), screen_->scanLine(y), std::size_t(w) * 4, step.alpha);
        if (changed_)
            changed_(QRect(0, 0, w, h));
        return;
    }
    QPainter painter(screen_);
    if (step.kind == StepKind::Blend) {
        // Without its own blend, the new frame is painted over the screen as it now stands, so
        // successive steps build on one another. An alpha of 128 gives an opacity of about 0.502.
        painter.setOpacity(step.alpha / 255.0);
        painter.drawImage(QPoint(0, 0), newImage_);
        painter.end();
        if (changed_)
            changed_(QRect(0, 0, w, h));
        return;
    }
    if (step.kind == StepKind::Shift) {
        // A Shift step takes the screen-sized window of the picture at (step.x, step.y) and draws
        // it across the whole screen.
        picture_->Draw(painter, QRect(step.x, step.y, w, h), QRect(0, 0, w, h), 0);
        painter.end();
        if (changed_)
            changed_(QRect(0, 0, w, h));
        return;
    }
    // Any other step covers `rectCount` entries of the shared `plan_.rects`, starting at
    // `firstRect`; each is drawn from the same place in the picture. Rects are stored as edges, so
    // (left 0, right 10) is 10 wide. The union of (0,0,10,10) and (20,0,30,10) reports
    // QRect(0,0,30,10).
    QRect area;
    for (uint32_t i = 0; i < step.rectCount; ++i) {
        const StepRect& r = plan_.rects[step.firstRect + i];
        QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        picture_->Draw(painter, rect, rect, 0);
        area |= rect;
    }
    painter.end();
    // A step with no rectangles leaves `area` empty and is not reported.
    if (changed_ && !area.isEmpty())
        changed_(area);
}

void TransitionPlayer::end(bool completed)
{
    timer_.stop();
    running_ = false;
    // The whole picture is drawn even when stopped early. This is skipped when `start` was never
    // called or the picture is empty.
    if (picture_ && screen_ && !picture_->isEmpty()) {
        QPainter painter(screen_);
        picture_->DrawWhole(painter, QRect(0, 0, picture_->width(), picture_->height()), kDrawForeground);
        painter.end();
        if (changed_)
            changed_(QRect(0, 0, picture_->width(), picture_->height()));
    }
    newImage_ = QImage();
    oldImage_ = QImage();
    // `finished_` is moved out and cleared before the call. A callback that starts a new
    // transition then keeps its fresh `finished_`, and no callback can run twice.
    Finished finished = std::move(finished_);
    finished_ = nullptr;
    if (finished)
        finished(completed);
}

} // namespace vistrelle
