/*
 * Runs a loopback test server that speaks ServerFrames. An accept thread makes a Session for each
 * connection, and each Session gets its own reader thread. The reader records the raw bytes and
 * the assembled frames, counts keep-alive answers and passes other frames to the handler keyed by
 * (code, sub). Replies and command sends go through deliver and write, which serialize output per
 * session and can cut or merge frames. One scheduler thread runs delayed replies and the
 * keep-alive chain from a time-ordered task map under taskMutex_; recorded state, flags and the
 * session list sit under mutex_. Waiters sleep on changed_, and stop joins the accept thread, then
 * the scheduler, then every reader.
 */
#include "fake_directory.h"

#include "kvo/server_protocol.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace kvo::fake {
namespace {

using server::FIELD_END;
using server::FIELD_SEP;
using server::FRAME_HEAD_SIZE;
using server::FRAME_MAX_PAYLOAD;
using server::FRAME_MAX_SIZE;

// Long enough for the pieces of a split frame to reach the client as separate reads.
constexpr auto kSplitPause = std::chrono::milliseconds(20);
// Timeout handed to every sendAll, so a client that stops reading makes a write fail after 5000 ms
// instead of blocking its thread forever.
constexpr uint32_t kWriteTimeoutMs = 5000;

// Packs code into the high byte and sub into the low byte, so every (code, sub) pair gets its own
// map key: code 0x12, sub 0x34 gives 0x1234.
uint16_t handlerKey(uint8_t code, uint8_t sub) { return static_cast<uint16_t>(code << 8 | sub); }

// Encodes into a buffer of the largest frame size, then shrinks it to the length encodeServerFrame
// returns, so the result holds exactly the bytes that go on the wire.
std::vector<uint8_t> wireBytes(const ServerFrame& frame)
{
    std::vector<uint8_t> bytes(FRAME_MAX_SIZE);
    bytes.resize(server::encodeServerFrame(frame, bytes));
    return bytes;
}

// Cuts are sorted, and any cut at or before the previous one or at or past the end is dropped.
// With cuts {5, 2, 5, 100} on 10 bytes, the sorted list 2, 5, 5, 100 gives the pieces [0,2), [2,5)
// and [5,10). The last piece always holds the rest, so no byte is lost.
std::vector<std::vector<uint8_t>> splitAt(const std::vector<uint8_t>& bytes, std::vector<std::size_t> cuts)
{
    // With no cuts given, the frame is cut after bytes 1 and 3 and halfway into the payload. With
    // an empty payload, that middle cut equals the frame size and is dropped.
    if (cuts.empty())
        cuts = {1, 3, FRAME_HEAD_SIZE + (bytes.size() - FRAME_HEAD_SIZE) / 2};
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::vector<uint8_t>> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut <= from || cut >= bytes.size())
            continue;
        pieces.emplace_back(bytes.begin() + from, bytes.begin() + cut);
        from = cut;
    }
    pieces.emplace_back(bytes.begin() + from, bytes.end());
    return pieces;
}

} // namespace

// Payloads longer than FRAME_MAX_PAYLOAD are cut to that size. An empty payload gives length 0,
// and the copy is skipped.
ServerFrame makeRawFrame(uint8_t code, uint8_t sub, std::span<const uint8_t> payload)
{
    ServerFrame frame{};
    frame.code = code;
    frame.sub = sub;
    frame.length = static_cast<uint16_t>(std::min(payload.size(), FRAME_MAX_PAYLOAD));
    if (frame.length)
        std::memcpy(frame.payload, payload.data(), frame.length);
    return frame;
}

// Fields {"a", "bc"} give the payload a, FIELD_SEP, b, c, FIELD_END. A single empty field gives
// just FIELD_END, with length 1. No fields give an empty payload.
ServerFrame makeFrame(uint8_t code, uint8_t sub, const std::vector<std::string>& fields)
{
    std::vector<uint8_t> payload;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        payload.insert(payload.end(), fields[i].begin(), fields[i].end());
        payload.push_back(i + 1 < fields.size() ? FIELD_SEP : FIELD_END);
    }
    return makeRawFrame(code, sub, payload);
}

