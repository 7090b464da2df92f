#include "board_messages.h"
#include "board_push.h"

#include "kvo/drawing/drawing_ops.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/object_record.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include "kvo/program_end.h"
#include "kvo/debug.h"

#include <algorithm>
#include <cstring>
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

} // namespace

BoardMessages::BoardMessages(DrawingStore& store, BoardLink& link) : store_(store), link_(link) {}

BoardMessages::~BoardMessages()
{
    for (BoardPush* push : pushes_)
        push->boardGone();
}

void BoardMessages::follow(BoardPush* push)
{
    if (push && std::find(pushes_.begin(), pushes_.end(), push) == pushes_.end())
        pushes_.push_back(push);
}

void BoardMessages::unfollow(BoardPush* push) { std::erase(pushes_, push); }

void BoardMessages::tellPushes(int type, int page, std::span<const uint8_t> payload)
{
    for (BoardPush* push : pushes_)
        push->boardChanged(type, page, payload, store_.currentPage());
}

void BoardMessages::tellPushesOfText(int page, const BoardObject& text)
{
    for (BoardPush* push : pushes_)
        push->textChanged(page, text);
}

void BoardMessages::setBoardModified(bool modified)
{
    if (!modified)
        unsaved_.clear();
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
    if (record) {
        // Drawn or edited on this member's board before it is sent, whether or not it leaves:
        // the store's object itself is his. A copy marks nothing, since which of the page's
        // objects with its id is meant cannot be told.
        for (int i = 0; i < store_.GetBoardObjectCount(page); ++i)
            if (BoardObject* placed = store_.objectAt(page, i); placed == record) {
                noteOwn(*placed);
                break;
            }
        if (record->kind() == KIND_TEXT)
            tellPushesOfText(page, *record);
    }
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
        return 12;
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
    const int size = buildOperationMessage(type, payload, page, buffer_, sizeof buffer_);
    // This member's own operations, done on its board before they are sent (or refused).
    if (size > 0 && ((isDrawingOp(type) && type != OP_SELECT_PAGE) || type == OP_PAGE_TITLE)) {
        const std::span<const uint8_t> body(buffer_ + kHeadSize, std::size_t(size - kHeadSize));
        notePageOperation(type, page);
        noteOwnOperation(type, page, body);
        tellPushes(type, page, body);
    }
    if (administratorMode_ || !sendEnabled_ || size == 0)
        return 0;
    link_.putBoardData(buffer_, size);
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
    const WbrdMsgHead outer = size >= std::size_t(kHeadSize) ? readHead(p) : WbrdMsgHead{};
    debugOutput("whiteboard: from slot %d: type %d page %d, %zu bytes\n", slot, outer.type, outer.page, size);
    if (view_ && !view_->readyForMessage()) {
        debugOutput("whiteboard: dropped, the board is not shown\n");
        return;
    }
    if (size < std::size_t(kHeadSize) || outer.type != OP_BUNDLE) {
        dispatch(p, size, false);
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
        dispatch(p + at, std::size_t(kHeadSize + head.length), true);
        at += std::size_t(kHeadSize + head.length);
    }
}

void BoardMessages::notePageOperation(int type, int page)
{
    // The store has done the operation already; the records follow its pages. Pages the store
    // gained otherwise (a file opened, the window's first pages) were not emptied by a message.
    const auto pages = std::size_t(std::max(store_.GetPageCount(), 0));
    const auto at = std::size_t(std::max(page, 0));
    if (type == OP_INSERT_PAGE && pages_.size() < pages && at <= pages_.size())
        pages_.insert(pages_.begin() + std::ptrdiff_t(at), PageRecord{true, {}});
    else if (type == OP_APPEND_PAGE && pages_.size() < pages)
        pages_.push_back({true, {}});
    else if (type == OP_DELETE_PAGE && pages_.size() > pages && at < pages_.size())
        pages_.erase(pages_.begin() + std::ptrdiff_t(at));
    pages_.resize(pages);
    if (type == OP_CLEAR_PAGE && page >= 0 && at < pages)
        pages_[at] = {true, {}};
}

