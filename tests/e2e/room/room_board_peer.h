#pragma once
// The test kit's board peer (tests/support/board_peer) as a member of a room of real programs:
// started once for the room on the address after the programs', brought in and out as a
// newcomer comes and goes, and read through the lines it prints. Failures are the calling
// test's.
#include "room.h"

#include "board_file.h"
#include "peer_board.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvo::room {

inline const std::string kPeerUser = "bp";

class BoardPeer {
public:
    explicit BoardPeer(Room& room);

    kvo::test::ChildProcess& process() { return process_; }
    // The address every socket of the peer binds to: where the directory lists it.
    const std::string& address() const { return address_; }
    std::size_t lineCount() const { return process_.lines().size(); }

    void send(const std::string& line) { process_.send(line); }

    // The peer's board as it reports it.
    kvo::test::board::BoardSummary board();
    const std::vector<std::string>& titles() const { return titles_; }
    bool boardUntil(const std::function<bool(const kvo::test::board::BoardSummary&)>& done,
                    kvo::test::board::BoardSummary* last);

    // Waits until the lines from index from on hold what done asks.
    bool linesUntil(std::size_t from, const std::function<bool(const std::vector<QJsonObject>&)>& done);
    std::vector<QJsonObject> linesSince(std::size_t from) const;

    // Draws a rectangle and answers once it has gone to the kernel.
    void rectangle(int page, uint32_t id, const std::string& colour, int x);

    std::vector<int> connectedSlots();
    // The slot in which the peer holds the member with that user id, or -1.
    int slotOf(const std::string& userId);

private:
    std::string address_;
    kvo::test::ChildProcess process_;
    std::vector<std::string> titles_;
};

// The peer, started once for the room and kept in it from test to test.
BoardPeer& boardPeer(Room& room);

bool everyProgramSees(Room& room, bool present);
// The peer comes into the room: it connects to every member, as a newcomer does.
void join(Room& room, BoardPeer& peer);
void leave(Room& room, BoardPeer& peer);
// The peer comes into the room unless it is there, and takes the board the owner sends it.
void beInTheRoom(Room& room, BoardPeer& peer);

// The ids the peer received from the lines given, each with how often (in single messages and
// in bundles), and every violation of the protocol's table named in them.
struct Receipts {
    std::map<uint32_t, int> ids;
    std::vector<std::string> violations;
    int bundles = 0;
    int bundledObjects = 0;
};
Receipts receiptsIn(const std::vector<QJsonObject>& lines);
// How many messages of that type the lines say the peer received.
int countType(const std::vector<QJsonObject>& lines, int type);

} // namespace kvo::room
