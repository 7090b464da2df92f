#pragma once
// Board messages: the operations members exchange to keep one board, the bundles that carry a
// whole board, and their application to the drawing store. Owner: the user-interface thread.
#include "kvo/drawing/board_object.h"
#include "kvo/drawing/drawing_ops.h"
#include "drawing_kit.h"
#include "kvo/clock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvo::wboard {

class UndoHistory;

inline constexpr int32_t WBRD_MAGIC = 99;
inline constexpr int kHeadSize = 20;
// The peer kernel takes at most this many bytes a message.
inline constexpr int kKernelMessageLimit = 4096;
inline constexpr int kMaxSingleMessage = 4095;
// A bundle stops growing once it passes this many bytes.
inline constexpr int kBundleTarget = 3071;
inline constexpr int kMaxOpCount = kvo::drawing::kMaxListedObjects;
inline constexpr int kPadding = 18;

enum BoardOp : int32_t {
    OP_ADD_OBJECT = 0,
    OP_MOVE = kvo::drawing::DRAWING_OP_MOVE,
    OP_DELETE = kvo::drawing::DRAWING_OP_DELETE,
    OP_ROTATE = kvo::drawing::DRAWING_OP_ROTATE,
    OP_RECOLOUR = kvo::drawing::DRAWING_OP_RECOLOUR,
    OP_REORDER = kvo::drawing::DRAWING_OP_REORDER,
    OP_CLEAR_PAGE = kvo::drawing::DRAWING_OP_CLEAR_PAGE,
    OP_DELETE_PAGE = kvo::drawing::DRAWING_OP_DELETE_PAGE,
    OP_APPEND_PAGE = kvo::drawing::DRAWING_OP_APPEND_PAGE,
    OP_INSERT_PAGE = kvo::drawing::DRAWING_OP_INSERT_PAGE,
    OP_SELECT_PAGE = kvo::drawing::DRAWING_OP_SELECT_PAGE,
    OP_PAGE_TITLE = 13,
    OP_ZOOM = 14,
    OP_GRID_LINES = 15,
    OP_RESIZE_SHAPE = kvo::drawing::DRAWING_OP_RESIZE_SHAPE,
    OP_PAGE_INFO_REQUEST = 17,
    // A replacing push's message after its page messages, before its objects: u32 its number,
    // u32 1 when it goes to every peer, u32 the number of the push to every peer that leaves
    // this member out (0: none).
    OP_PUSH_PAGES_SHAPED = 18,
    // A member's word, to every peer, that a push to every peer has begun on its board: u32
    // the push's number. What it sends after this was drawn on the pushed board.
    OP_PUSH_SEEN = 19,
    // A newcomer's word, to every peer (and to each who connects later), that a push to him
    // alone has shaped his pages: u32 the push's number. The owner, until each member and the
    // newcomer have each other directly, sends each what the other draws.
    OP_PUSH_JOINED = 20,
    // A member's answer, to every peer, to a newcomer's word: u32 the push's number, u32 the
    // member's own mark. From here on the newcomer has the member's drawing from him.
    OP_PUSH_HANDOVER = 21,
    // From the board's owner: the next message is one the member in the owner's slot (u32)
    // sent, of u32 bytes.
    OP_RELAYED_NEXT = 22,
    // A newcomer's answer, to every peer, to a member's handover: u32 the push's number, u32
    // the member's mark. From here on that member has the newcomer's drawing from him.
    OP_PUSH_HANDBACK = 23,
    OP_BUNDLE = 44,
};

// Every message of a push that replaces the peers' boards carries this in its head's extra
// field, which those messages otherwise leave 0 and receivers that do not know it ignore: a
// receiver tells the room's board coming in from a member's own page commands by it.
inline constexpr int32_t kReplacementMark = 0x57425250;

// Bundles of a whole-board push leave this far apart.
inline constexpr Interval kBoardPushSpacing{"wboard.push_spacing", 500};
// How long a member's drawing is dropped, or held, while its word on a push to every peer is
// awaited: the word follows the push by one network hop, so this only ends a wait for a member
// who never answers.
inline constexpr Interval kPushWordWait{"wboard.push_word_wait", 10000};
// How long the owner sends a newcomer what the other members draw, until each of them has
// connected to him and answered: the newcomer's connections are made within it.
inline constexpr Interval kNewcomerRelay{"wboard.newcomer_relay", 60000};
// How long what a member who has just connected draws waits for his word that he is a
// newcomer, whose board a push replaces: the owner connects to him first, or soon after.
inline constexpr Interval kNewcomerWordWait{"wboard.newcomer_word_wait", 3000};

