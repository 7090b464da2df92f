// Each kind of packet a peer or the directory server can send, flooded at the real program in a
// room: 1,000 a second for 60 s from ten other addresses (the server's pushes from the
// server), each kind at a program of its own. For each kind: the program's resident set (VmRSS)
// before, at the flood's end and a minute after, and how long a real member's connect request,
// sent every few seconds from an address of its own during the flood, waited for its answer
// (any answer: accepted, no free line, refused or already connected).
//
// The kinds from strangers (connect requests over UDP and TCP) come from ten addresses that hold
// no slot; the kinds only a connected peer gets through (control commands, heartbeats, media,
// chat, board, file offers) come from ten peers that first connected as a peer does (request,
// accept, confirm): nine of them hold the nine slots, the tenth was told that no line is free
// and floods all the same, and the member's requests meet a full table.
//
// Usage: peer_flood_bench [seconds [after]] [kind ...]
//        (default 60 s of flood and 60 s after, every kind, or those whose names hold a word
//        given; prints one table)
// A brief run floods each kind for half a second at one program and waits a moment after.
#include "brief_run.h"
#include "loopback_blocks.h"
#include "push_flood.h"

#include "kvo/net.h"
#include "kvo/testing/scoped_env.h"
#include "queues/media_send_queue.h"
#include "segment_helpers.h"
#include "transport/socket_readers.h"
#include "wire/control_commands.h"
#include "wire/identity_record.h"
#include "wire/wire_packet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kvo::e2e::push;
using namespace kvo::peer;
using kvo::bench::fullOrBrief;

namespace {

constexpr int kFlooders = 10;
constexpr int kRatePerSecond = 1000;
constexpr uint16_t kDataPort = PORT_DATA;

std::string address(int place, int host) { return kvo::bench::loopbackAddress(kvo::bench::kPeerFloodBlock, place, host); }
std::string programAddress(int place) { return address(place, 2); }
std::string flooderAddress(int place, int k) { return address(place, 10 + k); }
std::string memberAddress(int place) { return address(place, 30); }

kvo::net::Socket udpAt(const std::string& ip, uint16_t port)
{
    kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", ip);
    kvo::net::Socket socket = kvo::net::Socket::udp();
    if (!socket.bindLocal(port))
        return {};
    return socket;
}

std::vector<uint8_t> request(const std::string& userId)
{
    std::vector<uint8_t> p(PACKET_MAX_SIZE);
    p.resize(buildIdentityCommand(p, 0, CTRL_CONNECT_REQUEST, userId, makeSelfString(userId)));
    return p;
}

std::vector<uint8_t> bare(int32_t code)
{
    std::vector<uint8_t> p(PACKET_HEAD_SIZE + 4);
    p.resize(buildBareCommand(p, 0, code));
    return p;
}

// The control command code of a datagram, 0 for anything else.
int32_t controlCode(const uint8_t* data, ssize_t n)
{
    if (n < 16)
        return 0;
    int32_t type = 0, code = 0;
    std::memcpy(&type, data, 4);
    std::memcpy(&code, data + 12, 4);
    return type == PACKET_CONTROL ? code : 0;
}

// Waits up to ms for a control command on the socket; its code, or 0.
int32_t awaitControl(kvo::net::Socket& socket, int ms, const std::vector<int32_t>& wanted)
{
    const auto start = Clock::now();
    std::vector<uint8_t> buffer(PACKET_MAX_SIZE);
    while (msSince(start) < ms) {
        if (socket.waitReadable(nullptr, std::max<int>(1, ms - int(msSince(start)))) != kvo::net::WaitResult::Ready)
            continue;
        const ssize_t n = socket.receiveFrom(buffer.data(), buffer.size(), nullptr);
        const int32_t code = controlCode(buffer.data(), n);
        if (std::find(wanted.begin(), wanted.end(), code) != wanted.end())
            return code;
    }
    return 0;
}

// The datagrams of one media message as a connected peer's kernel cuts them.
std::vector<std::vector<uint8_t>> mediaMessage(int32_t type, const std::vector<uint8_t>& record)
{
    auto queue = type == PACKET_VIDEO ? std::make_unique<CVideoSendQueue>() : std::make_unique<CMediaSendQueue>();
    queue->SetMediaType(type);
    SelectiveSendInfo everybody{};
    queue->Put(record.data(), int(record.size()), &everybody);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& segment : kvo::peer::testing::takeMessage(*queue))
        out.emplace_back(segment.begin(), segment.begin() + std::ptrdiff_t(packetSizeOf(segment)));
    return out;
}

