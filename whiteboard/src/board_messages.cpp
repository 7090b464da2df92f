#include "board_messages.h"

#include "kvo/drawing/drawing_ops.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/object_record.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include "kvo/program_end.h"
#include "kvo/debug.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <span>

namespace kvo::wboard {

namespace {

void putHead(uint8_t* out, int32_t magic, int32_t type, int32_t page, int32_t length, int32_t extra)
{
    const int32_t v[5] = {magic, type, page, length, extra};
    for (int i = 0; i < 5; ++i)
        setU32(out, 4 * i, uint32_t(v[i]));
}

WbrdMsgHead readHead(const uint8_t* p)
{
    return {getI32(p, 0), getI32(p, 4), getI32(p, 8), getI32(p, 12), getI32(p, 16)};
}

// Operations that wait for objects still to come, at most.
constexpr std::size_t kMostWaitingOperations = 1024;
// Peers' messages held until a push has shaped this member's pages, at most, all peers together.
constexpr std::size_t kMostHeldMessages = 1024;
// Push numbers remembered.
constexpr std::size_t kKnownPushes = 32;

// A member's handover to a newcomer, or the newcomer's handback to him: the push and the
// member's mark.
std::vector<uint8_t> cutMessage(int type, uint32_t push, uint32_t mark)
{
    uint8_t payload[8];
    setU32(payload, 0, push);
    setU32(payload, 4, mark);
    std::vector<uint8_t> m(std::size_t(kHeadSize + 8 + kPadding));
    m.resize(std::size_t(buildOperationMessage(type, payload, 0, m.data(), m.size())));
    return m;
}

bool changesBoard(int type)
{
    return type == OP_ADD_OBJECT || type == OP_BUNDLE || type == OP_PAGE_TITLE || isDrawingOp(type);
}

// A listing operation (move, delete, rotate, recolour) split into the same operation on each
// object it names; empty for any other operation or a list that did not all arrive.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> perObject(int type, std::span<const uint8_t> payload)
{
    std::size_t fixed = 0, entry = 4, countAt = 0;
    bool wide = false;
    switch (type) {
    case OP_MOVE:
        fixed = 8, countAt = 4;
        break;
    case OP_DELETE:
        fixed = 4, countAt = 0;
        break;
    case OP_ROTATE:
        fixed = 12, countAt = 8;
        break;
    case OP_RECOLOUR:
        fixed = 4, countAt = 0, entry = 8, wide = true;
        break;
    default:
        return {};
    }
    if (payload.size() < fixed)
        return {};
    const uint8_t* p = payload.data();
    const int n = wide ? getI32(p, int(countAt)) : getI16(p, int(countAt));
    if (n < 0 || n >= kMaxOpCount || payload.size() < fixed + std::size_t(n) * entry)
        return {};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> one;
    for (int i = 0; i < n; ++i) {
        const uint8_t* at = p + fixed + std::size_t(i) * entry;
        std::vector<uint8_t> bytes(p, p + fixed);
        bytes.insert(bytes.end(), at, at + entry);
        if (wide || type == OP_DELETE)
            setU32(bytes.data(), int(countAt), 1);
        else
            setI16(bytes.data(), int(countAt), 1);
        one.emplace_back(getU32(at, 0), std::move(bytes));
    }
    return one;
}

} // namespace

BoardMessages::BoardMessages(DrawingStore& store, BoardLink& link, const Clock& clock)
    : store_(store), link_(link), clock_(clock)
{
    // Numbers of two owners' pushes must not meet on a member who had both.
    std::random_device seed;
    nextPush_ = uint32_t(seed()) | 1u;
    ownMark_ = uint32_t(seed()) | 1u;
}

void BoardMessages::setBoardModified(bool modified)
{
    if (modified == boardModified_)
        return;
    boardModified_ = modified;
    markUnkeptAtEnd("the unsaved whiteboard", modified);
}

int BoardMessages::ObjectMessageLength(const BoardObject& o, bool inBundle)
{
    switch (o.kind()) {
    case KIND_PEN:
    case KIND_HIGHLIGHTER: {
        const int n = o.i16(off::pointCount);
        if (n < 0 || off::points + 4 * n > o.size())
            return -1;
        return 8 + 4 * n;
    }
    case KIND_TEXT:
        return 328;
    case KIND_PICTURE:
        return int(o.pictureName().size()) + (inBundle ? 8 : 4);
    case KIND_LINE:
    case KIND_RECTANGLE:
    case KIND_FILLED_RECTANGLE:
    case KIND_ELLIPSE:
    case KIND_FILLED_ELLIPSE:
        return 16;
    default:
        return -1;
    }
}

int buildObjectMessage(const BoardObject& o, int type, int page, int position, bool inBundle, uint8_t* out, std::size_t room)
{
    const int n = BoardMessages::ObjectMessageLength(o, inBundle);
    if (n < 0)
        return 0;
    const int length = n + kPadding;
    const int total = kHeadSize + length;
    if (length > o.size() || total > kMaxSingleMessage || std::size_t(total) > room)
        return 0;
    putHead(out, WBRD_MAGIC, type, page, length, position);
    std::memcpy(out + kHeadSize, o.data(), std::size_t(length));
    return total;
}

int BoardMessages::SendObjectMsg(int type, const BoardObject* record, int page, int position)
{
    if (!record || !sendEnabled_) {
        debugOutput("whiteboard: an object not sent: %s\n", record ? "sending is off" : "no record");
        return 0;
    }
    const int size = buildObjectMessage(*record, type, page, position, false, buffer_, sizeof buffer_);
    if (size == 0)
        return 0;
    const int taken = link_.putBoardData(buffer_, size);
    debugOutput("whiteboard: object %u of page %d sent, %d bytes%s\n", record->id(), page, size, taken ? "" : ", not taken");
    return 1;
}

int BoardMessages::OperationLength(int type, const void* payload)
{
    const auto* p = static_cast<const uint8_t*>(payload);
    auto count = [&](int at, bool wide) -> int {
        if (!p)
            return 0;
        return wide ? getI32(p, at) : getI16(p, at);
    };
    int n = 0;
    switch (type) {
    case OP_MOVE:
        n = count(4, false);
        return n >= 0 && n < kMaxOpCount ? 6 + 4 * n : -1;
    case OP_DELETE:
        n = count(0, true);
        return n >= 0 && n < kMaxOpCount ? 2 + 4 * n : -1;
    case OP_ROTATE:
        n = count(8, false);
        return n >= 0 && n < kMaxOpCount ? 10 + 4 * n : -1;
    case OP_RECOLOUR:
        n = count(0, true);
        return n >= 0 && n < kMaxOpCount ? 2 + 8 * n : -1;
    case OP_REORDER:
        return 8;
    case OP_CLEAR_PAGE:
    case OP_DELETE_PAGE:
    case OP_APPEND_PAGE:
    case OP_INSERT_PAGE:
    case OP_SELECT_PAGE:
    case OP_PAGE_INFO_REQUEST:
        return 0;
    case OP_PAGE_TITLE:
        return p ? int(strnlen(reinterpret_cast<const char*>(p), kTitleField - 1)) : 0;
    case OP_ZOOM:
    case OP_GRID_LINES:
        return 2;
    case OP_RESIZE_SHAPE:
    case OP_PUSH_PAGES_SHAPED:
        return 12;
    case OP_PUSH_SEEN:
    case OP_PUSH_JOINED:
        return 4;
    case OP_PUSH_HANDOVER:
    case OP_PUSH_HANDBACK:
    case OP_RELAYED_NEXT:
        return 8;
    default:
        return -1;
    }
}

int buildOperationMessage(int type, const void* payload, int page, uint8_t* out, std::size_t room)
{
    const int n = BoardMessages::OperationLength(type, payload);
    if (n < 0)
        return 0;
    // The payload's real size: the count's fields beyond N.
    int real = n;
    switch (type) {
    case OP_MOVE:
    case OP_DELETE:
    case OP_ROTATE:
    case OP_RECOLOUR:
        real = n + 2;
        break;
    case OP_REORDER:
    case OP_RESIZE_SHAPE:
    case OP_PUSH_PAGES_SHAPED:
    case OP_PUSH_SEEN:
    case OP_PUSH_JOINED:
    case OP_PUSH_HANDOVER:
    case OP_PUSH_HANDBACK:
    case OP_RELAYED_NEXT:
    case OP_ZOOM:
    case OP_GRID_LINES:
    case OP_PAGE_TITLE:
        break;
    default:
        real = 0;
    }
    const int length = n + kPadding;
    const int total = kHeadSize + length;
    if (total > kMaxSingleMessage || std::size_t(total) > room)
        return 0;
    std::memset(out, 0, std::size_t(total));
    putHead(out, WBRD_MAGIC, type, page, length, 0);
    if (payload && real > 0)
        std::memcpy(out + kHeadSize, payload, std::size_t(real));
    return total;
}

int BoardMessages::SendBoardOp(int type, const void* payload, int page)
{
    return sendOperation(kEveryPeer, type, payload, page);
}

int BoardMessages::SendBoardOpTo(int slot, int type, const void* payload, int page)
{
    if (slot < 0 || slot > 8)
        return 0;
    return sendOperation(slot, type, payload, page);
}

int BoardMessages::sendOperation(int slot, int type, const void* payload, int page)
{
    // This member's own page commands, done on its board before they are sent.
    if (slot == kEveryPeer)
        notePageOperation(type, page);
    if (administratorMode_ || !sendEnabled_)
        return 0;
    const int size = buildOperationMessage(type, payload, page, buffer_, sizeof buffer_);
    if (size == 0)
        return 0;
    if (slot == kEveryPeer)
        link_.putBoardData(buffer_, size);
    else
        link_.putBoardDataTo(slot, buffer_, size);
    return 1;
}

void BoardMessages::ResizeShapeObject(uint32_t id, int left, int top, int right, int bottom, int send)
{
    store_.resizeShape(id, left, top, right, bottom);
    if (!send)
        return;
    uint8_t op[12];
    setU32(op, 0, id);
    setI16(op, 4, left);
    setI16(op, 6, top);
    setI16(op, 8, right);
    setI16(op, 10, bottom);
    SendBoardOp(OP_RESIZE_SHAPE, op, store_.currentPage());
}

void BoardMessages::OnWbrdDataReceived(int slot, const void* data, std::size_t size)
{
    if (slot < 0 || slot > 8 || !data || size < 1)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    const bool headed = size >= std::size_t(kHeadSize);
    const WbrdMsgHead outer = headed ? readHead(p) : WbrdMsgHead{0, -1, 0, 0, 0};
    debugOutput("whiteboard: from slot %d: type %d page %d extra %d, %zu bytes\n", slot, outer.type, outer.page, outer.extra, size);
    heardSinceConnected_ |= 1u << slot;
    // A message the owner relays comes right after his word naming its member.
    int origin = -1;
    if (relayedOrigin_[slot] >= 0) {
        if (relayedSize_[slot] == size)
            origin = relayedOrigin_[slot];
        else
            debugOutput("whiteboard: the message from slot %d is not the relayed one it told of\n", slot);
        relayedOrigin_[slot] = -1;
    }
    auto word = [&](int at) { return getU32(p, kHeadSize + at); };
    const bool payload4 = size >= std::size_t(kHeadSize) + 4, payload8 = size >= std::size_t(kHeadSize) + 8;
    switch (outer.type) {
    case OP_PUSH_SEEN:
        if (payload4 && origin < 0)
            wordCame(slot, word(0));
        return;
    case OP_PUSH_JOINED:
        if (payload4 && origin < 0)
            joinedCame(slot, word(0));
        return;
    case OP_PUSH_HANDOVER:
        if (payload8)
            handoverCame(slot, word(0), word(4), origin);
        return;
    case OP_PUSH_HANDBACK:
        if (payload8)
            handbackCame(slot, word(0), word(4), origin);
        return;
    case OP_RELAYED_NEXT:
        if (payload8 && origin < 0 && word(0) <= 8) {
            relayedOrigin_[slot] = int(word(0));
            relayedSize_[slot] = word(4);
        }
        return;
    default:
        break;
    }
    if (view_ && !view_->readyForMessage()) {
        debugOutput("whiteboard: dropped, the board is not shown\n");
        return;
    }
    if (origin >= 0) {
        // Relayed: the owner took it as it came from its member. Once the member's cut has
        // passed, what he draws comes directly.
        const uint32_t now = clock_.now();
        std::erase_if(cutOrigins_, [now](const CutOrigin& c) { return now - c.since >= intervalMs(kNewcomerRelay); });
        for (const CutOrigin& c : cutOrigins_)
            if (c.relayer == slot && c.origin == origin)
                return;
        if (changesBoard(outer.type) && (outer.type == OP_ADD_OBJECT || outer.extra != kReplacementMark))
            take(slot, p, size);
        return;
    }
    if (!passes(slot, p, size, outer.type))
        return;
    relayToNewcomers(slot, p, size, outer.type);
    take(slot, p, size);
}

void BoardMessages::take(int slot, const uint8_t* p, std::size_t size)
{
    const WbrdMsgHead outer = size >= std::size_t(kHeadSize) ? readHead(p) : WbrdMsgHead{};
    // The extra field of an object message is its position, never a mark.
    const bool replacing = size >= std::size_t(kHeadSize) && outer.type != OP_ADD_OBJECT && outer.extra == kReplacementMark;
    if (replacing) {
        if (view_ && !view_->acceptsReplacement(slot)) {
            debugOutput("whiteboard: a replacement from slot %d refused\n", slot);
            return;
        }
        // A replacement begins by emptying the first page, alone or first among the page
        // messages that come as one; one that another member sends is another replacement
        // whatever it begins with.
        const bool firstPageEmptied =
            (outer.type == OP_CLEAR_PAGE && outer.page == 0) ||
            (outer.type == OP_BUNDLE && size >= std::size_t(2 * kHeadSize) && getI32(p, kHeadSize + 4) == OP_CLEAR_PAGE &&
             getI32(p, kHeadSize + 8) == 0);
        if (replacement_.slot != slot || firstPageEmptied)
            beginReplacement(slot);
        if (outer.type == OP_PUSH_PAGES_SHAPED) {
            if (outer.length >= 12 && size >= std::size_t(kHeadSize) + 12)
                pagesShaped(slot, p + kHeadSize);
            return;
        }
    }
    if (size < std::size_t(kHeadSize) || outer.type != OP_BUNDLE) {
        dispatch(p, size, replacing ? Arrival::Replacing : Arrival::Live);
        return;
    }
    std::size_t at = kHeadSize;
    while (at < size) {
        // A contained message must lie whole within what arrived and within one kernel message.
        if (size - at < std::size_t(kHeadSize))
            break;
        const WbrdMsgHead head = readHead(p + at);
        if (head.length < 0 || head.length > kKernelMessageLimit - kHeadSize ||
            std::size_t(head.length) > size - at - kHeadSize)
            break;
        if (replacing && head.type == OP_PUSH_PAGES_SHAPED) {
            if (head.length >= 12)
                pagesShaped(slot, p + at + kHeadSize);
        } else {
            // Their heads say position 0, which would turn the page's drawing order upside down.
            dispatch(p + at, std::size_t(kHeadSize + head.length), replacing ? Arrival::Replacing : Arrival::Added);
        }
        at += std::size_t(kHeadSize + head.length);
    }
}

uint32_t BoardMessages::pushBegins(int toSlot)
{
    const uint32_t number = nextPush_;
    nextPush_ += 2;
    rememberPush(number);
    if (toSlot != kEveryPeer) {
        if (toSlot < 0 || toSlot > 8)
            return number;
        std::erase_if(relays_, [toSlot](const Relay& r) { return r.to == toSlot; });
        relays_.push_back({toSlot, number, clock_.now()});
        // What the newcomer draws before his word was drawn on his own board, which this push
        // replaces.
        heldCount_ -= peers_[toSlot].held.size();
        peers_[toSlot] = {PeerWord::State::Dropped, number, clock_.now(), {}};
        return number;
    }
    // Every peer is given this board now, newcomers too.
    relays_.clear();
    // Every peer's board loses to the push what it drew before the push reached it; this board
    // has not all of that yet, and what comes of it is dropped here too.
    for (int s = 0; s < 9; ++s) {
        heldCount_ -= peers_[s].held.size();
        peers_[s] = {PeerWord::State::Dropped, number, clock_.now(), {}};
    }
    return number;
}

void BoardMessages::peerConnected(int slot)
{
    if (slot < 0 || slot > 8)
        return;
    // The connection's first messages may come before this member's board is told of it:
    // then what they began stands.
    const bool heard = heardSinceConnected_ & (1u << slot);
    heardSinceConnected_ &= ~(1u << slot);
    if (heard) {
        debugOutput("whiteboard: slot %d connected, its messages already coming\n", slot);
        return;
    }
    peerLeft(slot);
    if (joinedNow()) {
        // What this member draws has come from the pusher so far; he is told to hand over.
        uint8_t joined[4];
        setU32(joined, 0, joinedPush_);
        sendOperation(slot, OP_PUSH_JOINED, joined, 0);
        peers_[slot] = {PeerWord::State::AwaitingCut, joinedPush_, clock_.now(), {}};
        return;
    }
    // A member who connects may be a newcomer whose board the owner is about to replace: what
    // he draws before that is his own board's, which no other member keeps.
    peers_[slot] = {PeerWord::State::AwaitingJoin, 0, clock_.now(), {}};
}

void BoardMessages::peerLeft(int slot)
{
    if (slot < 0 || slot > 8)
        return;
    heardSinceConnected_ &= ~(1u << slot);
    heldCount_ -= peers_[slot].held.size();
    peers_[slot] = {};
    relayedOrigin_[slot] = -1;
    std::erase_if(relays_, [slot](const Relay& r) { return r.to == slot; });
    for (Relay& r : relays_) {
        r.handedOver &= ~(1u << slot);
        r.handedBack &= ~(1u << slot);
        r.marks[slot] = 0;
    }
    std::erase_if(cutOrigins_, [slot](const CutOrigin& c) { return c.relayer == slot; });
    if (slot == joinedPusher_) {
        // Nothing more comes through him: each member's drawing is taken as it comes.
        joinedPush_ = 0;
        joinedPusher_ = -1;
        for (int s = 0; s < 9; ++s)
            if (peers_[s].state == PeerWord::State::AwaitingCut || peers_[s].state == PeerWord::State::HeldForRelay)
                release(s);
    }
}

bool BoardMessages::joinedNow() const
{
    return joinedPush_ != 0 && clock_.now() - joinedSince_ < intervalMs(kNewcomerRelay);
}

void BoardMessages::joinedCame(int slot, uint32_t push)
{
    debugOutput("whiteboard: slot %d has push %u as a newcomer\n", slot, push);
    for (Relay& r : relays_)
        if (r.push == push && r.to == slot) {
            // What the newcomer draws from now on was drawn on the board he was given: it goes
            // to the members who do not have it from him yet.
            r.handedOver |= 1u << slot;
            r.joined = true;
            if (peers_[slot].state == PeerWord::State::Dropped && peers_[slot].push == push)
                peers_[slot] = {};
            return;
        }
    uint8_t answer[8];
    setU32(answer, 0, push);
    setU32(answer, 4, ownMark_);
    sendOperation(kEveryPeer, OP_PUSH_HANDOVER, answer, 0);
    // A newcomer himself has the other's drawing through his own push's relay.
    if (joinedNow())
        return;
    // What the newcomer sent before was drawn on his own board; what he sends directly until
    // his handback reaches this member through the owner, the owner sends too.
    heldCount_ -= peers_[slot].held.size();
    peers_[slot] = {PeerWord::State::AwaitingCut, push, clock_.now(), {}};
}

void BoardMessages::handoverCame(int slot, uint32_t push, uint32_t mark, int origin)
{
    if (origin >= 0) {
        if (push == joinedPush_ && joinedNow())
            relayedCut(slot, origin, {push, mark});
        return;
    }
    for (Relay& r : relays_) {
        if (r.push != push || r.to == slot || (r.handedOver & (1u << slot)))
            continue;
        // The newcomer has this member's drawing from him from here on: the rest went before.
        const std::vector<uint8_t> m = cutMessage(OP_PUSH_HANDOVER, push, mark);
        if (!m.empty())
            relay(r.to, 0, slot, m.data(), m.size());
        r.handedOver |= 1u << slot;
        r.marks[slot] = mark;
        if (std::find(r.handbacks.begin(), r.handbacks.end(), mark) != r.handbacks.end())
            r.handedBack |= 1u << slot;
    }
    if (push != joinedPush_ || !joinedNow())
        return;
    debugOutput("whiteboard: slot %d hands over its drawing\n", slot);
    directCut(slot, {push, mark});
    // The member has this newcomer's drawing from him from here on.
    uint8_t back[8];
    setU32(back, 0, push);
    setU32(back, 4, mark);
    sendOperation(kEveryPeer, OP_PUSH_HANDBACK, back, 0);
}

void BoardMessages::handbackCame(int slot, uint32_t push, uint32_t mark, int origin)
{
    if (origin >= 0) {
        if (mark == ownMark_)
            relayedCut(slot, origin, {push, mark});
        return;
    }
    for (Relay& r : relays_) {
        if (r.push != push || r.to != slot || !r.joined)
            continue;
        // Like whatever the newcomer draws, it goes to those who do not have him directly; then
        // its member has him directly.
        const std::vector<uint8_t> m = cutMessage(OP_PUSH_HANDBACK, push, mark);
        if (!m.empty())
            relayToNewcomers(slot, m.data(), m.size(), OP_PUSH_HANDBACK);
        bool known = false;
        for (int s = 0; s < 9; ++s)
            if (r.marks[s] == mark && s != r.to) {
                r.handedBack |= 1u << s;
                known = true;
            }
        if (!known && r.handbacks.size() < 9)
            r.handbacks.push_back(mark);
    }
    if (mark == ownMark_)
        directCut(slot, {push, mark});
}

void BoardMessages::directCut(int slot, Cut cut)
{
    PeerWord& peer = peers_[slot];
    if (peer.state != PeerWord::State::AwaitingCut || peer.push != cut.push)
        return;
    if (std::find(relayedCuts_.begin(), relayedCuts_.end(), cut) != relayedCuts_.end()) {
        peer = {};
        return;
    }
    peer = {PeerWord::State::HeldForRelay, cut.push, clock_.now(), {}, cut.mark};
}

void BoardMessages::relayedCut(int relayer, int origin, Cut cut)
{
    debugOutput("whiteboard: the relay of slot %d's member %d has passed its cut\n", relayer, origin);
    if (std::find(relayedCuts_.begin(), relayedCuts_.end(), cut) == relayedCuts_.end()) {
        if (relayedCuts_.size() >= kKnownPushes)
            relayedCuts_.erase(relayedCuts_.begin());
        relayedCuts_.push_back(cut);
    }
    if (cutOrigins_.size() >= kKnownPushes)
        cutOrigins_.erase(cutOrigins_.begin());
    cutOrigins_.push_back({relayer, origin, clock_.now()});
    for (int s = 0; s < 9; ++s)
        if (peers_[s].state == PeerWord::State::HeldForRelay && peers_[s].push == cut.push && peers_[s].mark == cut.mark)
            release(s);
}

void BoardMessages::relay(int to, unsigned leftOut, int origin, const uint8_t* p, std::size_t size)
{
    uint8_t next[kHeadSize + 8 + kPadding];
    uint8_t told[8];
    setU32(told, 0, uint32_t(origin));
    setU32(told, 4, uint32_t(size));
    const int nextSize = buildOperationMessage(OP_RELAYED_NEXT, told, 0, next, sizeof next);
    if (nextSize == 0)
        return;
    if (to != kEveryPeer) {
        link_.putBoardDataTo(to, next, nextSize);
        link_.putBoardDataTo(to, p, int(size));
    } else {
        link_.putBoardDataExcept(leftOut, next, nextSize);
        link_.putBoardDataExcept(leftOut, p, int(size));
    }
}

void BoardMessages::relayToNewcomers(int slot, const uint8_t* p, std::size_t size, int type)
{
    if (relays_.empty() || !(changesBoard(type) || type == OP_PUSH_HANDBACK))
        return;
    if (size >= std::size_t(kHeadSize) && type != OP_ADD_OBJECT && getI32(p, 16) == kReplacementMark)
        return;
    const uint32_t now = clock_.now();
    std::erase_if(relays_, [&](const Relay& r) { return now - r.since >= intervalMs(kNewcomerRelay); });
    unsigned newcomers = 0;
    for (const Relay& r : relays_)
        newcomers |= 1u << r.to;
    for (const Relay& r : relays_) {
        if (slot != r.to) {
            if (!(r.handedOver & (1u << slot)))
                relay(r.to, 0, slot, p, size);
        } else if (r.joined) {
            // To the members who do not have him directly yet; another newcomer has him
            // through his own push's relay.
            const unsigned leftOut = r.handedBack | newcomers | (1u << r.to);
            if (leftOut != 0x1FFu)
                relay(kEveryPeer, leftOut, slot, p, size);
        }
    }
}

void BoardMessages::pagesShaped(int slot, const uint8_t* payload)
{
    const uint32_t number = getU32(payload, 0);
    const bool toEveryPeer = getU32(payload, 4) == 1;
    const uint32_t leavesOut = getU32(payload, 8);
    if (number == 0)
        return;
    rememberPush(number);
    newestShaped_ = number;
    if (leavesOut)
        rememberPush(leavesOut);
    debugOutput("whiteboard: push %u from slot %d has shaped the pages%s\n", number, slot, toEveryPeer ? ", to every peer" : "");
    // The pusher's own drawing comes after its push in its order.
    release(slot);
    joinedPush_ = 0;
    if (!toEveryPeer) {
        // The members' drawing that the pusher had since the push began comes from him, until
        // each member, told, hands over; what they send directly meanwhile he had too.
        joinedPush_ = number;
        joinedSince_ = clock_.now();
        joinedPusher_ = slot;
        uint8_t joined[4];
        setU32(joined, 0, number);
        sendOperation(kEveryPeer, OP_PUSH_JOINED, joined, 0);
        for (int s = 0; s < 9; ++s) {
            if (s == slot)
                continue;
            heldCount_ -= peers_[s].held.size();
            peers_[s] = {PeerWord::State::AwaitingCut, number, clock_.now(), {}};
        }
        return;
    }
    // What this member draws from now on is on the pushed board everywhere.
    uint8_t word[4];
    setU32(word, 0, number);
    sendOperation(kEveryPeer, OP_PUSH_SEEN, word, 0);
    for (int s = 0; s < 9; ++s) {
        if (s == slot)
            continue;
        PeerWord& peer = peers_[s];
        if (peer.state == PeerWord::State::Held && peer.push == number) {
            // Drawn on the pushed board: it goes on the pages now shaped.
            release(s);
            continue;
        }
        // Whatever a peer sends before its word on this push was drawn on a board the push
        // replaces, on its own board too.
        heldCount_ -= peer.held.size();
        peer = {PeerWord::State::Dropped, number, clock_.now(), {}};
    }
}

void BoardMessages::wordCame(int slot, uint32_t push)
{
    PeerWord& peer = peers_[slot];
    debugOutput("whiteboard: slot %d has push %u on its board\n", slot, push);
    if (peer.state == PeerWord::State::Dropped && peer.push == push) {
        peer.state = PeerWord::State::Taken;
        return;
    }
    // A push over here, one that leaves this member out, or one older than the last that came
    // here (a push's numbers grow), which came before this member connected: what the peer
    // draws is taken.
    if (knownPush(push) || (newestShaped_ && int32_t(push - newestShaped_) <= 0))
        return;
    if (peer.state == PeerWord::State::Held) {
        if (peer.push == push)
            return;
        if (peer.push == 0) {
            // Held while this member's pages are shaped: drawn before the peer had the push.
            heldCount_ -= peer.held.size();
            peer.held.clear();
        } else {
            release(slot);
        }
    }
    // A push that has not reached this member yet: what the peer draws on it waits for it.
    peer = {PeerWord::State::Held, push, clock_.now(), {}};
}

bool BoardMessages::passes(int slot, const uint8_t* p, std::size_t size, int type)
{
    PeerWord& peer = peers_[slot];
    if (peer.state == PeerWord::State::Taken || !changesBoard(type))
        return true;
    // A push that replaces this board is taken as it comes, whoever pushes.
    if (type != OP_ADD_OBJECT && size >= std::size_t(kHeadSize) && getI32(p, 16) == kReplacementMark)
        return true;
    const bool overdue = clock_.now() - peer.since >= intervalMs(waitOf(peer));
    if (peer.state == PeerWord::State::Dropped || peer.state == PeerWord::State::AwaitingCut) {
        if (!overdue) {
            debugOutput("whiteboard: dropped, slot %d drew it before push %u reached it\n", slot, peer.push);
            return false;
        }
        debugOutput("whiteboard: no word from slot %d on push %u: its drawing is taken again\n", slot, peer.push);
        peer.state = PeerWord::State::Taken;
        return true;
    }
    if (overdue || heldCount_ >= kMostHeldMessages) {
        debugOutput("whiteboard: push %u has not reached this board: slot %d's drawing is taken\n", peer.push, slot);
        release(slot);
        return true;
    }
    peer.held.emplace_back(p, p + size);
    ++heldCount_;
    return false;
}

bool BoardMessages::holds(const PeerWord& peer)
{
    return peer.state == PeerWord::State::Held || peer.state == PeerWord::State::HeldForRelay ||
           peer.state == PeerWord::State::AwaitingJoin;
}

const Interval& BoardMessages::waitOf(const PeerWord& peer)
{
    return peer.state == PeerWord::State::AwaitingJoin ? kNewcomerWordWait : kPushWordWait;
}

bool BoardMessages::holding() const
{
    return std::any_of(std::begin(peers_), std::end(peers_), [](const PeerWord& peer) { return holds(peer); });
}

void BoardMessages::settle()
{
    const uint32_t now = clock_.now();
    for (int s = 0; s < 9; ++s)
        if (holds(peers_[s]) && now - peers_[s].since >= intervalMs(waitOf(peers_[s]))) {
            debugOutput("whiteboard: no word from slot %d: what it drew is taken\n", s);
            release(s);
        }
}

void BoardMessages::release(int slot)
{
    PeerWord& peer = peers_[slot];
    std::vector<std::vector<uint8_t>> held = std::move(peer.held);
    heldCount_ -= held.size();
    peer = {};
    for (const auto& m : held)
        take(slot, m.data(), m.size());
}

bool BoardMessages::knownPush(uint32_t push) const
{
    return std::find(knownPushes_.begin(), knownPushes_.end(), push) != knownPushes_.end();
}

void BoardMessages::rememberPush(uint32_t push)
{
    if (knownPush(push))
        return;
    if (knownPushes_.size() >= kKnownPushes)
        knownPushes_.erase(knownPushes_.begin());
    knownPushes_.push_back(push);
}

void BoardMessages::beginReplacement(int slot)
{
    // What this member holds unsaved is kept before the first page goes.
    if (view_)
        view_->boardReplacing(slot);
    // Until the push says whether it goes to every peer, what the other peers draw waits: if
    // it does, what they drew before it reached them is on no board.
    for (int s = 0; s < 9; ++s)
        if (s != slot && peers_[s].state == PeerWord::State::Taken)
            peers_[s] = {PeerWord::State::Held, 0, clock_.now(), {}};
    const auto pages = std::size_t(std::max(store_.maxPages(), 1));
    replacement_.slot = slot;
    replacement_.pageNow.resize(pages);
    for (std::size_t p = 0; p < pages; ++p)
        replacement_.pageNow[p] = int(p);
    replacement_.placed.assign(pages, {});
    replacement_.waiting.clear();
}

void BoardMessages::noteWaitingOperation(int type, int page, std::span<const uint8_t> payload)
{
    if (replacement_.slot < 0)
        return;
    const auto pushed = std::find(replacement_.pageNow.begin(), replacement_.pageNow.end(), page);
    if (pushed == replacement_.pageNow.end())
        return;
    for (auto& [id, one] : perObject(type, payload)) {
        if (store_.FindBoardObjectIndex(page, id) >= 0)
            continue;
        if (replacement_.waiting.size() >= kMostWaitingOperations)
            replacement_.waiting.erase(replacement_.waiting.begin());
        replacement_.waiting.push_back({int(pushed - replacement_.pageNow.begin()), id, type, std::move(one)});
    }
}

void BoardMessages::doWaitingOperations(int pushedPage, int page, uint32_t id)
{
    std::vector<WaitingOperation> due;
    std::erase_if(replacement_.waiting, [&](WaitingOperation& w) {
        if (w.page != pushedPage || w.id != id)
            return false;
        due.push_back(std::move(w));
        return true;
    });
    for (const WaitingOperation& w : due)
        applyDrawingOp(store_, w.type, page, w.payload);
}

void BoardMessages::notePageOperation(int type, int page)
{
    if (replacement_.slot < 0)
        return;
    for (int& now : replacement_.pageNow) {
        if (now < 0)
            continue;
        switch (type) {
        case OP_CLEAR_PAGE:
            // Emptied on the owner's board too, which its later bundles no longer show.
            if (now == page)
                now = -1;
            break;
        case OP_DELETE_PAGE:
            if (now == page)
                now = -1;
            else if (now > page)
                --now;
            break;
        case OP_INSERT_PAGE:
            if (now >= page)
                ++now;
            break;
        default:
            break;
        }
    }
}

void BoardMessages::repaint(int page)
{
    if (view_ && page == store_.currentPage())
        view_->repaint(page);
}

void BoardMessages::DispatchBoardMessage(int slot, const void* data, std::size_t size, bool inBundle)
{
    if (slot < 0 || slot > 8 || !data)
        return;
    dispatch(static_cast<const uint8_t*>(data), size, inBundle ? Arrival::Added : Arrival::Live);
}

void BoardMessages::dispatch(const uint8_t* p, std::size_t size, Arrival arrival)
{
    if (history_) {
        history_->ClearUndo();
        history_->ClearRedo();
    }
    // The room's board as its owner sends it is nothing this member has to save.
    if (arrival != Arrival::Replacing)
        setBoardModified(true);
    // A message shorter than its head, or whose length passes the bytes that came, is dropped.
    if (size < std::size_t(kHeadSize))
        return;
    const WbrdMsgHead head = readHead(p);
    if (head.length < 0 || std::size_t(head.length) > size - kHeadSize || head.length > kKernelMessageLimit)
        return;
    const int length = head.length;
    const int page = head.page;
    if (isDrawingOp(head.type)) {
        const DrawingOpResult result = applyDrawingOp(store_, head.type, page, std::span(p + kHeadSize, std::size_t(length)));
        if (result.applied && arrival == Arrival::Live) {
            notePageOperation(head.type, page);
            noteWaitingOperation(head.type, page, std::span(p + kHeadSize, std::size_t(length)));
        }
        showOperation(result, page);
        return;
    }
    // Fields past the payload read as zeros.
    uint8_t body[kKernelMessageLimit + 32] = {};
    std::memcpy(body, p + kHeadSize, std::size_t(length));
    switch (head.type) {
    case OP_ADD_OBJECT:
        applyObject(head, body, arrival);
        break;
    case OP_PAGE_TITLE:
        if (page >= 0 && page < store_.GetPageCount())
            store_.SetPageTitle(page, reinterpret_cast<const char*>(body), std::size_t(length));
        break;
    case OP_ZOOM:
        if (view_)
            view_->setZoom(getI16(body, 0));
        break;
    case OP_GRID_LINES:
        if (view_) {
            view_->setGridLines(getI16(body, 0));
            view_->repaint(store_.currentPage());
        }
        break;
    case OP_PAGE_INFO_REQUEST:
        SendBoardOp(OP_SELECT_PAGE, nullptr, store_.currentPage());
        break;
    default:
        break;
    }
}

void BoardMessages::showOperation(const DrawingOpResult& result, int page)
{
    if (!view_ || !result.applied)
        return;
    if (result.pageChanged)
        view_->pageChanged();
    if (result.redraw == DrawingOpResult::Redraw::OperationPage)
        repaint(page);
    else if (result.redraw == DrawingOpResult::Redraw::CurrentPage)
        view_->repaint(store_.currentPage());
}

void BoardMessages::applyObject(const WbrdMsgHead& head, const uint8_t* body, Arrival arrival)
{
    int page = head.page;
    int position = arrival == Arrival::Live ? head.extra : -1;
    std::vector<uint32_t>* placed = nullptr;
    if (arrival == Arrival::Replacing) {
        // The pushed page's objects go where that page is now, before whatever the members drew
        // on it while it came: right after the last of them the page still holds.
        if (page < 0 || std::size_t(page) >= replacement_.pageNow.size() || replacement_.pageNow[std::size_t(page)] < 0)
            return;
        placed = &replacement_.placed[std::size_t(page)];
        page = replacement_.pageNow[std::size_t(page)];
        position = 0;
        for (auto id = placed->rbegin(); id != placed->rend(); ++id)
            if (const int index = store_.FindBoardObjectIndex(page, *id); index >= 0) {
                position = index + 1;
                break;
            }
        if (position >= store_.GetBoardObjectCount(page))
            position = -1;
    }
    if (store_.GetBoardObjectCount(page) < 0 || store_.GetBoardObjectCount(page) > store_.maxObjects() - 1)
        return;
    ObjectRecordRules rules;
    rules.recordSize = store_.recordSize();
    rules.mostLength = store_.recordSize() - 1;
    const ObjectRecord read = readObjectRecord(std::span(body, std::size_t(std::max(head.length, 0))), rules);
    if (!read.object)
        return;
    const BoardObject& record = *read.object;
    const int here = record.kind() == KIND_TEXT ? store_.FindBoardObjectIndex(page, record.id()) : -1;
    if (placed && here >= 0 && std::find(placed->begin(), placed->end(), record.id()) == placed->end()) {
        // A member edited this text while the board came: his later version, which came first,
        // takes the place of the pushed one, as on the owner's board it took its place.
        if (auto later = store_.takeBoardObject(page, record.id())) {
            if (position > here)
                --position;
            if (store_.adoptBoardObject(page, std::move(later), position)) {
                placed->push_back(record.id());
                doWaitingOperations(head.page, page, record.id());
            }
        }
    } else if (here >= 0) {
        store_.ReplaceTextObject(page, &record);
    } else if (store_.AddBoardObject(page, &record, position) && placed) {
        // Bounded by what a page holds: ids the page no longer shows go first.
        if (placed->size() >= std::size_t(store_.maxObjects()))
            std::erase_if(*placed, [&](uint32_t id) { return store_.FindBoardObjectIndex(page, id) < 0; });
        placed->push_back(record.id());
        doWaitingOperations(head.page, page, record.id());
    }
    if (view_) {
        if (page == store_.currentPage())
            view_->objectArrived(page, record);
        view_->repaint(page);
    }
}

void BoardPush::begin()
{
    begun_ = true;
    if (replaces_)
        shapePeersPages();
    // The page messages go as one, which a peer takes at once: nothing he draws falls between
    // his first page emptied and the push's number, which his answer names.
    std::size_t total = 0;
    for (const auto& m : shape_)
        total += m.size();
    if (shape_.size() > 1 && kHeadSize + total <= std::size_t(kKernelMessageLimit)) {
        std::vector<uint8_t> one(std::size_t(kHeadSize), 0);
        putHead(one.data(), int32_t(total), OP_BUNDLE, 0, 0, kReplacementMark);
        for (const auto& m : shape_)
            one.insert(one.end(), m.begin(), m.end());
        shape_ = {std::move(one)};
    }
    bundleBoard();
}

void BoardPush::bundleBoard()
{
    const int32_t mark = replaces_ ? kReplacementMark : 0;
    for (int page = 0; page < store_.GetPageCount(); ++page) {
        const int count = store_.GetBoardObjectCount(page);
        int index = 0;
        while (index < count) {
            int total = 0;
            int end = index;
            std::vector<uint8_t> bundle(kKernelMessageLimit, 0);
            while (end < count && total <= kBundleTarget) {
                const BoardObject& o = *store_.objectAt(page, end);
                // The bundle never grows past what the kernel takes in one message.
                const int written = buildObjectMessage(o, OP_ADD_OBJECT, page, 0, true, bundle.data() + kHeadSize + total,
                                                       std::size_t(kKernelMessageLimit - kHeadSize - total));
                if (written == 0 && BoardMessages::ObjectMessageLength(o, true) >= 0 && total > 0)
                    break; // does not fit: it starts the next bundle
                total += written;
                ++end;
            }
            index = end;
            if (total > 0) {
                putHead(bundle.data(), total, OP_BUNDLE, 0, 0, mark);
                bundle.resize(std::size_t(kHeadSize + total));
                bundles_.push_back(std::move(bundle));
            }
        }
    }
}

std::vector<uint8_t> BoardPush::nextBundle()
{
    if (!begun_)
        begin();
    return next_ < bundles_.size() ? bundles_[next_++] : std::vector<uint8_t>();
}

void BoardPush::shapePeersPages()
{
    // The peers' boards become this one's empty pages before any object arrives: every page
    // both hold is emptied in place; then pages are added until each peer holds at least as
    // many (a peer holds one page at least, and additions stop at the page limit by
    // themselves), and those past this board's count are deleted from the last down. Sent to
    // all at once, this fits every peer whatever number of pages it held.
    const int pages = store_.GetPageCount();
    const int current = std::max(store_.currentPage(), 0);
    uint8_t m[kHeadSize + kTitleField + kPadding];
    auto add = [&](int type, int page, const void* payload = nullptr) {
        if (const int size = buildOperationMessage(type, payload, page, m, sizeof m)) {
            setU32(m, 16, uint32_t(kReplacementMark));
            shape_.emplace_back(m, m + size);
        }
    };
    for (int p = 0; p < pages; ++p)
        add(OP_CLEAR_PAGE, p);
    for (int i = 1; i < pages; ++i)
        add(OP_APPEND_PAGE, current);
    for (int p = store_.maxPages() - 1; p >= std::max(pages, 1); --p)
        add(OP_DELETE_PAGE, p);
    // Emptying keeps a page's title: each page is given this board's, an empty one included.
    for (int p = 0; p < pages; ++p) {
        const char* title = store_.GetPageTitle(p);
        add(OP_PAGE_TITLE, p, title ? title : "");
    }
    if (number_) {
        uint8_t shaped[12];
        setU32(shaped, 0, number_);
        setU32(shaped, 4, slot_ == kEveryPeer ? 1 : 0);
        setU32(shaped, 8, leavesOut_);
        add(OP_PUSH_PAGES_SHAPED, 0, shaped);
    }
}

void BoardPush::leaveOut(int slot)
{
    if (slot_ == kEveryPeer && slot >= 0 && slot <= 8)
        leftOut_ |= 1u << slot;
}

void BoardPush::put(const std::vector<uint8_t>& message)
{
    const auto* data = message.data();
    const int length = int(message.size());
    if (slot_ != kEveryPeer)
        link_.putBoardDataTo(slot_, data, length);
    else if (leftOut_)
        link_.putBoardDataExcept(leftOut_, data, length);
    else
        link_.putBoardData(data, length);
}

bool BoardPush::sendNextBundle()
{
    if (!shapeSent_) {
        shapeSent_ = true;
        if (!begun_)
            begin();
        for (const auto& m : shape_)
            put(m);
    }
    const std::vector<uint8_t> bundle = nextBundle();
    if (bundle.empty())
        return false;
    put(bundle);
    return next_ < bundles_.size();
}

} // namespace kvo::wboard