struct WbrdMsgHead {
    int32_t magic, type, page, length, extra;
};

// Where messages leave for the peers (the peer kernel's board queue with the board's
// selection). Returns non-zero when the message was taken.
class BoardLink {
public:
    virtual ~BoardLink() = default;
    virtual int putBoardData(const void* data, int length) = 0;
    // To the member in slot (0..8) alone, whatever the board's selection holds. A link that
    // cannot address one member takes nothing.
    virtual int putBoardDataTo(int /*slot*/, const void* /*data*/, int /*length*/) { return 0; }
    // To the board's selection but the slots whose bits leftOut sets. A link that cannot leave
    // a member out takes nothing.
    virtual int putBoardDataExcept(unsigned /*leftOut*/, const void* /*data*/, int /*length*/) { return 0; }
};

// The addressee of a whole-board push that goes to every peer of the board's selection.
inline constexpr int kEveryPeer = -1;

// What the board window does when a received message changes the board. Every call comes on
// the user-interface thread.
class BoardView {
public:
    virtual ~BoardView() = default;
    // False when the window is missing or hidden (after Auto Run had its chance to show it):
    // the message is then dropped.
    virtual bool readyForMessage() { return true; }
    virtual void objectArrived(int /*page*/, const BoardObject& /*object*/) {}
    virtual void repaint(int /*page*/) {}
    virtual void pageChanged() {}
    virtual void setZoom(int /*step*/) {}
    virtual void setGridLines(int /*on*/) {}
    // Whether a board pushed by the member in slot may replace this one: the room's board is
    // its owner's, so the owner takes no other member's.
    virtual bool acceptsReplacement(int /*slot*/) { return true; }
    // The member in slot begins to replace this board: what is unsaved of it is kept first.
    virtual void boardReplacing(int /*slot*/) {}
};

// Payload of a typed operation that names objects by id.
class IdOperation {
public:
    IdOperation(int fixed, int entry) : fixed_(fixed), entry_(entry), bytes_(std::size_t(fixed), 0) {}
    bool add(uint32_t id, uint32_t second = 0)
    {
        if (count_ >= kMaxOpCount - 1)
            return false;
        bytes_.resize(bytes_.size() + std::size_t(entry_));
        uint8_t* at = bytes_.data() + fixed_ + entry_ * count_;
        setU32(at, 0, id);
        if (entry_ == 8)
            setU32(at, 4, second);
        ++count_;
        return true;
    }
    int count() const { return count_; }
    uint8_t* data() { return bytes_.data(); }

private:
    int fixed_, entry_;
    int count_ = 0;
    std::vector<uint8_t> bytes_;
};


class BoardMessages {
public:
    BoardMessages(DrawingStore& store, BoardLink& link, const Clock& clock = systemClock());

    void setView(BoardView* view) { view_ = view; }
    void setHistory(UndoHistory* history) { history_ = history; }
    void setSendEnabled(int on) { sendEnabled_ = on; }
    void setAdministratorMode(int on) { administratorMode_ = on; }
    int administratorMode() const { return administratorMode_; }
    bool boardModified() const { return boardModified_; }
    // A modified board is what the program's end must keep (in a recovery file) until it is
    // saved, kept or given up.
    void setBoardModified(bool modified);

    // N of an object message, by kind; -1 for a record that cannot be sent.
    static int ObjectMessageLength(const BoardObject& object, bool inBundle);
    // N of a typed operation's payload; -1 when the payload is not well formed.
    static int OperationLength(int type, const void* payload);

    int SendObjectMsg(int type, const BoardObject* record, int page, int position);
    int SendBoardOp(int type, const void* payload, int page);
    // SendBoardOp to the member in slot alone; refused as SendBoardOp is.
    int SendBoardOpTo(int slot, int type, const void* payload, int page);
    // Gives the current page's first shape with the id a new box; sends it when asked.
    void ResizeShapeObject(uint32_t id, int left, int top, int right, int bottom, int send);

