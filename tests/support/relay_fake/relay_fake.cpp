// A stand-in for the relay host of connect mode 5, which lies outside the system. It listens
// on the data and voice ports, reads each connection's join (command 1 with an odd relay
// number on the data port, command 5001 with relay number + 1 on the voice port), pairs two
// connections that joined with the same number, answers each with its readiness command
// (182, then 6182, on data; 5182 on voice) and from then on forwards bytes both ways.
// Every event is one JSON line on stdout; it runs until its standard input closes.
#include "kvo/net.h"
#include "kvo/testing/loopback.h"
#include "program_input.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The command numbers this fake reads and writes: serveConnection checks a join against the first
// two, and onJoined sends the ready ones through barePacket.
constexpr int32_t kCtrlRelayJoin = 1;
constexpr int32_t kCtrlRelayVoiceJoin = 5001;
constexpr int32_t kCtrlRelayDataReady = 182;
constexpr int32_t kCtrlRelayVoiceReady = 5182;
constexpr int32_t kCtrlRelayReady = 6182;
// A join is five little-endian 32-bit words. serveConnection reads words 0, 1, 3 and 4, and it
// never looks at word 2.
constexpr std::size_t kJoinSize = 20; // head, command, relay number

// Filled in by main from the command line. Relay copies them on construction, so they are fixed
// before any connection is accepted.
struct Options {
    std::string bind; // host 5 of this process's lane of block 0 unless --bind names one
    uint16_t dataPort = 10010;
    uint16_t voicePort = 10011;
    bool silent = false;       // reads joins, never answers
    bool noVoiceReady = false; // pairs voice but never sends 5182
    // Paired data connections get 182 alone, without the 6182 that otherwise follows it.
    bool noReady6182 = false;
};

// One whole report line at a time, from any thread.
const auto& emit = kvo::test::printOutputLine;

// Assembles four bytes, lowest first, into a signed word. Bytes B6 00 00 00 give 182, and FF FF FF
// FF give -1 through the unsigned-to-signed conversion.
int32_t readLe32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Builds a 16-byte packet of four little-endian words: 1, 4, 0 and the command. For 182 the last
// four bytes are B6 00 00 00, and bytes 4 to 7 are 04 00 00 00.
std::array<uint8_t, 16> barePacket(int32_t command)
{
    std::array<uint8_t, 16> p{};
    const int32_t words[4] = {1, 4, 0, command};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            p[w * 4 + b] = uint8_t(uint32_t(words[w]) >> (8 * b));
    return p;
}

// Loops over short reads until exactly n bytes are in out. It returns false when a wait (limit
// 30000) does not report Ready, or when a receive returns zero or less; out may then be partly
// filled.
bool receiveExactly(kvo::net::Socket& s, uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        if (s.waitReadable(nullptr, 30000) != kvo::net::WaitResult::Ready)
            return false;
        const ssize_t r = s.receive(out + got, n - got);
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return true;
}

using SocketPtr = std::shared_ptr<kvo::net::Socket>;

// Copies one direction until from ends or fails, or until a send does not finish within its 5000
// limit. Both sockets are then shut down, so the thread copying the other way stops as well.
void forward(SocketPtr from, SocketPtr to)
{
    std::vector<uint8_t> buffer(8192);
    for (;;) {
        const ssize_t r = from->receive(buffer.data(), buffer.size());
        if (r <= 0 || !to->sendAll(buffer.data(), std::size_t(r), 5000))
            break;
    }
    from->shutdownBoth();
    to->shutdownBoth();
}

// Keeps one waiting map per channel, keyed by relay number. A data join and a voice join with the
// same number therefore never meet.
class Relay {
public:
    explicit Relay(const Options& o) : options_(o) {}

    // Runs on the joining connection's own thread. The first join with a number waits in the map
    // and the call returns. The second removes it and pairs with it, so a third join with that
    // number waits for a new partner. The waiting side is answered first, then the newcomer.
    void onJoined(SocketPtr s, bool voice, int32_t number, const std::string& from)
    {
        emit("{\"event\":\"joined\",\"channel\":\"" + std::string(voice ? "voice" : "data") +
             "\",\"relay\":" + std::to_string(number) + ",\"from\":\"" + from + "\"}");
        SocketPtr other;
        {
            // Only the map lookup and change are locked. Emitting, sending and starting threads
            // happen outside the lock, so a slow send holds up no other join.
            std::lock_guard lock(mutex_);
            auto& waiting = voice ? voiceWaiting_ : dataWaiting_;
            auto it = waiting.find(number);
            if (it == waiting.end()) {
                waiting.emplace(number, std::move(s));
                return;
            }
            other = std::move(it->second);
            waiting.erase(it);
        }
        emit("{\"event\":\"paired\",\"channel\":\"" + std::string(voice ? "voice" : "data") +
             "\",\"relay\":" + std::to_string(number) + "}");
        if (!options_.silent) {
            // Both sides get the same answers. Data gets 182 and then, unless --no-6182, 6182.
            // Voice gets 5182 unless --no-voice-ready. Send results are not checked.
            for (const SocketPtr& side : {other, s}) {
                if (voice) {
                    if (!options_.noVoiceReady) {
                        const auto p = barePacket(kCtrlRelayVoiceReady);
                        side->sendAll(p.data(), p.size(), 5000);
                    }
                } else {
                    auto p = barePacket(kCtrlRelayDataReady);
                    side->sendAll(p.data(), p.size(), 5000);
                    if (!options_.noReady6182) {
                        p = barePacket(kCtrlRelayReady);
                        side->sendAll(p.data(), p.size(), 5000);
                    }
                }
            }
        }
        // Forwarding starts even with --silent. Each thread holds its own shared pointers, which
        // keep both sockets alive until both directions have ended.
        std::thread(forward, other, s).detach();
        std::thread(forward, s, other).detach();
    }

private:
    const Options options_;
    std::mutex mutex_;
    std::map<int32_t, SocketPtr> dataWaiting_, voiceWaiting_;
};

