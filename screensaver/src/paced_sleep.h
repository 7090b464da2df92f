#pragma once
// Transition pacing in tenths of a millisecond with a carried remainder: small delays add up
// over several steps instead of being lost, and the fastest speeds still yield between steps.
// Owner: the GUI thread (the one transition player at a time).
namespace vistrelle {

class PacedSleep {
public:
    // Adds a step's delay; returns the milliseconds to wait now (0: only yield).
    unsigned add(unsigned tenths)
    {
        pending_ += tenths;
        if (pending_ < 100)
            return 0;
        unsigned ms = pending_ / 10;
        pending_ %= 10;
        return ms;
    }
    unsigned pending() const { return pending_; }

private:
    unsigned pending_ = 0;
};

} // namespace vistrelle
