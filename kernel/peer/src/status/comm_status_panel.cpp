/*
 * Holds the quality graph and eight level bars, colours them in the constructor and places them in
 * Layout. The 300 ms tick samples the traffic level and the activity counters, and the 10 s tick
 * turns each receive queue's snapshot into a loss percentage. Paint draws the graph, then the
 * bars.
 */
#include "status/comm_status_panel.h"

namespace kvo::peer {

namespace {

constexpr LevelColor kBackground = levelRgb(58, 110, 165);
// The top of the quality scale; the graph shows 11 minus the traffic level.
constexpr int kBestQuality = 11;

} // namespace

CommStatusPanel::CommStatusPanel(CommStatusSource& source, int slot) : source_(source), slot_(slot)
{
    graph_.SetColors(kBackground, levelRgb(66, 163, 66), levelRgb(255, 0, 0), levelRgb(255, 0, 0), 1, 1);
    for (CLevelBar& bar : activity_)
        bar.SetColors(kBackground, levelRgb(249, 242, 183), kBackground, levelRgb(255, 255, 0), 1, 2);
    for (CLevelBar& bar : loss_)
        bar.SetColors(kBackground, levelRgb(255, 0, 0), kBackground, levelRgb(255, 255, 0), 1, 2);
}

void CommStatusPanel::Layout(const LevelRect& graph, const std::array<LevelRect, ACTIVITY_BARS>& activity,
                             const std::array<LevelRect, LOSS_BARS>& loss)
{
    graph_.SetLayout(graph, 10);
    // The threshold stays at the minimum, just below the graph, where it never shows.
    graph_.SetRange(0, 12, 3);
    for (int i = 0; i < ACTIVITY_BARS; ++i) {
        activity_[std::size_t(i)].SetLayout(activity[std::size_t(i)], false, 20, false);
        activity_[std::size_t(i)].SetRange(0, 100);
    }
    for (int i = 0; i < LOSS_BARS; ++i) {
        // Only the last loss bar (board) carries the scale, for all four.
        loss_[std::size_t(i)].SetLayout(loss[std::size_t(i)], i == LOSS_BARS - 1, 20, false);
        loss_[std::size_t(i)].SetRange(0, 100);
    }
}

// Any change of the counter counts as traffic; bars 0 and 1 read segments sent, bars 2 and 3
// completed receive counts.
int CommStatusPanel::activityCounter(int bar)
{
    switch (bar) {
    case 0:
        return source_.voiceSegmentsSent(slot_);
    case 1:
        return source_.videoSegmentsSent(slot_);
    case 2:
        return source_.stats(StatusQueue::Voice, slot_).completed;
    default:
        return source_.stats(StatusQueue::Video, slot_).completed;
    }
}

void CommStatusPanel::QualityTick()
{
    // A traffic level of 1 plots 10, the top labelled row, and 5 plots 6.
    graph_.AddSample(nullptr, kBestQuality - source_.trafficLevel(slot_), false);
    for (int i = 0; i < ACTIVITY_BARS; ++i) {
        const int counter = activityCounter(i);
        CLevelBar& bar = activity_[std::size_t(i)];
        int value = bar.value();
        // A bar whose counter moved steps by 3 and wraps to 0 past 100 (99 becomes 102, then 0);
        // seen_ starts at 0, so any nonzero counter moves it on the first tick.
        if (counter != seen_[std::size_t(i)]) {
            value += ACTIVITY_STEP;
            if (value > 100)
                value = 0;
        }
        bar.SetValue(nullptr, value, false);
        seen_[std::size_t(i)] = counter;
    }
}

void CommStatusPanel::LossTick()
{
    for (int i = 0; i < LOSS_BARS; ++i) {
        // Bar i reads the queue numbered i, in the order voice, video, text, board.
        const ReceiveStatsDelta d = source_.snapshot(StatusQueue(i), slot_);
        // A period without any traffic leaves the bar as it was.
        if (d.completed == 0 && d.dropDelay == 0 && d.lost == 0)
            continue;
        const double failed = double(d.dropDelay) + double(d.lost);
        const double all = failed + double(d.completed);
        // Truncated percentage of failed messages: 3 dropDelay, 1 lost and 96 completed give 4.
        loss_[std::size_t(i)].SetValue(nullptr, all > 0 ? int(failed / all * 100.0) : 0, false);
    }
}

void CommStatusPanel::Paint(QPainter& painter)
{
    graph_.Paint(painter);
    for (CLevelBar& bar : activity_)
        bar.Paint(painter);
    for (CLevelBar& bar : loss_)
        bar.Paint(painter);
}

} // namespace kvo::peer