// Reverses makeFrame. A non-empty payload always yields at least one field, so a payload holding
// only FIELD_END gives {""}. Zero bytes are dropped, and a payload without FIELD_END is read to
// its length.
std::vector<std::string> frameFields(const ServerFrame& frame)
{
    std::vector<std::string> fields;
    if (frame.length == 0)
        return fields;
    fields.emplace_back();
    for (std::size_t i = 0; i < frame.length && i < FRAME_MAX_PAYLOAD; ++i) {
        const uint8_t byte = frame.payload[i];
        if (byte == FIELD_END)
            break;
        if (byte == FIELD_SEP)
            fields.emplace_back();
        else if (byte != 0)
            fields.back().push_back(static_cast<char>(byte));
    }
    return fields;
}

// Per-connection state, shared through shared_ptr between the session list, the reader thread and
// any pending delayed reply.
struct FakeDirectory::Session {
    SessionId id = 0;
    std::string peer;
    net::Socket socket;
    net::WakeEvent wake;
    // Held across every piece of one write call, so the pieces and pauses of one sender are never
    // interleaved with another thread's bytes on the same socket.
    std::mutex writeMutex;
    std::thread reader;
    // Under FakeDirectory::mutex_.
    std::vector<ServerFrame> requests;
    std::vector<uint8_t> bytes;
    std::size_t keepAliveAnswers = 0;
    bool clientClosed = false;
    // Set by close before the socket is shut down. It stops further writes and tells readLoop that
    // the end of the stream was not the client's doing.
    bool closedByServer = false;
};

FakeDirectory::FakeDirectory() = default;

FakeDirectory::~FakeDirectory() { stop(); }

// Takes the port after the last ':'; with no colon, the whole text is the host and the port is
// SERVER_PORT. ":4000" fails for its empty host, and "h:70000" or "h:4x" fail their port checks.
// Only the port reaches bindLocal; the host is kept for address().
bool FakeDirectory::start(std::string_view listenAddress)
{
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    const std::size_t colon = listenAddress.rfind(':');
    std::string_view host = listenAddress.substr(0, colon);
    unsigned port = server::SERVER_PORT;
    if (colon != std::string_view::npos) {
        const std::string_view digits = listenAddress.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || port > 65535)
            return false;
    }
    if (host.empty())
        return false;
    net::Socket listener = net::Socket::tcp();
    if (!listener.bindLocal(static_cast<uint16_t>(port)) || !listener.listen(16))
        return false;
    const auto local = listener.localAddress();
    if (!local)
        return false;
    listener_ = std::move(listener);
    host_ = std::string(host);
    // Read back from the socket, so port 0 reports the free port the system chose.
    port_ = local->port;
    running_ = true;
    {
        std::lock_guard taskLock(taskMutex_);
        // Cleared again so that a fake restarted after stop can schedule tasks.
        stopTasks_ = false;
    }
    scheduler_ = std::thread(&FakeDirectory::schedulerLoop, this);
    acceptThread_ = std::thread(&FakeDirectory::acceptLoop, this);
    // A period stored by setKeepAlivePeriod before start takes effect here. mutex_ is held while
    // schedule takes taskMutex_, the same lock order keepAliveTick avoids breaking by scheduling
    // outside mutex_.
    if (keepAlivePeriodMs_ > 0) {
        const uint64_t generation = keepAliveGeneration_;
        schedule(Ms(keepAlivePeriodMs_), [this, generation] { keepAliveTick(generation); });
    }
    return true;
}

// The order matters. Shutting the listener unblocks accept, and joining the accept thread means no
// session is added after the copy. Clearing tasks drops pending delayed replies and ticks, and
// changed_ releases readers held in the deaf wait. Each reader is woken and joined last.
void FakeDirectory::stop()
{
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        // Invalidates the running keep-alive chain, so a tick already due returns without sending.
        ++keepAliveGeneration_;
        sessions = sessions_;
    }
    listener_.shutdownBoth();
    if (acceptThread_.joinable())
        acceptThread_.join();
    listener_.close();
    {
        std::lock_guard taskLock(taskMutex_);
        stopTasks_ = true;
        tasks_.clear();
    }
    taskChanged_.notify_all();
    if (scheduler_.joinable())
        scheduler_.join();
    changed_.notify_all();
    for (auto& session : sessions) {
        session->wake.signal();
        session->socket.shutdownBoth();
        if (session->reader.joinable())
            session->reader.join();
    }
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

