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
#include <string>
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
    OP_BUNDLE = 44,
};

// Bundles of a whole-board push leave this far apart.
inline constexpr Interval kBoardPushSpacing{"wboard.push_spacing", 500};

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
    // A peer's message is about to empty a page of this board that holds what this member
    // drew and has not saved: that is kept first (BoardMessages::takeOwnWork).
    virtual void boardEmptying() {}
};

// What takeOwnWork hands over of one page.
struct OwnWorkPage {
    int page = 0;
    std::string title;
    std::vector<BoardObject> objects;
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


class BoardPush;

class BoardMessages {
public:
    BoardMessages(DrawingStore& store, BoardLink& link);
    ~BoardMessages();
    BoardMessages(const BoardMessages&) = delete;
    BoardMessages& operator=(const BoardMessages&) = delete;

    void setView(BoardView* view) { view_ = view; }
    void setHistory(UndoHistory* history) { history_ = history; }
    void setSendEnabled(int on) { sendEnabled_ = on; }
    void setAdministratorMode(int on) { administratorMode_ = on; }
    int administratorMode() const { return administratorMode_; }
    bool boardModified() const { return boardModified_; }
    // A modified board is what the program's end must keep (in a recovery file) until it is
    // saved, kept or given up. Marking it saved also marks this member's own drawing kept.
    void setBoardModified(bool modified);
    // Places an object this member drew, pasted or brought back on page (as the store's
    // AddBoardObject does), marked as his; the store's copy, or null when the page took none.
    // One brought back keeps its mark, unless an object on the board carries it already.
    const BoardObject* addOwnObject(int page, const BoardObject& object, int position);
    // Whether the board holds objects this member drew or changed (sent objects and
    // operations) since it was last saved or kept: on page, or on any page when page < 0.
    bool ownWorkUnsaved(int page = -1) const;
    // This member's unsaved objects of every page, each once, in drawing order, as they now
    // stand, each with its mark; from then on they count as kept. Pages without any are left
    // out.
    std::vector<OwnWorkPage> takeOwnWork();

    // N of an object message, by kind; -1 for a record that cannot be sent.
    static int ObjectMessageLength(const BoardObject& object, bool inBundle);
    // N of a typed operation's payload; -1 when the payload is not well formed.
    static int OperationLength(int type, const void* payload);

    int SendObjectMsg(int type, const BoardObject* record, int page, int position);
    int SendBoardOp(int type, const void* payload, int page);
    // Gives the current page's first shape with the id a new box; sends it when asked.
    void ResizeShapeObject(uint32_t id, int left, int top, int right, int bottom, int send);

    // One message as the kernel handed it over from the member in slot.
    void OnWbrdDataReceived(int slot, const void* data, std::size_t size);
    // inBundle: an object of a whole-board push, placed as the objects of a bundle are.
    void DispatchBoardMessage(int slot, const void* data, std::size_t size, bool inBundle = false);

    // A push of this board under way hears of every change made to the board from here on
    // (board_push.h); it stops when the push goes.
    void follow(BoardPush* push);
    void unfollow(BoardPush* push);

private:
    // What the board knows of a page's objects beyond the store, following the page as pages
    // are inserted and deleted:
    // - the objects that came in bundles since it was last emptied (by a page message: a
    //   whole-board push empties the pages it fills), which stand before what was drawn on it
    //   meanwhile. Pages not emptied since this member's board was laid out take pushed
    //   objects at their end.
    // The list holds at most a page's worth of ids: ids the page no longer shows go first.
    struct PageRecord {
        bool emptied = false;
        std::vector<uint32_t> pushed;
    };

    // Marks object (the store's own copy) as this member's unsaved work.
    void noteOwn(BoardObject& object);
    // This member changed the objects with id on page: those that are his stay unsaved work;
    // one that is nobody's here becomes his, unless it merely carries the id of one of his.
    void noteOwnChange(int page, uint32_t id, int position = -1);
    void noteOwnOperation(int type, int page, std::span<const uint8_t> payload);
    void dispatch(const uint8_t* data, std::size_t size, bool inBundle);
    // A page operation done on this board (received, or this member's own): the pages'
    // records move with them.
    void notePageOperation(int type, int page);
    // Where a pushed object of page goes: after the page's last pushed object still there,
    // before what was drawn since it was emptied.
    int pushedPosition(int page);
    void notePushed(int page, uint32_t id);
    // Index of the page's first text with the id, or -1.
    int firstTextIndex(int page, uint32_t id) const;
    void applyObject(const WbrdMsgHead& head, const uint8_t* body, bool inBundle);
    // What was done to this board as it happened, for the pushes under way.
    void tellPushes(int type, int page, std::span<const uint8_t> payload);
    void tellPushesOfText(int page, const BoardObject& text);
    void showOperation(const kvo::drawing::DrawingOpResult& result, int page);
    void repaint(int page);

    DrawingStore& store_;
    BoardLink& link_;
    BoardView* view_ = nullptr;
    UndoHistory* history_ = nullptr;
    int sendEnabled_ = 1;
    int administratorMode_ = 0;
    bool boardModified_ = false;
    std::vector<PageRecord> pages_;
    // The marks of this member's objects changed since the board was last saved or kept,
    // sorted; at most what the board holds, marks of objects gone leaving first.
    std::vector<uint64_t> unsaved_;
    uint64_t lastOwnKey_ = 0;
    std::vector<BoardPush*> pushes_;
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

} // namespace kvo::wboard
