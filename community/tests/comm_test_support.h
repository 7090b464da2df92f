#pragma once
// A fixture that puts the fakes of the community's ports around one CommCore, with a scripted
// prompter.
#include "comm_fakes.h"
#include "comm_protocol.h"
#include "kvo/clock.h"
#include "pending_connects.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace kvo::comm::test {

// A room member's ten fields with his addresses.
inline std::vector<std::string> member(const std::string& id, const std::string& local, const std::string& pub)
{
    return {"Y", "Y", id, local, pub, id + " alias", "M", "KR", "Seoul", "ko"};
}

// A clock that moves only when a test moves it.
struct ManualClock : kvo::Clock {
    uint32_t now() const override { return ms; }
    uint32_t ms = 100000;
};

class CommFixture : public ::testing::Test {
protected:
    CommFixture() : core(server, peer, hub, timer)
    {
        core.clock = &clock;
        core.state.reset();
        core.state.settings = CommSettingsRecord{};
        setPrompter(&prompter);
    }
    ~CommFixture() override { setPrompter(nullptr); }

    // The user logged in and in room of top room, with these members (own id first when listed).
    void inRoom(int topRoom, int room, const std::vector<std::vector<std::string>>& members)
    {
        CommState& s = core.state;
        s.loggedIn = true;
        s.status = 2;
        s.topRoomIndex = topRoom;
        s.roomIndex = room;
        s.roomUsers.clear();
        for (const auto& fields : members) {
            RoomUserRecord user;
            for (std::size_t k = 0; k < fields.size() && k < RoomUserRecord::kFieldCount; ++k)
                user.field[k] = fields[k];
            s.roomUsers.push_back(user);
        }
    }
    // The texts of the message boxes shown since the last forgetAsked.
    std::vector<std::string> askedTexts() const
    {
        std::vector<std::string> out;
        const auto asked = prompter.asked();
        for (std::size_t i = askedFrom_; i < asked.size(); ++i)
            out.push_back(asked[i].text);
        return out;
    }
    void forgetAsked() { askedFrom_ = prompter.asked().size(); }
    // Runs the window's event loop until what outside news asked of the server has come back
    // and been applied (or dropped); false when it never did.
    bool settle()
    {
        withEventLoop();
        return kvo::test::waitUntil([&] { return core.outside.unfinished() == 0; });
    }
    // An application for the window's event loop, unless one is there.
    void withEventLoop()
    {
        if (!QCoreApplication::instance())
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    // The refresh timer goes off, if it was set.
    void refreshTimerGoesOff()
    {
        if (timer.armed.erase(ROOM_REFRESH_TIMER))
            core.outside.onRefreshTimer();
    }
    // Settles, and lets the refresh timer go off each time it is set, until nothing more is asked.
    bool settleWithTimers()
    {
        for (int turn = 0; turn < 16; ++turn) {
            if (!settle())
                return false;
            if (!timer.armed.count(ROOM_REFRESH_TIMER))
                return true;
            refreshTimerGoesOff();
        }
        return false;
    }

    // The connect queue's timer goes off when it is due: the clock moves on by its interval.
    // False when it was not armed.
    bool queueTimerGoesOff()
    {
        const auto armed = timer.armed.find(CONNECT_QUEUE_TIMER);
        if (armed == timer.armed.end())
            return false;
        clock.ms += armed->second;
        timer.armed.erase(armed);
        onConnectQueueTimer(core);
        return true;
    }
    // Lets the connect queue's timer go off until ms have passed (or it is no longer armed).
    void timePasses(uint32_t ms)
    {
        const uint32_t until = clock.ms + ms;
        while (static_cast<int32_t>(until - clock.ms) > 0) {
            const auto armed = timer.armed.find(CONNECT_QUEUE_TIMER);
            if (armed == timer.armed.end() || static_cast<int32_t>(until - (clock.ms + armed->second)) < 0) {
                clock.ms = until;
                break;
            }
            queueTimerGoesOff();
        }
    }

    ManualClock clock;
    FakeServerKernel server;
    FakePeerKernel peer;
    RecordingHub hub;
    RecordingTimer timer;
    CommCore core;
    ScriptedPrompter prompter;

private:
    std::size_t askedFrom_ = 0;
    int argc_ = 1;
    char name_[8] = "comm";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace kvo::comm::test