// A chat line for everybody: addressee 9, a plain style, UTF-16 text.
std::vector<uint8_t> chatRecord(int i)
{
    std::vector<uint8_t> record(72, 0);
    const int32_t everybody = 9, pointSize = 10;
    std::memcpy(record.data(), &everybody, 4);
    std::memcpy(record.data() + 4 + 28, "Sans", 4);
    std::memcpy(record.data() + 4 + 64, &pointSize, 4);
    for (char c : "flood line " + std::to_string(i)) {
        record.push_back(uint8_t(c));
        record.push_back(0);
    }
    return record;
}

enum class Source { Strangers, Peers, Server };

struct Kind {
    const char* name;
    Source source;
    // The datagrams of the i-th packet (or message) of the kind; empty for TCP and pushes.
    std::function<std::vector<std::vector<uint8_t>>(int i)> datagrams;
    bool overTcp = false;
};

std::vector<Kind> kinds()
{
    auto one = [](std::vector<uint8_t> p) { return std::vector<std::vector<uint8_t>>{std::move(p)}; };
    return {
        {"connect requests, UDP", Source::Strangers,
         [one](int i) { return one(request("stranger" + std::to_string(i % 5000))); }},
        {"connect requests, TCP", Source::Strangers, {}, true},
        {"control commands", Source::Peers,
         [one](int i) {
             FlagBytes flags{};
             flags[std::size_t(i % 20)] = 1;
             std::vector<uint8_t> p(PACKET_MAX_SIZE);
             p.resize(i % 2 ? buildFlagsCommand(p, 0, flags) : buildArgumentCommand(p, 0, CTRL_AS_COMMAND, i));
             return one(p);
         }},
        {"heartbeats", Source::Peers,
         [one](int i) {
             std::vector<uint8_t> p(PACKET_HEAD_SIZE + HEARTBEAT_PAYLOAD);
             p.resize(buildHeartbeat(p, Heartbeat{HEARTBEAT_PING, uint32_t(i)}, 0));
             return one(p);
         }},
        {"media (video frames)", Source::Peers,
         [](int i) { return mediaMessage(PACKET_VIDEO, std::vector<uint8_t>(6000, uint8_t(i))); }},
        {"chat", Source::Peers, [](int i) { return mediaMessage(PACKET_TEXT, chatRecord(i)); }},
        {"board", Source::Peers, [](int i) { return mediaMessage(PACKET_BOARD, std::vector<uint8_t>(200, uint8_t(i))); }},
        {"file offers", Source::Peers,
         [one](int i) {
             std::vector<uint8_t> p(PACKET_MAX_SIZE);
             p.resize(buildFileOffer(p, 0, 3, 0, "offer" + std::to_string(i) + ".txt"));
             return one(p);
         }},
        {"server pushes", Source::Server, {}},
    };
}

struct Outcome {
    int sent = 0;
    int peers = 0; // slots connected when the flood began
    long startKb = 0, endKb = 0, afterKb = 0, peakKb = 0;
    int asked = 0, answered = 0;
    long slowestAnswerMs = 0;
    bool alive = false;
};

// The flooders' sockets, each on its own address and the data port, as a peer's would be.
struct Flooders {
    std::vector<kvo::net::Socket> sockets;
    int peers = 0;

    bool open(int place)
    {
        for (int k = 0; k < kFlooders; ++k) {
            sockets.push_back(udpAt(flooderAddress(place, k), kDataPort));
            if (!sockets.back().valid())
                return false;
        }
        return true;
    }
    // Each asks for a connection and confirms the acceptance, as a requesting peer does.
    void connect(const kvo::net::Address& program)
    {
        drain(); // answers to what they sent before
        for (int k = 0; k < kFlooders; ++k) {
            const auto ask = request("floodpeer" + std::to_string(k));
            sockets[std::size_t(k)].sendTo(ask.data(), ask.size(), program);
            const int32_t answer = awaitControl(sockets[std::size_t(k)], 5000, {CTRL_ACCEPT, CTRL_NO_FREE_LINE, CTRL_REJECTED});
            if (answer == CTRL_ACCEPT) {
                const auto confirm = bare(CTRL_CONFIRM);
                sockets[std::size_t(k)].sendTo(confirm.data(), confirm.size(), program);
                ++peers;
            }
        }
    }
    // What the program sends them is read and forgotten, so that no socket buffer fills.
    void drain()
    {
        std::vector<uint8_t> buffer(PACKET_MAX_SIZE);
        for (auto& s : sockets)
            while (s.waitReadable(nullptr, 0) == kvo::net::WaitResult::Ready) {
                const ssize_t n = s.receiveFrom(buffer.data(), buffer.size(), nullptr);
                if (n <= 0)
                    break;
                if (std::getenv("KVO_FLOOD_TRACE"))
                    std::fprintf(stderr, "got type %d code %d\n", int(buffer[0]), controlCode(buffer.data(), n));
            }
    }
};