    // One message as the kernel handed it over from the member in slot.
    void OnWbrdDataReceived(int slot, const void* data, std::size_t size);
    // This member begins a replacing push (to every peer, kEveryPeer, or to the newcomer in a
    // slot): its number for the push's announcement. A push to every peer drops what each
    // peer drew before its word that the push reached it, as each peer's own board loses it to
    // the push. A push to a newcomer sends him what the members draw after it began, until
    // each answers that he has the newcomer on his own.
    uint32_t pushBegins(int toSlot);
    // A member connected in slot: whatever was awaited from its slot's earlier member is over,
    // unless messages of the connection came before this.
    void peerConnected(int slot);
    // The member in slot left: nothing is awaited of him, nor relayed to or from him.
    void peerLeft(int slot);
    // Whether a peer's drawing waits here for a word: settle(), called while it does, takes
    // what has waited its time though nothing else comes.
    bool holding() const;
    void settle();
    // inBundle: a whole-board push, whose objects come in drawing order and are appended.
    void DispatchBoardMessage(int slot, const void* data, std::size_t size, bool inBundle = false);

private:
    // How a message came: drawn by a member as it happened, in a push that adds a board to this
    // one, or in a push that replaces this board.
    enum class Arrival { Live, Added, Replacing };
    // An operation a member made on an object of the pushed board that has not come yet: it
    // is done once the object comes, as on the owner's board it was done to it.
    struct WaitingOperation {
        int page; // of the pushed board
        uint32_t id;
        int type;
        std::vector<uint8_t> payload; // naming this object alone
    };
    // The replacement under way: who sends it, where each of its pages is now (-1: gone, or
    // emptied by a member since), which of its objects each page holds already, and what waits
    // for objects still to come. What the members draw while it comes is drawn on the board it
    // replaces this one with, so it stays after the pushed objects of its page on every member
    // alike.
    struct Replacement {
        int slot = -1;
        std::vector<int> pageNow;
        std::vector<std::vector<uint32_t>> placed;
        std::vector<WaitingOperation> waiting;
    };

    // How a peer's drawing is taken while a push to every peer goes round. A peer's drawing
    // that it made before the push reached it is on no board the push gives, so it is dropped
    // by every member (Dropped, until its word comes). A peer whose word comes before the push
    // has reached this member drew on the pushed board: that is held until the push has begun
    // here (Held), so that the push's emptying of pages does not take it.
    // Between a newcomer, whose board a push to him alone gave, and each member, what one
    // draws reaches the other through the owner until a cut in the drawer's order: the
    // member's handover, the newcomer's handback. What comes directly before the cut is
    // dropped (AwaitingCut); what comes directly after it waits until the owner's relay has
    // passed the cut too (HeldForRelay). A peer who has just connected may be a newcomer: what
    // he draws waits for his word (AwaitingJoin), and goes if it comes.
    struct PeerWord {
        enum class State { Taken, Dropped, Held, AwaitingCut, HeldForRelay, AwaitingJoin } state = State::Taken;
        uint32_t push = 0; // awaited (Dropped, AwaitingCut) or named by the word (Held, HeldForRelay)
        uint32_t since = 0;
        std::vector<std::vector<uint8_t>> held;
        uint32_t mark = 0; // the cut's member mark (HeldForRelay)
    };
    // The owner's side of a push to a newcomer.
    struct Relay {
        int to = -1;
        uint32_t push = 0;
        uint32_t since = 0;
        unsigned handedOver = 0; // members whose drawing the newcomer has directly (his own: after his word)
        bool joined = false;     // the newcomer's word came: what he draws is relayed to the members
        unsigned handedBack = 0; // members who have the newcomer's drawing directly
        uint32_t marks[9] = {};  // each member's mark, from his handover
        std::vector<uint32_t> handbacks; // marks of handbacks before their member's handover
    };
    struct Cut {
        uint32_t push, mark;
        bool operator==(const Cut&) const = default;
    };
    struct CutOrigin {
        int relayer, origin;
        uint32_t since;
    };

    int sendOperation(int slot, int type, const void* payload, int page);
    void take(int slot, const uint8_t* p, std::size_t size);
    void pagesShaped(int slot, const uint8_t* payload);
    void wordCame(int slot, uint32_t push);
    void joinedCame(int slot, uint32_t push);
    void handoverCame(int slot, uint32_t push, uint32_t mark, int origin);
    void handbackCame(int slot, uint32_t push, uint32_t mark, int origin);
    void directCut(int slot, Cut cut);
    void relayedCut(int relayer, int origin, Cut cut);
    void relayToNewcomers(int slot, const uint8_t* p, std::size_t size, int type);
    void relay(int to, unsigned leftOut, int origin, const uint8_t* p, std::size_t size);
    bool joinedNow() const;
    // False when the peer's message is dropped or held instead of taken now.
    bool passes(int slot, const uint8_t* p, std::size_t size, int type);
    void release(int slot);
    static bool holds(const PeerWord& peer);
    static const Interval& waitOf(const PeerWord& peer);
    bool knownPush(uint32_t push) const;
    void rememberPush(uint32_t push);
    void dispatch(const uint8_t* data, std::size_t size, Arrival arrival);
    void beginReplacement(int slot);
    // A page command drawn by a member (received or this member's own) while a board comes.
    void notePageOperation(int type, int page);
    // A received operation that names objects the page does not hold while a board comes.
    void noteWaitingOperation(int type, int page, std::span<const uint8_t> payload);
    void doWaitingOperations(int pushedPage, int page, uint32_t id);
    void applyObject(const WbrdMsgHead& head, const uint8_t* body, Arrival arrival);
    void showOperation(const kvo::drawing::DrawingOpResult& result, int page);
    void repaint(int page);