std::string FakeDirectory::address() const
{
    std::lock_guard lock(mutex_);
    return host_ + ":" + std::to_string(port_);
}

void FakeDirectory::setObserver(Observer observer)
{
    std::lock_guard lock(mutex_);
    // Drops every earlier observer, unlike addObserver.
    observers_.assign(1, std::move(observer));
}

void FakeDirectory::addObserver(Observer observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void FakeDirectory::setHandler(uint8_t code, uint8_t sub, Handler handler)
{
    std::lock_guard lock(mutex_);
    handlers_[handlerKey(code, sub)] = std::move(handler);
}

// The reply frame carries the status as its sub. The original sub only selects the handler. The
// frame is built once and copied into each answer.
void FakeDirectory::setReply(uint8_t code, uint8_t sub, uint8_t status, std::vector<std::string> fields,
                             uint32_t delayMs)
{
    Reply reply{{makeFrame(code, status, fields)}, delayMs, WriteMode::FramePerWrite};
    setHandler(code, sub, [reply](SessionId, const ServerFrame&) { return std::optional<Reply>(reply); });
}

void FakeDirectory::clearHandler(uint8_t code, uint8_t sub)
{
    std::lock_guard lock(mutex_);
    handlers_.erase(handlerKey(code, sub));
}

void FakeDirectory::setSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void FakeDirectory::setDeaf(bool deaf)
{
    {
        std::lock_guard lock(mutex_);
        deaf_ = deaf;
    }
    changed_.notify_all();
}

// The period is stored even when not running, so start picks it up. The new generation ends any
// earlier chain, and the first tick comes one period from now, not at once.
void FakeDirectory::setKeepAlivePeriod(uint32_t periodMs)
{
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        keepAlivePeriodMs_ = periodMs;
        generation = ++keepAliveGeneration_;
        if (periodMs == 0 || !running_)
            return;
    }
    schedule(Ms(periodMs), [this, generation] { keepAliveTick(generation); });
}

// Ticks form a chain in which each one schedules the next. When the generation has moved on, the
// chain ends. A silent server sends to nobody but keeps rescheduling, so keep-alives resume as
// soon as silence is lifted. The sends run outside mutex_, because write takes it per piece.
void FakeDirectory::keepAliveTick(uint64_t generation)
{
    std::vector<std::shared_ptr<Session>> targets;
    uint32_t period;
    {
        std::lock_guard lock(mutex_);
        if (generation != keepAliveGeneration_ || keepAlivePeriodMs_ == 0)
            return;
        period = keepAlivePeriodMs_;
        if (!silent_)
            for (auto& session : sessions_)
                if (!session->clientClosed && !session->closedByServer)
                    targets.push_back(session);
    }
    const auto bytes = wireBytes(makeFrame(server::SRV_KEEPALIVE.code, server::SRV_KEEPALIVE.sub));
    for (auto& session : targets)
        write(*session, {bytes});
    schedule(Ms(period), [this, generation] { keepAliveTick(generation); });
}

// The caller holds mutex_. kNewest picks the latest accepted session, and an unknown id gives
// nullptr.
std::shared_ptr<FakeDirectory::Session> FakeDirectory::find(SessionId session) const
{
    if (sessions_.empty())
        return nullptr;
    if (session == kNewest)
        return sessions_.back();
    for (const auto& s : sessions_)
        if (s->id == session)
            return s;
    return nullptr;
}

std::shared_ptr<FakeDirectory::Session> FakeDirectory::sessionFor(SessionId session) const
{
    std::lock_guard lock(mutex_);
    return find(session);
}

// Copies the field under mutex_. An unknown session yields a default value: an empty vector, 0 or
// "".
template <class T>
T FakeDirectory::recorded(SessionId session, T Session::*field) const
{
    std::lock_guard lock(mutex_);
    const auto s = find(session);
    return s ? (*s).*field : T{};
}

// Before each piece, checks that the server is still running and the session is not closed. Later
// pieces wait kSplitPause first. Returns false at the first failed or refused piece, leaving the
// rest unsent.
bool FakeDirectory::write(Session& session, const std::vector<std::vector<uint8_t>>& pieces)
{
    std::lock_guard writeLock(session.writeMutex);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (session.closedByServer || !running_)
                return false;
        }
        if (i > 0)
            std::this_thread::sleep_for(kSplitPause);
        if (!session.socket.sendAll(pieces[i].data(), pieces[i].size(), kWriteTimeoutMs))
            return false;
    }
    return true;
}

