/*
 * Drives a separate board process as a test peer that joins a room of member programs, and reads
 * back what it holds and what it received. Each request is a text command sent to the process, and
 * its answer is awaited as a JSON event on the process's output. The line helpers instead poll the
 * collected output from a given index onward. join seats the peer on the directory, connects it to
 * each member and waits until every member's panes show it; leave undoes this. beInTheRoom rejoins
 * whenever the peer is not connected to as many slots as there are members, then waits for the
 * owner's board to arrive in bundles.
 */
#include "room_board_peer.h"

#include "room_board_steps.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace kvo::room {

using namespace kvo::test::board;

// The address index is offset by 10 plus the room size, so a room of 3 asks for address 13.
BoardPeer::BoardPeer(Room& room)
    : address_(room.address(10 + room.size())), process_("board_peer", {"--bind", address_, "--user", kPeerUser})
{
}

// Returns one vector of (id, kind, colour) triples per page. If no board event arrives in time, it
// records a non-fatal failure and returns an empty summary.
BoardSummary BoardPeer::board()
{
    process_.send("board");
    const auto report = process_.waitFor(kvo::test::isEvent("board"), 15000);
    EXPECT_TRUE(report.has_value()) << "the peer reports no board";
    BoardSummary summary;
    if (!report)
        return summary;
    for (const QJsonValue& page : report->value("pages").toArray()) {
        summary.emplace_back();
        for (const QJsonValue& o : page.toObject().value("objects").toArray())
            summary.back().push_back({uint32_t(o.toObject().value("id").toDouble()), o.toObject().value("kind").toInt(),
                                      uint32_t(o.toObject().value("colour").toDouble())});
    }
    // Titles are rebuilt only after a successful report, so a timed-out call leaves the previous
    // titles in place.
    titles_.clear();
    for (const QJsonValue& page : report->value("pages").toArray())
        titles_.push_back(page.toObject().value("title").toString().toStdString());
    return summary;
}