// Runs on a thread of its own for each accepted connection. It reads the 20-byte join, then either
// hands the socket to the relay or reports why it was dropped.
void serveConnection(Relay& relay, SocketPtr s, bool voice, std::string from)
{
    uint8_t join[kJoinSize];
    if (!receiveExactly(*s, join, sizeof join)) {
        emit("{\"event\":\"dropped\",\"reason\":\"no join\",\"from\":\"" + from + "\"}");
        return;
    }
    const int32_t type = readLe32(join), length = readLe32(join + 4), command = readLe32(join + 12);
    const int32_t number = readLe32(join + 16);
    const int32_t expected = voice ? kCtrlRelayVoiceJoin : kCtrlRelayJoin;
    // Type word 1 and length word 8 are required on both channels; only the command differs, 1 on
    // data and 5001 on voice. The relay number is taken as it stands, without checking it is odd.
    if (type != 1 || length != 8 || command != expected) {
        emit("{\"event\":\"dropped\",\"reason\":\"bad join\",\"command\":" + std::to_string(command) + "}");
        return;
    }
    relay.onJoined(std::move(s), voice, number, from);
}

// Accepts forever on one listener and retries at once after a failed accept. Each connection gets
// a detached thread and its peer's address text for the reports.
void acceptLoop(Relay& relay, kvo::net::Socket& listener, bool voice)
{
    for (;;) {
        kvo::net::Address peer;
        kvo::net::Socket accepted = listener.accept(&peer);
        if (!accepted.valid())
            continue;
        std::thread(serveConnection, std::ref(relay), std::make_shared<kvo::net::Socket>(std::move(accepted)), voice,
                    peer.ipText())
            .detach();
    }
}

void usage()
{
    std::puts(
        "relay_fake: the relay host of connect mode 5, for tests and demonstrations.\n"
        "  --bind ADDR         local address to listen on (default 127.0.<16 * lane>.5, a lane of its own)\n"
        "  --data-port N       data port (default 10010)\n"
        "  --voice-port N      voice port (default 10011)\n"
        "  --silent            read joins but never answer them (clients time out)\n"
        "  --no-voice-ready    never send 5182 on paired voice connections\n"
        "  --no-6182           do not follow 182 with 6182\n"
        "Pairs two connections that joined with the same relay number (data: command 1 with\n"
        "the number, voice: command 5001 with number + 1), answers 182 (and 6182) or 5182 to\n"
        "both and then forwards bytes. Prints one JSON line per event; runs until its standard\n"
        "input closes.");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const auto status = kvo::test::readOptions(argc, argv, "relay_fake", usage,
                                               [&](const std::string& a, const kvo::test::NextWord& next) {
        if (a == "--bind")
            o.bind = next();
        else if (a == "--data-port")
            o.dataPort = uint16_t(std::atoi(next().c_str()));
        else if (a == "--voice-port")
            o.voicePort = uint16_t(std::atoi(next().c_str()));
        else if (a == "--silent")
            o.silent = true;
        else if (a == "--no-voice-ready")
            o.noVoiceReady = true;
        else if (a == "--no-6182")
            o.noReady6182 = true;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    if (o.bind.empty())
        o.bind = kvo::test::loopbackAddress(0, 5);
    // Set before any socket exists. bindLocal is given only a port, so the chosen address is
    // passed on through this variable alone.
    setenv("KAVUNO_BIND_ADDRESS", o.bind.c_str(), 1);

    kvo::net::Socket data = kvo::net::Socket::tcp(), voice = kvo::net::Socket::tcp();
    // Either port failing ends the program with status 1. The listening line is printed only once
    // both ports are bound and listening.
    if (!data.bindLocal(o.dataPort) || !data.listen(64) || !voice.bindLocal(o.voicePort) || !voice.listen(64)) {
        emit("{\"event\":\"error\",\"reason\":\"cannot listen\"}");
        return 1;
    }
    Relay relay(o);
    emit("{\"event\":\"listening\",\"address\":\"" + o.bind + "\",\"dataPort\":" + std::to_string(o.dataPort) +
         ",\"voicePort\":" + std::to_string(o.voicePort) + "}");
    // The detached threads refer to locals of main. main never returns, so these locals stay valid
    // for as long as the threads run.
    std::thread(acceptLoop, std::ref(relay), std::ref(voice), true).detach();
    std::thread(acceptLoop, std::ref(relay), std::ref(data), false).detach();
    // Runs until its standard input closes (or it is killed).
    kvo::test::readInputLines([](const std::string&) {});
    // std::_Exit ends the process without running destructors or atexit handlers. The detached
    // threads are therefore never left using objects being destroyed.
    std::_Exit(0);
}
