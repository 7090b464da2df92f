/*
 * Simulates a camera head on a pseudo-terminal. The constructor opens the master side in raw mode
 * and starts a thread on run(). That thread polls the master, finds ten-byte command frames in a
 * sliding window and passes each one to handle(). handle() records the frame and updates position
 * or mode under lock_, then answers through reply() and sendRaw() and calls the observer, both
 * outside the lock. state() and frames() return copies taken under the same lock. The destructor
 * clears running_ so the polling loop ends, joins the thread, then closes both descriptors.
 */
#include "simulated_head.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kvo::test {

SimulatedHead::SimulatedHead(Options options) : options_(options)
{
    state_.tiltCentre = options.tiltCentre;
    state_.panCentre = options.panCentre;
    state_.tilt = options.tiltCentre;
    state_.pan = options.panCentre;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On any failure master_ ends at -1 and no thread starts, so ok() is false and the destructor
    // has nothing to join.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return;
    }
    path_ = ptsname(master_);
    termios tio{};
    tcgetattr(master_, &tio);
    // Raw mode passes frame bytes unaltered, with no echo or line buffering.
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    // Without a slave descriptor of its own the master sees a hang-up whenever the library
    // closes the line; reopening then would lose the first bytes.
    slaveKeep_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    thread_ = std::thread(&SimulatedHead::run, this);
}

SimulatedHead::~SimulatedHead()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    if (master_ >= 0)
        ::close(master_);
}

SimulatedHeadState SimulatedHead::state() const
{
    std::lock_guard guard(lock_);
    return state_;
}

std::vector<HeadFrameSeen> SimulatedHead::frames() const
{
    std::lock_guard guard(lock_);
    return frames_;
}

void SimulatedHead::onFrame(std::function<void(const HeadFrameSeen&)> observer)
{
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

void SimulatedHead::sendRaw(const std::vector<uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Writes until every byte is out and retries on EINTR; any other failure, or a zero-byte
        // write, drops the rest.
        const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (w <= 0 && errno != EINTR)
            return;
        if (w > 0)
            done += std::size_t(w);
    }
}

void SimulatedHead::reply(uint8_t code, int p1, int p2)
{
    if (options_.silent)
        return;
    // A reply is nine bytes without the leading 00 of a command frame; p1 and p2 are cut to a
    // byte, so a tilt of -2 goes out as 0xFE.
    sendRaw({0x01, 0x02, 0x01, code, 0x02, uint8_t(p1), uint8_t(p2), 0x03, 0x04});
}

void SimulatedHead::handle(const HeadFrameSeen& f)
{
    // Copies are taken under the lock so replies and the observer run without holding lock_; an
    // observer that called state() would otherwise block on the non-recursive mutex.
    std::function<void(const HeadFrameSeen&)> observer;
    SimulatedHeadState s;
    {
        std::lock_guard guard(lock_);
        frames_.push_back(f);
        ++state_.frames;
        if (f.command == 0x30) {
            // Stored signed: a p1 of 0xFE becomes a tilt of -2.
            state_.tilt = int8_t(f.p1);
            state_.pan = int8_t(f.p2);
        } else if (f.command == 0x50) {
            state_.mode = f.p1;
        }
        s = state_;
        observer = observer_;
    }
    switch (f.command) {
    case 0x10: reply(0x80, 1, options_.probeAnswer); break;
    case 0x20:
        // Seventeen identity bytes, two to a reply.
        for (int i = 0; i < 9; ++i)
            reply(0x90, 'A' + 2 * i, 'B' + 2 * i);
        break;
    // Uses the snapshot, so a position request reflects every move handled before it.
    case 0x21: reply(0x91, s.tiltCentre, s.panCentre); break;
    case 0x22: reply(0x92, s.tilt, s.pan); break;
    default: break;
    }
    if (observer)
        observer(f);
}

void SimulatedHead::run()
{
    // Command frames are 00 01 02 01 cmd 02 p1 p2 03 04; resynchronise on the 00 01 02 01 lead.
    std::vector<uint8_t> window;
    while (running_) {
        pollfd p{master_, POLLIN, 0};
        // The 20 ms time-out bounds how long the destructor waits after clearing running_.
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            window.push_back(buffer[i]);
            // The window keeps only the last ten bytes and outlives each read, so a frame split
            // across reads is still found.
            if (window.size() > 10)
                window.erase(window.begin());
            if (window.size() == 10 && window[0] == 0 && window[1] == 1 && window[2] == 2 && window[3] == 1 &&
                window[5] == 2 && window[8] == 3 && window[9] == 4) {
                handle({window[4], window[6], window[7]});
                // Cleared after a match so none of the frame's bytes can begin another match.
                window.clear();
            }
        }
    }
}

} // namespace kvo::test
