/*
 * Drives the own camera head through serial frames and window notices, both sent via ports_.
 * Opening the link sends a probe, and each reply asks for the next item in turn: probe, identity,
 * centre, position. The centre reply fixes range_, which every later position is clamped to.
 * runCommand picks the record to act on, either entry 0 or a kept copy of a peer's record. It then
 * steps the head at once or starts a timed movement. Timer ticks advance moves, sweeps and mode
 * cycling one unit at a time, with the state kept in moving_, pathRunning_ and pathIndex_ until
 * stopMovement clears it.
 */
#include "head_engine.h"

#include "head_protocol.h"
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvo::head {
namespace {

// Worked example: towards(5, 8) gives 6, towards(9, 8) gives 8, and towards(8, 8) stays 8.
int towards(int value, int target)
{
    return value < target ? value + 1 : value > target ? value - 1 : value;
}

} // namespace

void HeadEngine::linkOpened()
{
    // The head must answer a new probe before it counts as found again.
    headFound_ = false;
    ports_.sendFrame(HEAD_PROBE, 1, 1);
}

void HeadEngine::onReply(const HeadReply& reply)
{
    // Until a record array is handed over, replies are dropped.
    if (!records_)
        return;
    switch (reply.code) {
    case REPLY_PROBE:
        // Only the answers 3 and 4 count as a head. 4 sets wireless channel 0, and 3 sets −1 for
        // no channel.
        if (reply.p2 != 3 && reply.p2 != 4)
            return;
        headFound_ = true;
        own().wirelessChannel = reply.p2 == 4 ? 0 : -1;
        identityCount_ = 0;
        ports_.sendFrame(HEAD_ASK_IDENTITY, 1, 1);
        break;
    case REPLY_IDENTITY:
        // Each identity reply counts up to two units toward kIdentityBytes. Once the count is
        // reached, every further identity reply asks for the centre again.
        if (identityCount_ < kIdentityBytes)
            ++identityCount_;
        if (identityCount_ < kIdentityBytes)
            ++identityCount_;
        if (identityCount_ >= kIdentityBytes)
            ports_.sendFrame(HEAD_ASK_CENTRE, 1, 1);
        break;
    case REPLY_CENTRE: {
        auto centre = [](int v) { return v < kCentreMin || v > kCentreMax ? kCentreFallback : v; };
        // The head's first parameter is the axis the record calls tilt.
        own().tiltCentre = centre(reply.p1);
        own().panCentre = centre(reply.p2);
        tiltCentre_ = own().tiltCentre;
        panCentre_ = own().panCentre;
        // range_ from HeadRange::around spans at most 14..81, since 30 − 16 = 14 and 62 + 19 = 81.
        // Every clamped position therefore fits the single bytes of a move frame.
        range_ = HeadRange::around(tiltCentre_, panCentre_);
        ports_.sendFrame(HEAD_ASK_POSITION, 1, 1);
        break;
    }
    case REPLY_POSITION:
        own().currentTilt = reply.p1;
        own().currentPan = reply.p2;
        ports_.post(KvoHWnd(uint32_t(own().notifyWnd)), WM_HEADWND_POSITION_CHANGED, 0, 0);
        break;
    default: break;
    }
}

void HeadEngine::sendPosition()
{
    ports_.sendFrame(HEAD_MOVE, uint8_t(own().currentTilt), uint8_t(own().currentPan));
}

void HeadEngine::positionChanged()
{
    ports_.post(KvoHWnd(uint32_t(own().notifyWnd)), WM_HEADWND_POSITION_CHANGED, 0, 0);
    if (!ports_.positionReportsAllowed())
        return;
    // 1 code byte plus four 32-bit fields makes 17 bytes.
    uint8_t q[17];
    BoundedWriter out(q, sizeof q);
    out.u8(PEER_POSITION);
    out.i32(own().currentPan);
    out.i32(own().currentTilt);
    out.i32(own().wirelessChannel);
    out.i32(moving_ ? 1 : 0);
    // The window notice above always goes out, but the report to a controller only goes out when
    // position reports are allowed.
    ports_.reportToController(q, sizeof q);
}

void HeadEngine::announceStart()
{
    ports_.post(ports_.uiParent(), WM_HUB_HEAD_MOVING, 0, 1);
    const uint8_t r = PEER_STARTED;
    ports_.reportToController(&r, 1);
}

void HeadEngine::announceStop()
{
    ports_.post(ports_.uiParent(), WM_HUB_HEAD_MOVING, 0, 2);
    const uint8_t s = PEER_STOPPED;
    ports_.reportToController(&s, 1);
}

uint32_t HeadEngine::tickMs() const
{
    // A record without a chosen speed holds -1: such a tick would never come.
    const int ms = active_ ? active_->moveTickMs : 0;
    // Worked example: −1 gives 300 ms, 50 stays 50, and 25000 is capped at 10000.
    return ms <= 0 ? 300u : uint32_t(std::min(ms, 10000));
}

void HeadEngine::runCommand(const CameraHeadRecord& record, bool local)
{
    if (!records_)
        return;
    // A peer's record is copied, so active_ stays valid after the caller's record is gone.
    if (!local)
        received_ = record;
    active_ = local ? &records_[0] : &received_;
    const int command = active_->command;
    // Single steps (0..3) are ignored while moving. Moves start only when idle and announce the
    // start once. Stop and mode always pass, and any other command is dropped.
    if (command >= 0 && command <= 3) {
        if (moving_)
            return;
    } else if (command == CMD_CENTRE || (command >= CMD_PAN_MIN && command <= CMD_SWEEP)) {
        localSource_ = local;
        if (moving_)
            return;
        moving_ = true;
        announceStart();
    } else if (command == CMD_STOP) {
        localSource_ = local;
    } else if (command != CMD_MODE) {
        return;
    }
    // A peer's command and channel overwrite those in entry 0, so the own record shows what the
    // head was told.
    if (!local) {
        own().command = received_.command;
        own().wirelessChannel = received_.wirelessChannel;
    }
    // The mode frame carries the channel after it in one byte.
    own().wirelessChannel = std::clamp(own().wirelessChannel, -1, 3);
    const int step = std::clamp(active_->step, 1, 5);
    placeWithinRange();
    // A step goes from where the head stands: a controller's copy of the position lags behind
    // the reports on their way to it, and a step from that copy would throw the head back.
    switch (command) {
    case CMD_PAN_DOWN:
    case CMD_PAN_UP:
        // Worked example: pan 60 in range 30..62, stepped up by 5, stops at 62.
        own().currentPan = range_.pan(own().currentPan + (command == CMD_PAN_UP ? step : -step));
        ports_.sendFrame(HEAD_MOVE, uint8_t(own().currentTilt), uint8_t(own().currentPan));
        positionChanged();
        break;
    case CMD_TILT_DOWN:
    case CMD_TILT_UP:
        own().currentTilt = range_.tilt(own().currentTilt + (command == CMD_TILT_UP ? step : -step));
        ports_.sendFrame(HEAD_MOVE, uint8_t(own().currentTilt), uint8_t(own().currentPan));
        positionChanged();
        break;
    case CMD_MODE:
        // Channel 3 cycles the modes on a timer. Any other channel is sent as channel + 1, and the
        // cycle resumes from there.
        if (own().wirelessChannel == 3) {
            ports_.setTimer(TIMER_MODE_CYCLE, intervalMs(kModeCycle));
        } else {
            ports_.killTimer(TIMER_MODE_CYCLE);
            ports_.sendFrame(HEAD_SET_MODE, uint8_t(own().wirelessChannel + 1), 1);
            modeCycle_ = own().wirelessChannel + 1;
        }
        positionChanged();
        break;
    case CMD_CENTRE: moveTo(tiltCentre_, panCentre_); break;
    case CMD_PAN_MIN: moveTo(own().currentTilt, range_.panMin); break;
    case CMD_PAN_MAX: moveTo(own().currentTilt, range_.panMax); break;
    case CMD_TILT_MIN: moveTo(range_.tiltMin, own().currentPan); break;
    case CMD_TILT_MAX: moveTo(range_.tiltMax, own().currentPan); break;
    case CMD_TARGET: moveTo(active_->targetTilt, active_->targetPan); break;
    case CMD_PRESET: {
        const int i = active_->presetIndex;
        // An unknown preset ends the movement that runCommand has just announced.
        if (i < 0 || i >= KVO_HEAD_PRESETS) {
            stopMovement();
            break;
        }
        moveTo(active_->presets[i].tilt, active_->presets[i].pan);
        break;
    }
    case CMD_PATH: nextPathPoint(); break;
    case CMD_SWEEP:
        sweepUp_ = true;
        if (active_->sweepKind == 0)
            ports_.setTimer(TIMER_PAN_SWEEP, tickMs());
        else if (active_->sweepKind == 1)
            ports_.setTimer(TIMER_TILT_SWEEP, tickMs());
        else if (active_->sweepKind == 2)
            nextPathPoint();
        else
            stopMovement(); // nothing to sweep: the movement just announced ends at once
        break;
    case CMD_STOP: stopMovement(); break;
    default: break;
    }
}

void HeadEngine::placeWithinRange()
{
    own().currentPan = range_.pan(own().currentPan);
    own().currentTilt = range_.tilt(own().currentTilt);
}

void HeadEngine::moveTo(int tilt, int pan)
{
    // Targets come from records anyone may have filled: the user's own, a controlling peer's,
    // a path file's. Out of range they would drive the head past its ends.
    targetTilt_ = range_.tilt(tilt);
    targetPan_ = range_.pan(pan);
    // Already at the target, the move ends at once, which sends the stop that pairs with the
    // announced start.
    if (own().currentTilt == targetTilt_ && own().currentPan == targetPan_) {
        stopMovement();
        return;
    }
    startSmoothMove();
}

void HeadEngine::startSmoothMove()
{
    placeWithinRange();
    const int dTilt = std::abs(targetTilt_ - own().currentTilt);
    const int dPan = std::abs(targetPan_ - own().currentPan);
    // The axis with the longer distance advances one unit per tick; a tie goes to pan.
    panMajor_ = dPan >= dTilt;
    minorRemaining_ = std::min(dTilt, dPan);
    if (dTilt == 0 && dPan == 0) {
        if (pathRunning_) {
            ++stillPoints_;
            nextPathPoint();
        }
        return;
    }
    stillPoints_ = 0;
    const int major = std::max(dTilt, dPan);
    // The ratio is minor over major, cut to 5 decimals: distances 3 and 8 give 0.375. A ratio of 1
    // (equal distances) becomes 0, which lets the minor axis step on every tick.
    minorRatio_ = double(minorRemaining_ * 100000 / major) * 0.00001;
    if (minorRatio_ >= 1)
        minorRatio_ = 0;
    ports_.setTimer(TIMER_MOVE, tickMs());
}

void HeadEngine::moveTick()
{
    // These are references into entry 0, so each tick writes the head's position straight into the
    // record.
    int& major = panMajor_ ? own().currentPan : own().currentTilt;
    int& minor = panMajor_ ? own().currentTilt : own().currentPan;
    const int majorTarget = panMajor_ ? targetPan_ : targetTilt_;
    const int minorTarget = panMajor_ ? targetTilt_ : targetPan_;
    bool pathGoesOn = false;
    int d = 0;
    // With the major axis there, the minor axis snaps to its target too. A path goes on to its
    // next point; otherwise the move ends here.
    if (major == majorTarget) {
        minor = minorTarget;
        ports_.killTimer(TIMER_MOVE);
        if (pathRunning_) {
            pathGoesOn = true;
        } else {
            moving_ = false;
            announceStop();
        }
    } else {
        major = towards(major, majorTarget);
        d = std::abs(majorTarget - major);
    }
    // The minor axis steps while its remaining count exceeds the major distance × ratio. With 3
    // remaining and ratio 0.375 over 8 ticks, its steps fall when the major distance is 5, 2 and
    // 0.
    if (int(double(minorRemaining_) - d * minorRatio_) > 0) {
        --minorRemaining_;
        minor = towards(minor, minorTarget);
    }
    sendPosition();
    positionChanged();
    if (pathGoesOn)
        nextPathPoint();
}

void HeadEngine::nextPathPoint()
{
    if (!pathRunning_) {
        pathRunning_ = true;
        pathForward_ = true;
        stillPoints_ = 0;
    }
    // A path whose points are all the same place would go round without moving, for ever.
    if (stillPoints_ > 2 * KVO_HEAD_PATH_POINTS) {
        stopMovement();
        return;
    }
    int index;
    // After stopMovement, pathIndex_ is −1, so a fresh forward run goes to point 0 first.
    if (pathIndex_ == 0) {
        pathForward_ = true;
        index = 1;
    } else {
        index = pathForward_ ? pathIndex_ + 1 : pathIndex_ - 1;
    }
    const HeadPathPoint* path = active_->path;
    if (index < 0 || index >= KVO_HEAD_PATH_POINTS || path[index].pan == 0) {
        // An empty path, or one point already reached, has nowhere further to go.
        if (index <= 1 || active_->command == CMD_PATH) {
            stopMovement();
            return;
        }
        // Back at point 0, the path heads forward again. Otherwise it reverses: with points 0..3,
        // the empty index 4 becomes index 2.
        if (own().currentPan == range_.pan(path[0].pan) && own().currentTilt == range_.tilt(path[0].tilt)) {
            pathForward_ = true;
            index = 1;
        } else {
            pathForward_ = false;
            index -= 2;
        }
    }
    pathIndex_ = index;
    targetTilt_ = range_.tilt(path[index].tilt);
    targetPan_ = range_.pan(path[index].pan);
    startSmoothMove();
}

void HeadEngine::sweepTick(bool pan)
{
    int& value = pan ? own().currentPan : own().currentTilt;
    placeWithinRange();
    const int lo = pan ? range_.panMin : range_.tiltMin;
    const int hi = pan ? range_.panMax : range_.tiltMax;
    // Worked example: with pan range 30..62, value 61 going up reaches 62, so the sweep turns
    // down.
    value += sweepUp_ ? 1 : -1;
    if (value >= hi) {
        value = hi;
        sweepUp_ = false;
    } else if (value <= lo) {
        value = lo;
        sweepUp_ = true;
    }
    sendPosition();
    positionChanged();
}

void HeadEngine::stopMovement()
{
    ports_.killTimer(TIMER_MOVE);
    ports_.killTimer(TIMER_PAN_SWEEP);
    ports_.killTimer(TIMER_TILT_SWEEP);
    moving_ = false;
    pathRunning_ = false;
    // −1 makes the next path start at point 0.
    pathIndex_ = -1;
    announceStop();
}

void HeadEngine::onTimer(uintptr_t id)
{
    if (!records_)
        return;
    switch (id) {
    case TIMER_MOVE: moveTick(); break;
    case TIMER_PAN_SWEEP: sweepTick(true); break;
    case TIMER_TILT_SWEEP: sweepTick(false); break;
    case TIMER_MODE_CYCLE:
        // The mode cycle repeats 1, 2, 3, 1, … one frame per tick.
        if (modeCycle_ > 3)
            modeCycle_ = 1;
        ports_.sendFrame(HEAD_SET_MODE, uint8_t(modeCycle_), 1);
        ++modeCycle_;
        break;
    default: break;
    }
}

} // namespace kvo::head
