/*
 * Test double for both port interfaces: each call the head engine or the remote control makes is
 * recorded in a public member a test reads back. Timers only sit in the timers map until a test
 * fires them by calling onTimer itself. Passwords are served from a queue, and reportToController
 * loops back into the remote control when one is set.
 */
#pragma once
// Records what the head engine and the remote control do to the world, and holds their timers
// still: a test fires a timer by hand.
#include "head_engine.h"
#include "head_protocol.h"
#include "remote_control.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvo::head::test {

struct Frame {
    uint8_t command, p1, p2;
    bool operator==(const Frame&) const = default;
};
struct Posted {
    KvoHWnd window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
struct PeerSend {
    int slot;
    std::vector<uint8_t> bytes;
};

class FakeHeadPorts : public HeadEnginePorts, public RemoteControlPorts {
public:
    void sendFrame(uint8_t c, uint8_t p1, uint8_t p2) override { frames.push_back({c, p1, p2}); }
    void setTimer(uintptr_t id, uint32_t ms) override { timers[id] = ms; }
    void killTimer(uintptr_t id) override { timers.erase(id); }
    void post(KvoHWnd w, uint32_t m, uintptr_t wp, intptr_t lp) override
    {
        // Like the manager window, a zero window posts nothing, so counts cover only posts that
        // would be delivered.
        if (w)
            posted.push_back({w, m, wp, lp});
    }
    KvoHWnd uiParent() override { return 77; }
    void reportToController(const uint8_t* m, int n) override
    {
        if (remote)
            remote->reportToController(m, n);
    }
    bool positionReportsAllowed() override { return linkIsOpen && reportsAllowed; }
    void sendToPeer(int slot, const uint8_t* d, int n) override { sent.push_back({slot, {d, d + n}}); }
    // No peer message is ever waiting, so onDataArrived finds nothing to read.
    unsigned takeFromPeer(int, uint8_t*) override { return 0; }
    void messageBox(const char* text) override { boxes.push_back(text); }
    std::optional<std::string> askPassword() override
    {
        // An empty queue counts as a cancelled Connect dialog, and so does a queued nullopt when
        // its turn comes.
        if (passwords.empty())
            return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
    bool linkOpen() override { return linkIsOpen; }

    bool timerOn(uintptr_t id) const { return timers.count(id) != 0; }
    std::size_t count(uint32_t message, intptr_t lParam) const
    {
        std::size_t n = 0;
        // Counts posts that match both message and lParam; wParam is not compared.
        for (const Posted& p : posted)
            n += p.message == message && p.lParam == lParam;
        return n;
    }
    std::vector<Frame> movesSince(std::size_t from) const
    {
        std::vector<Frame> out;
        // Keeps only HEAD_MOVE frames from index from onward, so a test can skip frames recorded
        // earlier.
        for (std::size_t i = from; i < frames.size(); ++i)
            if (frames[i].command == HEAD_MOVE)
                out.push_back(frames[i]);
        return out;
    }

    std::vector<Frame> frames;
    std::map<uintptr_t, uint32_t> timers;
    std::vector<Posted> posted;
    std::vector<PeerSend> sent;
    std::vector<std::string> boxes;
    std::deque<std::optional<std::string>> passwords;
    bool linkIsOpen = true;
    bool reportsAllowed = true;
    RemoteControl* remote = nullptr;
};

} // namespace kvo::head::test