    DrawingStore& store_;
    BoardLink& link_;
    const Clock& clock_;
    BoardView* view_ = nullptr;
    UndoHistory* history_ = nullptr;
    int sendEnabled_ = 1;
    int administratorMode_ = 0;
    bool boardModified_ = false;
    Replacement replacement_;
    PeerWord peers_[9];
    // Slots a message came from since this member's board was last told they connected.
    unsigned heardSinceConnected_ = 0;
    std::size_t heldCount_ = 0;
    // The pushes this member knows of (begun here or from here, or left out of), newest last.
    std::vector<uint32_t> knownPushes_;
    uint32_t newestShaped_ = 0;
    uint32_t nextPush_;
    uint32_t ownMark_;
    std::vector<Relay> relays_;
    // The push to this member alone, while members' drawing comes from its pusher.
    uint32_t joinedPush_ = 0, joinedSince_ = 0;
    int joinedPusher_ = -1;
    // Cuts passed in the owner's relay, and the relayed members whose cut has passed.
    std::vector<Cut> relayedCuts_;
    std::vector<CutOrigin> cutOrigins_;
    // From each slot, the origin of the next message when it is relayed (-1: none) and its size.
    int relayedOrigin_[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::size_t relayedSize_[9] = {};
    // Single messages are built here without allocating.
    uint8_t buffer_[kKernelMessageLimit + kHeadSize] = {};
};

// Writes one object message (head and leading record bytes) to out; its size, or 0 when the
// record cannot be sent or out is too small.
int buildObjectMessage(const BoardObject& object, int type, int page, int position, bool inBundle, uint8_t* out,
                       std::size_t room);

// Writes one typed operation (head, payload, zeros up to its padded length) to out; its size, or
// 0 when the payload is not well formed or out is too small.
int buildOperationMessage(int type, const void* payload, int page, uint8_t* out, std::size_t room);

// A whole-board push: every object of every page in bundles of about three kilobytes, each one
// handed over by sendNextBundle(); the board window's timer calls it every kBoardPushSpacing
// until it returns false. It sends the board as it stood when the push began (the first call):
// what anyone draws meanwhile reaches the peers as it is drawn, never a second time in a bundle.
// A push that replaces (the room's board owner's) first gives the peers' boards this board's
// number of pages, each emptied, and marks every message with kReplacementMark: the peers end
// with this board, not their own drawing with this one's added to it. Otherwise the objects are
// added to what the peers hold. It goes to every peer of the board's selection (kEveryPeer), or
// to the member in one slot alone (one who has just connected).
class BoardPush {
public:
    BoardPush(const DrawingStore& store, BoardLink& link, int slot = kEveryPeer, bool replaces = true)
        : store_(store), link_(link), slot_(slot), replaces_(replaces)
    {
    }
    int slot() const { return slot_; }
    // Sends the next bundle (the first call the page messages before it); false once the
    // board has been sent whole.
    bool sendNextBundle();
    // The next bundle's bytes without sending it; empty once the board has been sent whole.
    std::vector<uint8_t> nextBundle();
    // A push to every peer sends nothing more to the member in slot (who is sent a board of
    // his own).
    void leaveOut(int slot);
    // A replacing push tells its number (BoardMessages::pushBegins) once the peers' pages are
    // shaped and, to a newcomer, that of the push to every peer that leaves him out.
    void announce(uint32_t number, uint32_t leavesOut = 0)
    {
        number_ = number;
        leavesOut_ = leavesOut;
    }
    uint32_t number() const { return number_; }

private:
    void begin();
    void shapePeersPages();
    void bundleBoard();
    void put(const std::vector<uint8_t>& message);

    const DrawingStore& store_;
    BoardLink& link_;
    int slot_;
    bool replaces_;
    bool begun_ = false, shapeSent_ = false;
    unsigned leftOut_ = 0;
    uint32_t number_ = 0, leavesOut_ = 0;
    // The board as it stood when the push began: the page messages, then the bundles.
    std::vector<std::vector<uint8_t>> shape_, bundles_;
    std::size_t next_ = 0;
};

} // namespace kvo::wboard