// Re-asks for the board every 100 ms until done accepts it or the deadline passes. last must be
// non-null; it always holds the final summary checked, so callers can show what was seen on
// failure.
bool BoardPeer::boardUntil(const std::function<bool(const BoardSummary&)>& done, BoardSummary* last)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(60000));
    while (true) {
        *last = board();
        if (done(*last))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool BoardPeer::linesUntil(std::size_t from, const std::function<bool(const std::vector<QJsonObject>&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(60000));
    while (true) {
        const std::vector<QJsonObject> all = process_.lines();
        // Clamping keeps an index past the end in range: from 10 with only 4 lines gives an empty
        // slice.
        const std::vector<QJsonObject> since(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
        if (done(since))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<QJsonObject> BoardPeer::linesSince(std::size_t from) const
{
    const std::vector<QJsonObject> all = process_.lines();
    return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
}

void BoardPeer::rectangle(int page, uint32_t id, const std::string& colour, int x)
{
    // Kind 6 with the box running from x to x+40 and from 430 to 470, so x=100 sends "100 430 140
    // 470".
    process_.send("shape " + std::to_string(page) + " 6 " + std::to_string(id) + " " + colour + " " + std::to_string(x) +
                  " 430 " + std::to_string(x + 40) + " 470");
    const auto sent = process_.waitFor(kvo::test::isEvent("sent"), 15000);
    // On failure this returns from the function, and the test stops through the fatal assertion.
    ASSERT_TRUE(sent.has_value()) << "the peer did not draw " << id;
}

std::vector<int> BoardPeer::connectedSlots()
{
    process_.send("status");
    const auto status = process_.waitFor(kvo::test::isEvent("status"), 15000);
    // Stays empty when no status event arrives in time.
    std::vector<int> connected;
    for (const QJsonValue& s : status ? status->value("connected").toArray() : QJsonArray{})
        connected.push_back(s.toObject().value("slot").toInt());
    return connected;
}

int BoardPeer::slotOf(const std::string& userId)
{
    process_.send("status");
    const auto status = process_.waitFor(kvo::test::isEvent("status"), 15000);
    for (const QJsonValue& s : status ? status->value("connected").toArray() : QJsonArray{})
        if (s.toObject().value("userId").toString().toStdString() == userId)
            return s.toObject().value("slot").toInt();
    // Returns -1 when the user is not connected or when status timed out.
    return -1;
}

BoardPeer& boardPeer(Room& room)
{
    // The peer is created once, with the first room passed in, and later calls ignore their room
    // argument. The ready check runs only at creation.
    static std::unique_ptr<BoardPeer> peer;
    if (!peer) {
        peer = std::make_unique<BoardPeer>(room);
        EXPECT_TRUE(peer->process().waitFor(kvo::test::isEvent("ready"), 30000)) << "the board peer did not start";
    }
    return *peer;
}

bool everyProgramSees(Room& room, bool present)
{
    for (int i = 0; i < room.size(); ++i) {
        QJsonObject last;
        // Returns false at the first member whose panes do not reach the wanted state within the
        // wait.
        if (!room.member(i).callUntil(
                "panes", {}, [&](const QJsonObject& a) { return (slotIn(a, kPeerUser) >= 0) == present; },
                roomWait(60000), &last))
            return false;
    }
    return true;
}

void join(Room& room, BoardPeer& peer)
{
    // Into the room on the directory first, as a member walks in before he asks anyone.
    ASSERT_TRUE(room.seat(kPeerUser, kPeerUser, peer.address())) << "the directory did not seat the peer";
    for (int i = 0; i < room.size(); ++i)
        peer.send("connect " + room.member(i).address() + " " + room.member(i).userId());
    ASSERT_TRUE(everyProgramSees(room, true)) << "a program does not show the peer";
}

void leave(Room& room, BoardPeer& peer)
{
    // Out of the room on the directory, as a member who leaves is; the first time it never sat.
    room.unseat(kPeerUser);
    // Every slot the peer reports is dropped, whether or not it belongs to a current member.
    for (int slot : peer.connectedSlots())
        peer.send("disconnect " + std::to_string(slot));
    ASSERT_TRUE(everyProgramSees(room, false)) << "a program still shows the peer";
}

void beInTheRoom(Room& room, BoardPeer& peer)
{
    // Only the count is compared, not which members the slots belong to.
    if (peer.connectedSlots().size() == std::size_t(room.size()))
        return;
    ASSERT_NO_FATAL_FAILURE(leave(room, peer));
    // The owner's saved board gives the number of objects the peer must receive.
    const auto owners = savedBoard(room.member(0), "peer-room-board.wbd");
    ASSERT_TRUE(owners.has_value());
    int objects = 0;
    for (const Page& page : *owners)
        objects += int(page.objects.size());
    // Taking the line count before joining means only receipts from this join are counted.
    const std::size_t from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(join(room, peer));
    ASSERT_TRUE(peer.linesUntil(from, [&](const auto& l) { return receiptsIn(l).bundledObjects >= objects; }))
        << "the owner's board did not come to the peer";
}

// Only received events count. Single adds and bundle entries both raise per-id counts, but
// bundledObjects counts only ids carried inside bundles.
Receipts receiptsIn(const std::vector<QJsonObject>& lines)
{
    Receipts r;
    for (const QJsonObject& line : lines) {
        if (line.value("event").toString() != "received")
            continue;
        for (const QJsonValue& v : line.value("violations").toArray())
            r.violations.push_back("type " + std::to_string(line.value("type").toInt()) + " from slot " +
                                   std::to_string(line.value("slot").toInt()) + ": " + v.toString().toStdString());
        if (line.value("type").toInt() == kAddObject)
            ++r.ids[uint32_t(line.value("id").toDouble())];
        if (line.value("type").toInt() == kBundleType) {
            ++r.bundles;
            for (const QJsonValue& id : line.value("ids").toArray()) {
                ++r.ids[uint32_t(id.toDouble())];
                ++r.bundledObjects;
            }
        }
    }
    return r;
}

int countType(const std::vector<QJsonObject>& lines, int type)
{
    // Counts received events of the given type.
    return int(std::count_if(lines.begin(), lines.end(), [type](const QJsonObject& l) {
        return l.value("event").toString() == "received" && l.value("type").toInt() == type;
    }));
}

} // namespace kvo::room