namespace {

// Adds id to a page's list of ids, which holds at most a page's worth: when full, the ids the
// page no longer shows go first.
void addBounded(std::vector<uint32_t>& ids, uint32_t id, const DrawingStore& store, int page)
{
    if (ids.size() >= std::size_t(store.maxObjects()))
        std::erase_if(ids, [&](uint32_t one) { return store.FindBoardObjectIndex(page, one) < 0; });
    if (ids.size() < std::size_t(store.maxObjects()))
        ids.push_back(id);
}

} // namespace

void BoardMessages::noteOwn(BoardObject& object)
{
    if (object.ownKey() == 0)
        object.setOwnKey(++lastOwnKey_);
    const auto at = std::lower_bound(unsaved_.begin(), unsaved_.end(), object.ownKey());
    if (at != unsaved_.end() && *at == object.ownKey())
        return;
    // Marks of objects the board no longer holds go first, so the list never holds more than
    // the board can.
    const auto most = std::size_t(store_.maxPages()) * std::size_t(store_.maxObjects());
    if (unsaved_.size() >= most) {
        std::vector<uint64_t> present;
        for (int p = 0; p < store_.GetPageCount(); ++p)
            for (int i = 0; i < store_.GetBoardObjectCount(p); ++i)
                present.push_back(store_.objectAt(p, i)->ownKey());
        std::sort(present.begin(), present.end());
        std::erase_if(unsaved_, [&](uint64_t key) { return !std::binary_search(present.begin(), present.end(), key); });
        if (unsaved_.size() >= most)
            return;
    }
    unsaved_.insert(std::lower_bound(unsaved_.begin(), unsaved_.end(), object.ownKey()), object.ownKey());
}

const BoardObject* BoardMessages::addOwnObject(int page, const BoardObject& object, int position)
{
    auto placed = std::make_unique<BoardObject>(object);
    bool markInUse = false;
    for (int p = 0; p < store_.GetPageCount() && placed->ownKey() != 0 && !markInUse; ++p)
        for (int i = 0; i < store_.GetBoardObjectCount(p) && !markInUse; ++i)
            markInUse = store_.objectAt(p, i)->ownKey() == placed->ownKey();
    if (markInUse)
        placed->setOwnKey(0);
    BoardObject* in = placed.get();
    if (!store_.adoptBoardObject(page, std::move(placed), position))
        return nullptr;
    noteOwn(*in);
    return in;
}

void BoardMessages::noteOwnChange(int page, uint32_t id, int position)
{
    if (position >= 0) {
        // An operation that names its object's place (a reorder) changed that one.
        if (BoardObject* moved = store_.objectAt(page, position); moved && moved->id() == id) {
            const bool copyOfHis = moved->ownKey() == 0 && [&] {
                for (int i = 0; i < store_.GetBoardObjectCount(page); ++i)
                    if (store_.objectAt(page, i)->id() == id && store_.objectAt(page, i)->ownKey() != 0)
                        return true;
                return false;
            }();
            if (!copyOfHis)
                noteOwn(*moved);
        }
        return;
    }
    BoardObject* nobodys = nullptr;
    bool his = false;
    for (int i = 0; i < store_.GetBoardObjectCount(page); ++i) {
        BoardObject& object = *store_.objectAt(page, i);
        if (object.id() != id)
            continue;
        if (object.ownKey() != 0) {
            noteOwn(object);
            his = true;
        } else if (!nobodys) {
            nobodys = &object;
        }
    }
    // Another member's object that he changed counts as his work; one that merely carries his
    // object's id (a member may copy it) does not, whichever of them the operation reached.
    if (!his && nobodys)
        noteOwn(*nobodys);
}