// A real member asks to connect every few seconds from its own address and waits for the answer.
void memberAsks(int place, const kvo::net::Address& program, const std::atomic<bool>& flooding, Outcome& out)
{
    kvo::net::Socket member = udpAt(memberAddress(place), kDataPort);
    if (!member.valid())
        return;
    const auto ask = request("member");
    const int pauseMs = fullOrBrief(5000, 200);
    while (flooding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (!flooding)
            break;
        const auto asked = Clock::now();
        ++out.asked;
        member.sendTo(ask.data(), ask.size(), program);
        const int32_t answer = awaitControl(member, 3000,
                                            {CTRL_ACCEPT, CTRL_NO_FREE_LINE, CTRL_REJECTED, CTRL_ALREADY_CONNECTED});
        out.slowestAnswerMs = std::max(out.slowestAnswerMs, msSince(asked));
        if (std::getenv("KVO_FLOOD_TRACE"))
            std::fprintf(stderr, "member: answer %d after %ld ms\n", answer, msSince(asked));
        if (answer != 0)
            ++out.answered;
        if (answer == CTRL_ACCEPT) {
            // The member leaves again, so that its next request is a new one.
            const auto goodbye = bare(CTRL_DISCONNECT);
            for (int i = 0; i < 5; ++i)
                member.sendTo(goodbye.data(), goodbye.size(), program);
        }
    }
}

void floodTcp(int place, const kvo::net::Address& program, const Clock::time_point start, int ms, int& sent)
{
    const auto ask = request("tcpstranger");
    for (int i = 0; msSince(start) < ms; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kRatePerSecond));
        kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", flooderAddress(place, i % kFlooders));
        kvo::net::Socket socket = kvo::net::Socket::tcp();
        if (socket.connect(program, 1000) && socket.sendAll(ask.data(), ask.size(), 1000))
            ++sent;
    }
}

Outcome floodKind(PushedProgram& pushed, int place, const Kind& kind, Flooders& flooders, int floodMs, int afterMs)
{
    Outcome out;
    const auto program = *kvo::net::Address::parse(programAddress(place), kDataPort);
    if (kind.source == Source::Peers && flooders.peers == 0) {
        // The peers walk into mira's room on the directory before they ask, as members do: one
        // the server does not list in her room is disconnected at her next look at it. The room
        // holds ten, mira and nine of them; the tenth, who gets no line, floods from outside it.
        for (int k = 0; k < kFlooders; ++k) {
            const std::string id = "floodpeer" + std::to_string(k);
            pushed.directory.seat(id, id, flooderAddress(place, k), 1, 1);
        }
        flooders.connect(program);
    }
    for (const QJsonValue& slot : pushed.program->call("panes").value("slots").toArray())
        out.peers += slot.toObject().value("connected").toBool() ? 1 : 0;
    out.startKb = kvo::test::processMemory(pushed.pid()).residentKb;
    std::atomic<bool> flooding{true};
    std::thread member([&] { memberAsks(place, program, flooding, out); });
    const auto start = Clock::now();
    if (kind.overTcp) {
        floodTcp(place, program, start, floodMs, out.sent);
    } else if (kind.source == Source::Server) {
        for (int i = 0; msSince(start) < floodMs; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kRatePerSecond));
            const auto frame = kvo::fake::makeFrame(i % 2 ? kvo::server::PUSH_FRIEND_LOGIN.code : kvo::server::PUSH_FRIEND_LOGOUT.code,
                                               i % 2 ? kvo::server::PUSH_FRIEND_LOGIN.sub : kvo::server::PUSH_FRIEND_LOGOUT.sub,
                                               {"pal" + std::to_string(i % 5)});
            if (pushed.directory.pushTo("mira", frame))
                ++out.sent;
        }
    } else {
        for (int i = 0; msSince(start) < floodMs;) {
            for (const auto& datagram : kind.datagrams(i)) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(out.sent) * 1000000 / kRatePerSecond));
                if (flooders.sockets[std::size_t(i % kFlooders)].sendTo(datagram.data(), datagram.size(), program))
                    ++out.sent;
            }
            ++i;
            if (i % 100 == 0)
                flooders.drain();
        }
    }
    flooding = false;
    member.join();
    out.endKb = kvo::test::processMemory(pushed.pid()).residentKb;
    const auto after = Clock::now();
    while (msSince(after) < afterMs) {
        flooders.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto memory = kvo::test::processMemory(pushed.pid());
    out.afterKb = memory.residentKb;
    out.peakKb = memory.peakKb;
    out.alive = pushed.alive() && pushed.program->call("status", {}, 10000).value("ok").toBool();
    return out;
}

