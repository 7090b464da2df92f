#pragma once
// A camera head on a pseudo-terminal: it answers the probe, identity, centre and position
// requests as a head does, follows move and mode frames, and keeps its position, so that the
// camera head library can be tried and tested without hardware. The library opens path().
// Owner: the thread that made it; state() and frames() may be read from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvo::test {

struct HeadFrameSeen {
    uint8_t command, p1, p2;
};

struct SimulatedHeadState {
    int tilt = 0, pan = 0; // position in the record's axes
    int tiltCentre = 0, panCentre = 0;
    int mode = 0;
    int frames = 0; // command frames received
};

class SimulatedHead {
public:
    struct Options {
        int tiltCentre = 46, panCentre = 40;
        int probeAnswer = 4; // p2 of the probe answer: 4 a head with a wireless channel, 3 without
        bool silent = false; // answer nothing (no head on the line)
    };
    explicit SimulatedHead(Options options);
    SimulatedHead() : SimulatedHead(Options{}) {}
    ~SimulatedHead();
    SimulatedHead(const SimulatedHead&) = delete;
    SimulatedHead& operator=(const SimulatedHead&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }
    SimulatedHeadState state() const;
    std::vector<HeadFrameSeen> frames() const;
    // Called on the head's thread after each command frame (may be empty).
    void onFrame(std::function<void(const HeadFrameSeen&)> observer);
    // Writes raw bytes to the line, as a head would (tests of the reader).
    void sendRaw(const std::vector<uint8_t>& bytes);

private:
    void run();
    void handle(const HeadFrameSeen& f);
    void reply(uint8_t code, int p1, int p2);

    Options options_;
    int master_ = -1;
    int slaveKeep_ = -1; // keeps the line up while nobody has it open
    std::string path_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    mutable std::mutex lock_;
    SimulatedHeadState state_;
    std::vector<HeadFrameSeen> frames_;
    std::function<void(const HeadFrameSeen&)> observer_;
};

} // namespace kvo::test
