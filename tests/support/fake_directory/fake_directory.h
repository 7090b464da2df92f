#pragma once
// A directory server on loopback for tests and demonstrations. It speaks ServerFrames to any
// number of clients, answers requests through a table of handlers keyed by (code, sub), sends
// pushes and keep-alives when told or on a period, records what each client sent, and breaks
// the stream on demand: a frame split across writes, several frames in one write, a length
// over the limit, a close without notice, silence.
#include "kvo/net.h"
#include "kvo/server_frame.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvo::fake {

// A frame whose payload is the fields, each followed by FIELD_SEP and the last by FIELD_END;
// no fields, no payload. Fields that do not fit are cut at the 4096-byte limit.
ServerFrame makeFrame(uint8_t code, uint8_t sub, const std::vector<std::string>& fields = {});
ServerFrame makeRawFrame(uint8_t code, uint8_t sub, std::span<const uint8_t> payload);
// The fields of a payload: 0x02 separates them, 0x03 ends the walk.
std::vector<std::string> frameFields(const ServerFrame& frame);

enum class WriteMode {
    FramePerWrite, // one write per frame
    Merged,        // every frame of the reply in one write
    Split,         // each frame in pieces: inside the head, then inside the payload
};

// What the server sends back for one request.
struct Reply {
    std::vector<ServerFrame> frames;
    uint32_t delayMs = 0;
    WriteMode mode = WriteMode::FramePerWrite;
};

class FakeDirectory {
public:
    // 1, 2, ... in the order the clients connected; kNewest stands for the latest one.
    using SessionId = uint32_t;
    static constexpr SessionId kNewest = 0;
    using Ms = std::chrono::milliseconds;

    // Runs on the session's reader thread; nullopt leaves the request unanswered.
    using Handler = std::function<std::optional<Reply>(SessionId session, const ServerFrame& request)>;

    struct Event {
        enum class Kind { Connected, Request, KeepAliveAnswer, ClientClosed, BadFrame };
        Kind kind;
        SessionId session;
        const ServerFrame* frame; // the request or answer, valid during the call
        std::string peer;         // "ip:port" of the client, for Connected
    };
    using Observer = std::function<void(const Event&)>;

    FakeDirectory();
    ~FakeDirectory();
    FakeDirectory(const FakeDirectory&) = delete;
    FakeDirectory& operator=(const FakeDirectory&) = delete;

    // Listens on "host:port" (port 0: any free port). The socket binds like every socket of
    // the system, to $KAVUNO_BIND_ADDRESS when set, otherwise to any address; the host is what
    // address() reports to the clients.
    bool start(std::string_view listenAddress = "127.0.0.1:0");
    void stop();
    // "host:port" for BvSKernel_ConnectToServer.
    std::string address() const;
    // Called on the fake's threads for every event; set it before start(). setObserver
    // replaces every observer, addObserver adds one beside the others.
    void setObserver(Observer observer);
    void addObserver(Observer observer);

    // Requests.
    void setHandler(uint8_t code, uint8_t sub, Handler handler);
    // Answers (code, sub) with a frame of the same code, the status as its sub, and the fields.
    void setReply(uint8_t code, uint8_t sub, uint8_t status, std::vector<std::string> fields = {},
                  uint32_t delayMs = 0);
    // That request goes unanswered.
    void clearHandler(uint8_t code, uint8_t sub);
    // A silent server sends nothing on its own: no replies, no periodic keep-alives. Commands
    // below still send.
    void setSilent(bool silent);
    // A keep-alive (3, 1) to every client every periodMs; 0 stops it.
    void setKeepAlivePeriod(uint32_t periodMs);
    // A deaf server reads nothing from its clients until it hears again, so that what they
    // send piles up in the sockets' buffers; what came before stays recorded.
    void setDeaf(bool deaf);