// Merged gathers every frame into one piece and writes it after the loop. The other modes write
// frame by frame and stop at the first failure. A reply with no frames sends nothing and counts as
// success.
bool FakeDirectory::deliver(Session& session, const Reply& reply)
{
    std::vector<std::vector<uint8_t>> pieces;
    for (const ServerFrame& frame : reply.frames) {
        auto bytes = wireBytes(frame);
        switch (reply.mode) {
        case WriteMode::FramePerWrite:
            if (!write(session, {bytes}))
                return false;
            break;
        case WriteMode::Merged:
            if (pieces.empty())
                pieces.emplace_back();
            pieces.front().insert(pieces.front().end(), bytes.begin(), bytes.end());
            break;
        case WriteMode::Split:
            if (!write(session, splitAt(bytes, {})))
                return false;
            break;
        }
    }
    return pieces.empty() || write(session, pieces);
}

bool FakeDirectory::send(const ServerFrame& frame, SessionId session)
{
    auto s = sessionFor(session);
    return s && write(*s, {wireBytes(frame)});
}

bool FakeDirectory::sendMerged(const std::vector<ServerFrame>& frames, SessionId session)
{
    auto s = sessionFor(session);
    return s && deliver(*s, Reply{frames, 0, WriteMode::Merged});
}

bool FakeDirectory::sendSplit(const ServerFrame& frame, std::vector<std::size_t> cuts, SessionId session)
{
    auto s = sessionFor(session);
    return s && write(*s, splitAt(wireBytes(frame), std::move(cuts)));
}

bool FakeDirectory::sendKeepAlive(SessionId session)
{
    return send(makeFrame(server::SRV_KEEPALIVE.code, server::SRV_KEEPALIVE.sub), session);
}