void BoardMessages::noteOwnOperation(int type, int page, std::span<const uint8_t> payload)
{
    // The objects this member moved, turned, recoloured, reordered or resized are his work as
    // much as those he drew.
    auto at = [&](std::size_t offset) { return offset + 4 <= payload.size() ? getU32(payload.data(), int(offset)) : 0u; };
    auto count = [&](std::size_t offset, bool wide) {
        if (offset + (wide ? 4 : 2) > payload.size())
            return 0;
        return wide ? getI32(payload.data(), int(offset)) : int(getI16(payload.data(), int(offset)));
    };
    auto list = [&](std::size_t first, int n, std::size_t stride) {
        for (int i = 0; i < n && first + std::size_t(i) * stride + 4 <= payload.size(); ++i)
            noteOwnChange(page, at(first + std::size_t(i) * stride));
    };
    switch (type) {
    case OP_MOVE:
        list(8, count(4, false), 4);
        break;
    case OP_ROTATE:
        list(12, count(8, false), 4);
        break;
    case OP_RECOLOUR:
        list(4, count(0, true), 8);
        break;
    case OP_REORDER:
        noteOwnChange(page, at(0), payload.size() >= 8 ? std::max(int(getI16(payload.data(), 6)), 0) : -1);
        break;
    case OP_RESIZE_SHAPE:
        noteOwnChange(page, at(0));
        break;
    default:
        break;
    }
}

bool BoardMessages::ownWorkUnsaved(int page) const
{
    if (unsaved_.empty())
        return false;
    const int pages = store_.GetPageCount();
    for (int p = page < 0 ? 0 : page; p < (page < 0 ? pages : std::min(page + 1, pages)); ++p)
        for (int i = 0; i < store_.GetBoardObjectCount(p); ++i)
            if (const uint64_t key = store_.objectAt(p, i)->ownKey();
                key != 0 && std::binary_search(unsaved_.begin(), unsaved_.end(), key))
                return true;
    return false;
}

std::vector<OwnWorkPage> BoardMessages::takeOwnWork()
{
    std::vector<OwnWorkPage> work;
    for (int p = 0; p < store_.GetPageCount() && !unsaved_.empty(); ++p) {
        OwnWorkPage page{p, store_.GetPageTitle(p) ? store_.GetPageTitle(p) : "", {}};
        for (int i = 0; i < store_.GetBoardObjectCount(p); ++i) {
            const BoardObject& object = *store_.objectAt(p, i);
            // By his mark, each once: what stands before it on the page, or carries its id,
            // does not matter.
            if (const auto found = std::lower_bound(unsaved_.begin(), unsaved_.end(), object.ownKey());
                object.ownKey() != 0 && found != unsaved_.end() && *found == object.ownKey()) {
                page.objects.push_back(object);
                unsaved_.erase(found);
            }
        }
        if (!page.objects.empty())
            work.push_back(std::move(page));
    }
    unsaved_.clear();
    return work;
}

int BoardMessages::pushedPosition(int page)
{
    if (page < 0 || std::size_t(page) >= pages_.size() || !pages_[std::size_t(page)].emptied)
        return -1;
    const auto& ids = pages_[std::size_t(page)].pushed;
    int position = 0;
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
        if (const int index = store_.FindBoardObjectIndex(page, *id); index >= 0) {
            position = index + 1;
            break;
        }
    return position >= store_.GetBoardObjectCount(page) ? -1 : position;
}

void BoardMessages::notePushed(int page, uint32_t id)
{
    if (page < 0 || std::size_t(page) >= pages_.size() || !pages_[std::size_t(page)].emptied)
        return;
    addBounded(pages_[std::size_t(page)].pushed, id, store_, page);
}

int BoardMessages::firstTextIndex(int page, uint32_t id) const
{
    for (int i = 0; i < store_.GetBoardObjectCount(page); ++i)
        if (const BoardObject* object = store_.objectAt(page, i); object->kind() == KIND_TEXT && object->id() == id)
            return i;
    return -1;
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
    dispatch(static_cast<const uint8_t*>(data), size, inBundle);
}

