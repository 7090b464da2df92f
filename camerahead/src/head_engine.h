#pragma once
// The own head's protocol and movement: the start-up handshake (probe, identity, centre,
// position), and the record commands (steps, smooth moves, sweeps, paths, mode) carried out
// one timer tick at a time. Plain code: frames, timers, notices and reports to the controlling
// peer go through HeadEnginePorts, so tests drive it with timer calls of their own.
// Owner: the manager window's thread.
#include "head_frame.h"
#include "kvo/camera_head_range.h"
#include "kvo/window_handle.h"

#include <cstdint>

namespace kvo::head {

class HeadEnginePorts {
public:
    virtual ~HeadEnginePorts() = default;
    virtual void sendFrame(uint8_t command, uint8_t p1, uint8_t p2) = 0;
    virtual void setTimer(uintptr_t id, uint32_t intervalMs) = 0;
    virtual void killTimer(uintptr_t id) = 0;
    virtual void post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual KvoHWnd uiParent() = 0;
    // A 'Q', 'R' or 'S' message for the peer that controls the head (dropped when none).
    virtual void reportToController(const uint8_t* message, int length) = 0;
    // Whether position reports may go out (the link is open and remote control is allowed).
    virtual bool positionReportsAllowed() = 0;
};

class HeadEngine {
public:
    explicit HeadEngine(HeadEnginePorts& ports) : ports_(ports) {}

    // The main program's array of ten records (entry 0 the own head); null until handed over.
    void setRecords(CameraHeadRecord* records) { records_ = records; }
    CameraHeadRecord* records() const { return records_; }

    // The link was (re)opened: forget the head until it answers the probe, then probe.
    void linkOpened();
    void linkClosed() { headFound_ = false; }
    void onReply(const HeadReply& reply);
    void onTimer(uintptr_t id);

    // Carries out a record's command: the own record's (local) or one a controlling peer sent.
    void runCommand(const CameraHeadRecord& record, bool local);
    void stopMovement();

    bool headFound() const { return headFound_; }
    bool moving() const { return moving_; }
    bool lastCommandLocal() const { return localSource_; }
    // The head's reach once it has told its centre; before that, every place a head can reach.
    const HeadRange& range() const { return range_; }
    int panMin() const { return range_.panMin; }
    int panMax() const { return range_.panMax; }
    int tiltMin() const { return range_.tiltMin; }
    int tiltMax() const { return range_.tiltMax; }

private:
    CameraHeadRecord& own() { return records_[0]; }
    void sendPosition();
    void positionChanged();
    void announceStart();
    void announceStop();
    // The head's position as the record holds it, brought into range first.
    void placeWithinRange();
    void moveTo(int tilt, int pan);
    void startSmoothMove();
    void moveTick();
    void nextPathPoint();
    void sweepTick(bool pan);
    uint32_t tickMs() const;

    HeadEnginePorts& ports_;
    CameraHeadRecord* records_ = nullptr;
    CameraHeadRecord received_{}; // the last record a controlling peer sent
    const CameraHeadRecord* active_ = nullptr;

    bool headFound_ = false;
    int targetTilt_ = 0, targetPan_ = 0;
    bool sweepUp_ = true;
    bool localSource_ = true;
    bool moving_ = false;
    int modeCycle_ = 1;
    bool panMajor_ = true;
    int minorRemaining_ = 0;
    double minorRatio_ = 0;
    bool pathRunning_ = false;
    int pathIndex_ = -1;
    bool pathForward_ = true;
    int stillPoints_ = 0; // path points in a row reached without moving
    int identityCount_ = 0;
    int panCentre_ = 0, tiltCentre_ = 0;
    HeadRange range_ = HeadRange::around(0, 0);
};

} // namespace kvo::head