    // Sends on command; false when the session is unknown, closed or the write fails.
    bool send(const ServerFrame& frame, SessionId session = kNewest);
    bool sendMerged(const std::vector<ServerFrame>& frames, SessionId session = kNewest);
    // Cuts are byte offsets into the frame's wire form; none given: after byte 1 and byte 3 of
    // the head, and in the middle of the payload.
    bool sendSplit(const ServerFrame& frame, std::vector<std::size_t> cuts = {}, SessionId session = kNewest);
    bool sendKeepAlive(SessionId session = kNewest);
    // A head that declares `length` payload bytes (over 4096 to break the client), then as
    // many payload bytes as fit in one frame.
    bool sendOversizeHead(uint8_t code, uint8_t sub, uint16_t length, SessionId session = kNewest);
    bool sendRaw(std::span<const uint8_t> bytes, SessionId session = kNewest);
    // Floods the client: count copies of the frame, many to a write, as fast as the client
    // takes them. Returns how many went out whole (fewer when a write fails or times out).
    std::size_t flood(const ServerFrame& frame, std::size_t count, SessionId session = kNewest);
    // Floods the client for `duration` with the frames next(0), next(1), ... (pushes of mixed
    // kinds, some the client answers with requests of its own), many to a write, as fast as
    // the client takes them. Requests that come meanwhile are answered between the writes.
    // Returns how many went out whole.
    std::size_t floodFor(const std::function<ServerFrame(std::size_t index)>& next, Ms duration,
                         SessionId session = kNewest);
    // Closes the connection without a sub-5 frame.
    bool close(SessionId session = kNewest);

    // What the clients did.
    std::size_t sessionCount() const;
    // The session of the index-th connection (0 for the first) once it exists.
    std::optional<SessionId> waitForSession(std::size_t index, Ms timeout);
    // Frames from the client other than keep-alive answers, in order.
    std::vector<ServerFrame> requests(SessionId session = kNewest) const;
    std::size_t keepAliveAnswers(SessionId session = kNewest) const;
    // Every byte the client sent, as it came.
    std::vector<uint8_t> receivedBytes(SessionId session = kNewest) const;
    std::string peerAddress(SessionId session = kNewest) const;
    bool waitForRequests(std::size_t count, Ms timeout, SessionId session = kNewest);
    bool waitForKeepAliveAnswers(std::size_t count, Ms timeout, SessionId session = kNewest);
    // The client closed its end of the connection.
    bool waitForClientClose(Ms timeout, SessionId session = kNewest);

private:
    struct Session;

    std::shared_ptr<Session> find(SessionId session) const; // with mutex_ held
    std::shared_ptr<Session> sessionFor(SessionId session) const;
    template <class T>
    T recorded(SessionId session, T Session::*field) const;
    bool write(Session& session, const std::vector<std::vector<uint8_t>>& pieces);
    bool deliver(Session& session, const Reply& reply);
    void acceptLoop();
    void readLoop(std::shared_ptr<Session> session);
    void onClientFrame(const std::shared_ptr<Session>& session, const ServerFrame& frame);
    void schedulerLoop();
    void schedule(Ms delay, std::function<void()> task);
    void keepAliveTick(uint64_t generation);
    void notify(const Event& event);
    // Waits until done() holds; done runs with mutex_ held.
    bool waitFor(Ms timeout, const std::function<bool()>& done);
    bool waitForSessionState(SessionId session, Ms timeout, const std::function<bool(const Session&)>& done);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint16_t, Handler> handlers_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::vector<Observer> observers_;
    std::string host_;
    uint16_t port_ = 0;
    bool running_ = false;
    bool silent_ = false;
    bool deaf_ = false;
    uint32_t keepAlivePeriodMs_ = 0;
    uint64_t keepAliveGeneration_ = 0;

    net::Socket listener_;
    std::thread acceptThread_;

    std::mutex taskMutex_;
    std::condition_variable taskChanged_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    bool stopTasks_ = false;
    std::thread scheduler_;
};

} // namespace kvo::fake
