#pragma once
// What the communication status dialog of a slot shows, and how its two timers move it: the
// network quality graph (11 minus the traffic level, on a scale of 0 to 12), four bars that
// move while voice and video go to and come from the peer, and four bars with the loss rate
// of the voice, video, text and board messages received from it. Plain code; the dialog
// (comm_status_dialog) places and paints it.
#include "kvo/level_graph.h"
#include "status/comm_status_source.h"

#include <array>

class QPainter;

namespace kvo::peer {

class CommStatusPanel {
public:
    // Activity bars: voice sent, video sent, voice received, video received.
    static constexpr int ACTIVITY_BARS = 4;
    // Loss bars: voice, video, text, board.
    static constexpr int LOSS_BARS = 4;
    // How far an activity bar moves per tick with traffic.
    static constexpr int ACTIVITY_STEP = 3;

    CommStatusPanel(CommStatusSource& source, int slot);

    // Rectangles are the frames' inner areas (in the dialog's coordinates).
    void Layout(const LevelRect& graph, const std::array<LevelRect, ACTIVITY_BARS>& activity,
                const std::array<LevelRect, LOSS_BARS>& loss);
    // Every 300 ms: the quality sample and the activity bars.
    void QualityTick();
    // Every 10 s: the loss bars, from the receive queues' snapshots.
    void LossTick();
    void Paint(QPainter& painter);

    const CLevelGraph& graph() const { return graph_; }
    int activity(int bar) const { return activity_[std::size_t(bar)].value(); }
    int loss(int bar) const { return loss_[std::size_t(bar)].value(); }

private:
    int activityCounter(int bar);

    CommStatusSource& source_;
    const int slot_;
    CLevelGraph graph_;
    std::array<CLevelBar, ACTIVITY_BARS> activity_;
    std::array<CLevelBar, LOSS_BARS> loss_;
    std::array<int, ACTIVITY_BARS> seen_{};
};

} // namespace kvo::peer
