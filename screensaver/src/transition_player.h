#pragma once
// Plays a transition plan onto the window's picture of the screen: one step per timer tick,
// each followed by the paced sleep of its delay, then the whole picture once more, which
// completes what the effect left out and ends a stopped effect cleanly. Between steps the
// event loop runs, so the window keeps handling its messages during a transition.
// Owner: the GUI thread.
#include "bitmap_ex.h"
#include "paced_sleep.h"
#include "transition_plan.h"

#include <QImage>
#include <QRect>
#include <QTimer>

#include <functional>

namespace vistrelle {

// The pacing carried from one transition to the next, shared by the process's players.
PacedSleep& transitionPacer();

class TransitionPlayer {
public:
    using Changed = std::function<void(const QRect& area)>;
    using Finished = std::function<void(bool completed)>;

    explicit TransitionPlayer(PacedSleep& pacer = transitionPacer());

    // Starts playing `plan` of `picture` (the screen's size) onto `screen`; `changed` is told
    // every area drawn, `finished` once at the end. The picture and the screen must outlive
    // the transition.
    void start(TransitionPlan plan, const CBitmapEx& picture, QImage& screen, Changed changed, Finished finished);
    // Ends the transition after the current step (a close request): the whole picture is drawn
    // and `finished` is told false.
    void stop();
    bool running() const { return running_; }

    // Draws the next step and returns the milliseconds to wait before the one after it; the
    // timer calls it, tests may call it directly. -1 when the transition has ended.
    int playStep();

private:
    void end(bool completed);
    void drawStep(const TransitionStep& step);

    PacedSleep& pacer_;
    QTimer timer_;
    TransitionPlan plan_;
    const CBitmapEx* picture_ = nullptr;
    QImage* screen_ = nullptr;
    QImage newImage_;
    QImage oldImage_;
    Changed changed_;
    Finished finished_;
    std::size_t next_ = 0;
    bool running_ = false;
};

} // namespace vistrelle