// The head is code, sub, then length high byte and low byte: 5000 becomes 0x13, 0x88. The bytes
// are then padded with 'x' up to FRAME_MAX_SIZE in total, whatever length says.
bool FakeDirectory::sendOversizeHead(uint8_t code, uint8_t sub, uint16_t length, SessionId session)
{
    std::vector<uint8_t> bytes{code, sub, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    bytes.resize(FRAME_MAX_SIZE, 'x');
    return sendRaw(bytes, session);
}

bool FakeDirectory::sendRaw(std::span<const uint8_t> bytes, SessionId session)
{
    auto s = sessionFor(session);
    return s && write(*s, {std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

// Each write packs as many whole frames as fit in 64 KiB, but at least one. With 100-byte frames
// that is 655 per write, so a count of 1000 goes out as 655 and then 345. Only frames of completed
// writes are counted.
std::size_t FakeDirectory::flood(const ServerFrame& frame, std::size_t count, SessionId session)
{
    auto s = sessionFor(session);
    if (!s)
        return 0;
    const auto one = wireBytes(frame);
    constexpr std::size_t kWriteBytes = 64 * 1024;
    const std::size_t perWrite = std::max<std::size_t>(1, kWriteBytes / one.size());
    std::size_t sent = 0;
    std::vector<uint8_t> chunk;
    while (sent < count) {
        const std::size_t n = std::min(perWrite, count - sent);
        chunk.clear();
        for (std::size_t i = 0; i < n; ++i)
            chunk.insert(chunk.end(), one.begin(), one.end());
        if (!write(*s, {chunk}))
            break;
        sent += n;
    }
    return sent;
}

// Each chunk is filled until it reaches 64 KiB, so its last frame may pass that size. next gets a
// running index. Time is checked only between writes, so the flood can run past duration by one
// write.
std::size_t FakeDirectory::floodFor(const std::function<ServerFrame(std::size_t)>& next, Ms duration,
                                    SessionId session)
{
    auto s = sessionFor(session);
    if (!s)
        return 0;
    constexpr std::size_t kWriteBytes = 64 * 1024;
    const auto end = std::chrono::steady_clock::now() + duration;
    std::size_t sent = 0;
    std::vector<uint8_t> chunk;
    while (std::chrono::steady_clock::now() < end) {
        chunk.clear();
        std::size_t n = 0;
        while (chunk.size() < kWriteBytes) {
            const auto bytes = wireBytes(next(sent + n++));
            chunk.insert(chunk.end(), bytes.begin(), bytes.end());
        }
        if (!write(*s, {chunk}))
            break;
        sent += n;
    }
    return sent;
}

// closedByServer is set before the shutdown, so concurrent writes stop and the reader does not
// report a client close. A second call returns false. changed_ releases a reader held by deafness.
bool FakeDirectory::close(SessionId session)
{
    auto s = sessionFor(session);
    if (!s)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (s->closedByServer)
            return false;
        s->closedByServer = true;
    }
    changed_.notify_all();
    s->socket.shutdownBoth();
    return true;
}

std::size_t FakeDirectory::sessionCount() const
{
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// Returns the predicate's final value, so a timeout with done already true still counts as
// success.
bool FakeDirectory::waitFor(Ms timeout, const std::function<bool()>& done)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
}

// Sessions are never removed before stop, so index i has id i + 1.
std::optional<FakeDirectory::SessionId> FakeDirectory::waitForSession(std::size_t index, Ms timeout)
{
    if (!waitFor(timeout, [&] { return sessions_.size() > index; }))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return sessions_[index]->id;
}

std::vector<ServerFrame> FakeDirectory::requests(SessionId session) const
{
    return recorded(session, &Session::requests);
}

std::size_t FakeDirectory::keepAliveAnswers(SessionId session) const
{
    return recorded(session, &Session::keepAliveAnswers);
}

std::vector<uint8_t> FakeDirectory::receivedBytes(SessionId session) const
{
    return recorded(session, &Session::bytes);
}

std::string FakeDirectory::peerAddress(SessionId session) const
{
    return recorded(session, &Session::peer);
}

// find runs on every check, so kNewest follows a client that connects during the wait.
bool FakeDirectory::waitForSessionState(SessionId session, Ms timeout, const std::function<bool(const Session&)>& done)
{
    return waitFor(timeout, [&] {
        const auto s = find(session);
        return s && done(*s);
    });
}

bool FakeDirectory::waitForRequests(std::size_t count, Ms timeout, SessionId session)
{
    return waitForSessionState(session, timeout, [&](const Session& s) { return s.requests.size() >= count; });
}

bool FakeDirectory::waitForKeepAliveAnswers(std::size_t count, Ms timeout, SessionId session)
{
    return waitForSessionState(session, timeout, [&](const Session& s) { return s.keepAliveAnswers >= count; });
}

bool FakeDirectory::waitForClientClose(Ms timeout, SessionId session)
{
    return waitForSessionState(session, timeout, [](const Session& s) { return s.clientClosed; });
}

// Observers are copied and called without mutex_, so they may call back into the fake, for example
// to send. changed_ is signalled so waiters recheck their conditions.
void FakeDirectory::notify(const Event& event)
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    changed_.notify_all();
    for (const Observer& observer : observers)
        if (observer)
            observer(event);
}

// Does nothing once stop has begun. The multimap orders tasks by due time, and tasks due at the
// same moment keep their order of scheduling.
void FakeDirectory::schedule(Ms delay, std::function<void()> task)
{
    {
        std::lock_guard lock(taskMutex_);
        if (stopTasks_)
            return;
        tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    taskChanged_.notify_all();
}

// Sleeps until the earliest due time, or until schedule adds a task that may be due sooner. Tasks
// run with taskMutex_ released, so they can schedule further tasks.
void FakeDirectory::schedulerLoop()
{
    std::unique_lock lock(taskMutex_);
    while (!stopTasks_) {
        if (tasks_.empty()) {
            taskChanged_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            taskChanged_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

void FakeDirectory::acceptLoop()
{
    for (;;) {
        net::Address peer;
        net::Socket socket = listener_.accept(&peer);
        // errno is taken before locking, while it still describes the failed accept.
        const int acceptError = socket.valid() ? 0 : errno;
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        if (!socket.valid()) {
            // An aborted pending connection is skipped. Any other failure ends the loop.
            if (acceptError == ECONNABORTED)
                continue;
            return;
        }
        auto session = std::make_shared<Session>();
        // Ids are 1, 2, ... in order of acceptance, because sessions_ only grows until stop.
        session->id = static_cast<SessionId>(sessions_.size() + 1);
        session->peer = peer.ipText() + ":" + std::to_string(peer.port);
        session->socket = std::move(socket);
        sessions_.push_back(session);
        // The reader starts while mutex_ is held. Its first notify waits for the lock, so the
        // session is fully listed before Connected is reported.
        session->reader = std::thread(&FakeDirectory::readLoop, this, session);
    }
}

void FakeDirectory::readLoop(std::shared_ptr<Session> session)
{
    notify(Event{Event::Kind::Connected, session->id, nullptr, session->peer});
    server::ServerFrameAssembler assembler;
    uint8_t buffer[FRAME_MAX_SIZE];
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // While deaf, the reader waits here without reading, so client data piles up in the
            // socket. stop and close release it.
            changed_.wait(lock, [&] { return !deaf_ || !running_ || session->closedByServer; });
        }
        const net::WaitResult waited = session->socket.waitReadable(&session->wake, -1);
        // Woken only through wake.signal from stop, which ends the reader without marking a client
        // close.
        if (waited == net::WaitResult::Woken)
            return;
        ssize_t got = -1;
        if (waited == net::WaitResult::Ready) {
            got = session->socket.receive(buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
        }
        // End of stream, a read error, or a wait result other than Ready all count as the
        // connection's end. It is blamed on the client unless close came first.
        if (got <= 0) {
            bool byClient;
            {
                std::lock_guard lock(mutex_);
                byClient = !session->closedByServer;
                session->clientClosed = byClient;
            }
            if (byClient)
                notify(Event{Event::Kind::ClientClosed, session->id, nullptr, {}});
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Raw bytes are recorded before assembling, so receivedBytes also holds the bytes of a
            // frame that turns out oversize.
            session->bytes.insert(session->bytes.end(), buffer, buffer + got);
        }
        std::span<const uint8_t> rest(buffer, static_cast<std::size_t>(got));
        // The loop ends only when rest is empty, so take must use up bytes of rest on every call.
        // Several frames in one read are handled one after another.
        while (!rest.empty()) {
            const auto result = assembler.take(rest);
            if (result == server::ServerFrameAssembler::Result::NeedMore)
                continue;
            if (result == server::ServerFrameAssembler::Result::Oversize) {
                notify(Event{Event::Kind::BadFrame, session->id, nullptr, {}});
                // The BadFrame event comes first, then the server-side close, so the reader's exit
                // is not reported as a client close.
                close(session->id);
                return;
            }
            onClientFrame(session, assembler.frame());
        }
    }
}

// Keep-alive answers are only counted. They never reach requests or handlers.
void FakeDirectory::onClientFrame(const std::shared_ptr<Session>& session, const ServerFrame& frame)
{
    if (frame.code == server::SRV_KEEPALIVE_ANSWER.code && frame.sub == server::SRV_KEEPALIVE_ANSWER.sub) {
        {
            std::lock_guard lock(mutex_);
            ++session->keepAliveAnswers;
        }
        notify(Event{Event::Kind::KeepAliveAnswer, session->id, &frame, {}});
        return;
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        session->requests.push_back(frame);
        // Silence blocks the handler lookup, but the request is still recorded and reported.
        if (auto it = handlers_.find(handlerKey(frame.code, frame.sub)); it != handlers_.end() && !silent_)
            handler = it->second;
    }
    notify(Event{Event::Kind::Request, session->id, &frame, {}});
    if (!handler)
        return;
    // The handler is copied and called without mutex_, so it may use the fake's methods. The
    // Request event always comes before any reply.
    std::optional<Reply> reply = handler(session->id, frame);
    if (!reply)
        return;
    if (reply->delayMs == 0) {
        deliver(*session, *reply);
        return;
    }
    // The captured shared_ptr keeps the Session alive until the task runs. Silence is checked
    // again at sending time, so silencing the server also cancels replies already scheduled.
    schedule(Ms(reply->delayMs), [this, session, reply = std::move(*reply)] {
        {
            std::lock_guard lock(mutex_);
            if (silent_)
                return;
        }
        deliver(*session, reply);
    });
}

} // namespace kvo::fake
