#include "board_push.h"

#include "kvo/drawing/drawing_ops.h"
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"

#include <algorithm>

namespace kvo::wboard {

BoardPush::BoardPush(const DrawingStore& store, BoardLink& link, int slot, bool replaces)
    : store_(store), link_(link), slot_(slot), replaces_(replaces)
{
}

BoardPush::~BoardPush()
{
    if (followed_)
        followed_->unfollow(this);
}

void BoardPush::followChangesOf(BoardMessages& board)
{
    if (followed_)
        followed_->unfollow(this);
    followed_ = &board;
    board.follow(this);
}

void BoardPush::begin()
{
    begun_ = true;
    if (replaces_)
        shapePeersPages();
    // The copy keeps no picture folder: what is done to it never touches a picture's file.
    unsent_ = std::make_unique<DrawingStore>(store_.recordSize(), store_.maxPages(), store_.maxObjects());
    for (int page = 0; page < store_.GetPageCount(); ++page) {
        unsent_->InsertPage(page - 1, 1);
        for (int i = 0; i < store_.GetBoardObjectCount(page); ++i)
            unsent_->AddBoardObject(page, store_.objectAt(page, i), -1);
    }
}

void BoardPush::boardChanged(int type, int page, std::span<const uint8_t> payload, int currentPage)
{
    if (!unsent_ || !isDrawingOp(type) || type == OP_SELECT_PAGE)
        return;
    // A shape is resized on the page shown.
    unsent_->setCurrentPage(currentPage);
    applyDrawingOp(*unsent_, type, page, payload);
    // Nothing is undone on the copy: what a delete took goes at once.
    unsent_->ClearDeletedObjects();
}

void BoardPush::textChanged(int page, const BoardObject& text)
{
    if (unsent_ && unsent_->FindBoardObjectIndex(page, text.id()) >= 0)
        unsent_->ReplaceTextObject(page, &text);
}

std::vector<uint8_t> BoardPush::nextBundle()
{
    if (!begun_)
        begin();
    for (int page = 0; page < unsent_->GetPageCount(); ++page) {
        const int count = unsent_->GetBoardObjectCount(page);
        if (count <= 0)
            continue;
        std::vector<uint8_t> bundle(kKernelMessageLimit, 0);
        int total = 0, end = 0;
        while (end < count && total <= kBundleTarget) {
            const BoardObject& o = *unsent_->objectAt(page, end);
            // The bundle never grows past what the kernel takes in one message.
            const int written = buildObjectMessage(o, OP_ADD_OBJECT, page, 0, true, bundle.data() + kHeadSize + total,
                                                   std::size_t(kKernelMessageLimit - kHeadSize - total));
            if (written == 0 && BoardMessages::ObjectMessageLength(o, true) >= 0 && total > 0)
                break; // does not fit: it starts the next bundle
            total += written;
            ++end;
        }
        // What went (and what cannot be sent) is no longer the push's.
        std::vector<uint32_t> gone;
        for (int i = 0; i < end; ++i)
            gone.push_back(unsent_->objectAt(page, i)->id());
        for (uint32_t id : gone)
            unsent_->takeBoardObject(page, id);
        if (total == 0)
            return nextBundle();
        for (int field = 0; field < 5; ++field)
            setU32(bundle.data(), 4 * field, field == 0 ? uint32_t(total) : field == 1 ? uint32_t(OP_BUNDLE) : 0u);
        bundle.resize(std::size_t(kHeadSize + total));
        return bundle;
    }
    return {};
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
        if (const int size = buildOperationMessage(type, payload, page, m, sizeof m))
            shape_.emplace_back(m, m + size);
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
        // The page messages are typed operations, which none leaves in administrator mode;
        // the objects still do.
        if (!followed_ || !followed_->administratorMode())
            for (const auto& m : shape_)
                put(m);
    }
    const std::vector<uint8_t> bundle = nextBundle();
    if (bundle.empty())
        return false;
    put(bundle);
    for (int page = 0; page < unsent_->GetPageCount(); ++page)
        if (unsent_->GetBoardObjectCount(page) > 0)
            return true;
    return false;
}

} // namespace kvo::wboard