void BoardMessages::dispatch(const uint8_t* p, std::size_t size, bool inBundle)
{
    if (history_) {
        history_->ClearUndo();
        history_->ClearRedo();
    }
    // A message shorter than its head, or whose length passes the bytes that came, changes
    // nothing but what every message changes.
    const WbrdMsgHead head = size >= std::size_t(kHeadSize) ? readHead(p) : WbrdMsgHead{-1, -1, -1, -1, 0};
    const bool whole = size >= std::size_t(kHeadSize) && head.length >= 0 &&
                       std::size_t(head.length) <= size - kHeadSize && head.length <= kKernelMessageLimit;
    // Emptying a page or taking it away loses what this member drew there and has not saved:
    // kept first. Each keeping takes all of it, so the page messages of one push keep it once.
    if (whole && view_ && (head.type == OP_CLEAR_PAGE || head.type == OP_DELETE_PAGE) && ownWorkUnsaved(head.page))
        view_->boardEmptying();
    setBoardModified(true);
    if (!whole)
        return;
    const int length = head.length;
    const int page = head.page;
    const std::span<const uint8_t> payload(p + kHeadSize, std::size_t(length));
    if (isDrawingOp(head.type)) {
        const DrawingOpResult result = applyDrawingOp(store_, head.type, page, payload);
        // Undo and redo were just emptied, so what a delete took has nothing to come back to:
        // kept, it would grow with every object a member adds and deletes.
        store_.ClearDeletedObjects();
        if (result.applied) {
            notePageOperation(head.type, page);
            tellPushes(head.type, page, payload);
        }
        showOperation(result, page);
        return;
    }
    // Fields past the payload read as zeros.
    uint8_t body[kKernelMessageLimit + 32] = {};
    std::memcpy(body, p + kHeadSize, std::size_t(length));
    switch (head.type) {
    case OP_ADD_OBJECT:
        applyObject(head, body, inBundle);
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

void BoardMessages::applyObject(const WbrdMsgHead& head, const uint8_t* body, bool inBundle)
{
    const int page = head.page;
    if (store_.GetBoardObjectCount(page) < 0 || store_.GetBoardObjectCount(page) > store_.maxObjects() - 1)
        return;
    ObjectRecordRules rules;
    rules.recordSize = store_.recordSize();
    rules.mostLength = store_.recordSize() - 1;
    const ObjectRecord read = readObjectRecord(std::span(body, std::size_t(std::max(head.length, 0))), rules);
    if (!read.object)
        return;
    const BoardObject& record = *read.object;
    // A text whose id stands on the page edits the texts with that id, whichever way it came:
    // it takes the place of a text only, never of an object of another kind, so nothing of
    // this member's leaves the page by it. One that finds only objects of other kinds under its
    // id replaces nothing and is not placed.
    const bool edit = record.kind() == KIND_TEXT && store_.FindBoardObjectIndex(page, record.id()) >= 0;
    if (!inBundle) {
        // Drawn as it happened: where its sender put it.
        if (edit)
            store_.ReplaceTextObject(page, &record);
        else
            store_.AddBoardObject(page, &record, head.extra);
        if (record.kind() == KIND_TEXT)
            tellPushesOfText(page, record);
    } else if (!edit) {
        // A bundle's heads say position 0, which would turn the page's drawing order upside
        // down: its objects go in the order they come, before what was drawn on the page since
        // the push emptied it.
        if (store_.AddBoardObject(page, &record, pushedPosition(page)))
            notePushed(page, record.id());
    } else if (const int text = firstTextIndex(page, record.id());
               text >= 0 && std::size_t(page) < pages_.size() && pages_[std::size_t(page)].emptied) {
        // A text edited while the board came, whose edit came first and which the pusher sends
        // as edited, takes the pushed text's place; edited, it stays whose it was.
        std::unique_ptr<BoardObject> taken = store_.takeObjectAt(page, text);
        auto placed = std::make_unique<BoardObject>(record);
        placed->setOwnKey(taken->ownKey());
        if (store_.adoptBoardObject(page, std::move(placed), pushedPosition(page)))
            notePushed(page, record.id());
        else
            store_.adoptBoardObject(page, std::move(taken), text);
    } else {
        store_.ReplaceTextObject(page, &record);
    }
    if (view_) {
        if (page == store_.currentPage())
            view_->objectArrived(page, record);
        view_->repaint(page);
    }
}

} // namespace kvo::wboard