void printRow(const std::string& name, const Outcome& out)
{
    std::printf("%-24s %7d %5d %8.1f %8.1f %8.1f %+8.1f %+8.1f %8.1f %5d/%-5d %9ld %6s\n", name.c_str(), out.sent, out.peers,
                out.startKb / 1024.0, out.endKb / 1024.0, out.afterKb / 1024.0, (out.endKb - out.startKb) / 1024.0,
                (out.afterKb - out.startKb) / 1024.0, out.peakKb / 1024.0, out.answered, out.asked, out.slowestAnswerMs,
                out.alive ? "yes" : "NO");
    std::fflush(stdout);
}

// Logged in and in a room: a program at its main panel outside any room lets no peer stay.
std::string startProgram(PushedProgram& pushed, int place)
{
    std::string failed = pushed.start(address(place, 1), programAddress(place));
    if (failed.empty() && !pushed.enterRoom())
        failed = "not in the room";
    return failed;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int afterSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    const int floodMs = fullOrBrief(seconds * 1000, 500);
    const int afterMs = fullOrBrief(afterSeconds * 1000, 300);
    std::vector<Kind> chosen;
    for (const Kind& kind : kinds()) {
        bool wanted = argc <= 3;
        for (int a = 3; a < argc; ++a)
            wanted = wanted || std::string(kind.name).find(argv[a]) != std::string::npos;
        if (wanted)
            chosen.push_back(kind);
    }
    std::printf("each kind at %d a second for %d ms from %d addresses, then %d ms left alone\n", kRatePerSecond, floodMs,
                kFlooders, afterMs);
    std::printf("%-24s %7s %5s %8s %8s %8s %8s %8s %8s %11s %9s %6s\n", "kind", "sent", "peers", "start MB", "end MB",
                "after MB", "grew MB", "kept MB", "peak MB", "answered", "answer ms", "alive");
    int failures = 0;
    auto run = [&](PushedProgram& pushed, int place, const Kind& kind, Flooders& flooders) {
        const Outcome out = floodKind(pushed, place, kind, flooders, floodMs, afterMs);
        printRow(kind.name, out);
        failures += !out.alive;
    };
    if (kvo::bench::briefRun()) {
        // Only to show that it runs to its end: every kind in turn at one program.
        PushedProgram pushed;
        Flooders flooders;
        if (const std::string failed = startProgram(pushed, 0); !failed.empty() || !flooders.open(0)) {
            std::fprintf(stderr, "the program: %s\n", failed.empty() ? "no flooder sockets" : failed.c_str());
            return 1;
        }
        for (const Kind& kind : chosen)
            run(pushed, 0, kind, flooders);
    } else {
        int place = 0;
        for (const Kind& kind : chosen) {
            ++place;
            PushedProgram pushed;
            Flooders flooders;
            if (const std::string failed = startProgram(pushed, place); !failed.empty() || !flooders.open(place)) {
                std::fprintf(stderr, "%s: %s\n", kind.name, failed.empty() ? "no flooder sockets" : failed.c_str());
                ++failures;
                continue;
            }
            // The program settles at its main panel before it is measured.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            run(pushed, place, kind, flooders);
        }
    }
    return failures == 0 ? 0 : 1;
}
