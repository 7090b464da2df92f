/*
 * Test doubles for the ports CommCore talks through. FakeServerKernel answers exchanges from a
 * table keyed by code and sub and logs every request. FakePeerKernel records each call and serves
 * a status table the test sets, and RecordingHub and RecordingTimer keep posts and armed timers. A
 * test scripts the fakes, hands them to the core, then reads their public members. Only the server
 * fake's answer table and request log are locked, and its connected flag is atomic; pushes and the
 * other fakes are meant for one thread.
 */
#pragma once
// Fakes of the community's ports: a server kernel answering from a table of replies, a peer
// kernel that records what it is asked, and a hub and a timer that record their messages.
// The server kernel's exchanges may come from another thread, as the real kernel's do.
#include "comm_core.h"
#include "fake_directory.h"

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kvo::comm::test {

inline std::vector<uint8_t> payloadOf(const ServerFrame& frame)
{
    // Copies length bytes starting at the frame's payload pointer.
    return std::vector<uint8_t>(frame.payload, frame.payload + frame.length);
}

// The payload of fields, each followed by 0x02 and the last by 0x03.
inline std::vector<uint8_t> fieldsPayload(const std::vector<std::string>& fields)
{
    // Builds a frame with code and sub 0 and keeps only its payload bytes.
    return payloadOf(fake::makeFrame(0, 0, fields));
}

class FakeServerKernel : public ServerKernelPort {
public:
    using Answer = std::function<std::optional<ServerFrame>(const ServerFrame& request)>;

    FakeServerKernel() = default;
    // Starts afresh as other (tests start a case from a new or scripted fake).
    FakeServerKernel& operator=(const FakeServerKernel& other)
    {
        // Returns early because locking the same mutex twice would deadlock.
        if (this == &other)
            return *this;
        // scoped_lock takes both mutexes without deadlocking, whichever order other threads use;
        // serial_ is neither locked nor copied.
        const std::scoped_lock lock(mutex_, other.mutex_);
        answers = other.answers;
        pushes = other.pushes;
        sent = other.sent;
        connectedTo = other.connectedTo;
        localAddressToReport = other.localAddressToReport;
        acceptConnect = other.acceptConnect;
        // An atomic cannot be copy-assigned, so its value is loaded and stored.
        connected = other.connected.load();
        disconnects = other.disconnects;
        managerWindow = other.managerWindow;
        return *this;
    }

    // Requests of (code, sub) are answered with (code, status) and the fields.
    void reply(uint8_t code, uint8_t sub, uint8_t status, std::vector<std::string> fields = {})
    {
        // The reply's status goes where a request has its sub.
        const ServerFrame frame = fake::makeFrame(code, status, fields);
        answer(code, sub, [frame](const ServerFrame&) { return std::optional<ServerFrame>(frame); });
    }
    void answer(uint8_t code, uint8_t sub, Answer answer)
    {
        const std::lock_guard lock(mutex_);
        // A later answer for the same code and sub replaces the earlier one.
        answers[key(code, sub)] = std::move(answer);
    }
    void silence(uint8_t code, uint8_t sub)
    {
        const std::lock_guard lock(mutex_);
        // Requests with that code and sub then get 0.
        answers.erase(key(code, sub));
    }
    void push(uint8_t code, uint8_t sub, std::vector<std::string> fields = {})
    {
        // Not locked; queued frames come out first in, first out through takePush.
        pushes.push_back(fake::makeFrame(code, sub, fields));
    }

    int startup(KvoHWnd) override { return 1; }
    void cleanup() override {}
    void setManagerWindow(KvoHWnd window) override { managerWindow = window; }
    // Records the host, then zeroes 64 bytes of localAddress, so the caller's buffer must hold 64.
    // The call fails while connections are refused or one is already open. Otherwise at most 63
    // characters are copied, so byte 63 stays a terminator.
    int connect(const char* host, char* localAddress) override
    {
        connectedTo.push_back(host);
        std::memset(localAddress, 0, 64);
        if (!acceptConnect || connected)
            return 0;
        std::strncpy(localAddress, localAddressToReport.c_str(), 63);
        connected = true;
        return 1;
    }
    int disconnect() override
    {
        connected = false;
        ++disconnects;
        // Always 0, while counting each call.
        return 0;
    }
    int exchange(const ServerFrame& request, ServerFrame& reply) override
    {
        // One exchange at a time, as the kernel takes them.
        const std::lock_guard oneAtATime(serial_);
        Answer answer;
        {
            const std::lock_guard lock(mutex_);
            sent.push_back(request);
            // Requests are logged even when not connected or unanswered; both cases return 0 and
            // leave reply untouched.
            if (!connected)
                return 0;
            const auto it = answers.find(key(request.code, request.sub));
            if (it == answers.end())
                return 0;
            // Copies the function so the lock can be released before calling it.
            answer = it->second;
        }
        // Outside the lock: an answer may wait for the test to let it go.
        const std::optional<ServerFrame> frame = answer(request);
        // An answer returning nullopt also counts as a failed exchange.
        if (!frame)
            return 0;
        reply = *frame;
        return 1;
    }
    int takePush(ServerFrame& frame) override
    {
        if (pushes.empty())
            return 0;
        frame = pushes.front();
        pushes.pop_front();
        return 1;
    }

    // The requests of one code, in order.
    std::vector<ServerFrame> sentWith(uint8_t code) const
    {
        const std::lock_guard lock(mutex_);
        std::vector<ServerFrame> out;
        // Filters the log under one lock, so the copy is consistent with itself.
        for (const ServerFrame& frame : sent)
            if (frame.code == code)
                out.push_back(frame);
        return out;
    }
    std::vector<std::vector<std::string>> fieldsSentWith(uint8_t code) const
    {
        std::vector<std::vector<std::string>> out;
        // Calls sentWith, which takes the lock; this method takes none of its own.
        for (const ServerFrame& frame : sentWith(code))
            out.push_back(fake::frameFields(frame));
        return out;
    }

    std::map<uint16_t, Answer> answers;
    std::deque<ServerFrame> pushes;
    std::vector<ServerFrame> sent;
    std::vector<std::string> connectedTo;
    std::string localAddressToReport = "192.0.2.10";
    bool acceptConnect = true;
    std::atomic<bool> connected{false};
    int disconnects = 0;
    KvoHWnd managerWindow = 0;

private:
    // Code in the high byte, sub in the low one: code 0x53 with sub 6 gives 0x5306.
    static uint16_t key(uint8_t code, uint8_t sub) { return static_cast<uint16_t>(code << 8 | sub); }
    // Guards the answers and what was sent, which exchanges on another thread reach.
    mutable std::mutex mutex_;
    std::mutex serial_;
};

struct PeerConnect {
    int mode;
    std::string address;
    int relayNumber;
    int requester;
    std::string userId;
    bool operator==(const PeerConnect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PeerConnect& c)
{
    return out << "{mode " << c.mode << ", " << c.address << ", relay " << c.relayNumber << ", requester "
               << c.requester << ", " << c.userId << "}";
}

class FakePeerKernel : public PeerKernelPort {
public:
    int startup(KvoHWnd) override { return 1; }
    void cleanup() override {}
    int maxRemoteClientCount() override { return MAX_REMOTE_CLIENTS; }
    void setManagerWindow(KvoHWnd window) override { managerWindow = window; }
    void setMyselfInfo(const char* alias, const char* userId, const char* address) override
    {
        // Stored in the order alias, user id, address.
        myself = {alias, userId, address};
    }
    int connect(int mode, const char* address, int relayNumber, int requester, const char* userId) override
    {
        connects.push_back({mode, address, relayNumber, requester, userId});
        if (requestsWait)
            requesting[userId] = static_cast<int>(connects.size() % MAX_REMOTE_CLIENTS);
        return 1;
    }
    int disconnect(int slot) override
    {
        disconnects.push_back(slot);
        return 1;
    }
    int serverLoggedOut() override
    {
        ++loggedOut;
        return 1;
    }
    void setRoomMembers(const RoomMemberAddresses* members, int count) override
    {
        std::vector<RoomMemberAddresses> told;
        for (int i = 0; i < count; ++i)
            told.push_back(members[i]);
        // Each call is kept, so roomMembers can report the last one.
        roomMembersTold.push_back(std::move(told));
    }
    // The room's members (id, local, public, relay) as the kernel was last told them; none when
    // it was never told.
    std::optional<std::vector<std::array<std::string, 4>>> roomMembers() const
    {
        if (roomMembersTold.empty())
            return std::nullopt;
        std::vector<std::array<std::string, 4>> out;
        for (const RoomMemberAddresses& m : roomMembersTold.back())
            out.push_back({m.userId, m.address[0], m.address[1], m.address[2]});
        return out;
    }
    void getStatus(RemoteClientStatusTable* out) override { *out = table; }
    int slotOf(const char* userId) override
    {
        // Connected slots in the table win over requests still under way; an id found in neither
        // gives -1.
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
            if (table.slot[slot].connected && std::string(table.slot[slot].userId) == userId)
                return slot;
        const auto held = requesting.find(userId);
        return held == requesting.end() ? -1 : held->second;
    }
    void setStatus(const RemoteClientStatusTable* in) override { table = *in; }
    // Stores and returns the count as given.
    int setMaxConnections(int count) override { return maxConnections = count; }
    void blockUser(const char* userId) override { blocked.push_back(userId); }
    void resetBlockedUsers() override { blocked.clear(); }
    void busyUserId(int slot, char* userId) override
    {
        // An unknown slot leaves the buffer as it was.
        if (busy.count(slot))
            std::strncpy(userId, busy[slot].c_str(), 63);
    }
    // An empty queue leaves the buffer untouched; otherwise the oldest id is copied and removed.
    void takeRetryUser(char* userId) override
    {
        if (retry.empty())
            return;
        std::strncpy(userId, retry.front().c_str(), 63);
        retry.pop_front();
    }
    void resetConnectInfo() override { ++connectInfoResets; }
    int setCurrentStatus(int status) override { return currentStatus = status; }
    // These four calls echo their argument.
    int setAutoAnswer(int on) override { return on; }
    int setAbsent(int on) override { return on; }
    int setWirelessLan(int on) override { return on; }
    int setFirewall(int on) override { return on; }
    void showStatusDialog(int, int) override {}
    int isStatusDialogShown(int) override { return 0; }
    int trafficLevel(int) override { return 0; }

    // Marks slot as connected to userId in the kernel's table.
    void connectSlot(int slot, const std::string& userId)
    {
        // slot must lie within the table. Copying at most size-1 bytes leaves the field's last
        // byte unwritten.
        RemoteClientStatus& s = table.slot[slot];
        s.connected = 1;
        std::strncpy(s.userId, userId.c_str(), sizeof s.userId - 1);
    }

    std::vector<std::string> myself;
    std::vector<PeerConnect> connects;
    std::vector<int> disconnects;
    std::vector<std::vector<RoomMemberAddresses>> roomMembersTold;
    std::vector<std::string> blocked;
    std::map<int, std::string> busy;
    // A repeated id keeps only the latest slot.
    std::map<std::string, int> requesting; // slots a request under way holds, by user id
    bool requestsWait = false;             // each request holds a slot until the test lets it go
    std::deque<std::string> retry;
    RemoteClientStatusTable table{};
    int loggedOut = 0;
    int maxConnections = 0;
    int connectInfoResets = 0;
    // -1 until setCurrentStatus is called.
    int currentStatus = -1;
    KvoHWnd managerWindow = 0;
};

struct Posted {
    uint32_t message;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Posted& p)
{
    return out << "{" << p.message << ", " << p.lParam << "}";
}

class RecordingHub : public HubPort {
public:
    void post(uint32_t message, intptr_t lParam) override { posted.push_back({message, lParam}); }
    std::size_t count(uint32_t message) const
    {
        std::size_t n = 0;
        // Each matching post adds 1, because the comparison converts to 0 or 1.
        for (const Posted& p : posted)
            n += p.message == message;
        return n;
    }
    std::vector<Posted> posted;
};

class RecordingTimer : public TimerPort {
public:
    // Arming an id again replaces its interval, and killing removes it, so armed holds only the
    // timers still live.
    void setTimer(uintptr_t id, uint32_t intervalMs) override { armed[id] = intervalMs; }
    void killTimer(uintptr_t id) override { armed.erase(id); }
    std::map<uintptr_t, uint32_t> armed;
};

} // namespace kvo::comm::test
