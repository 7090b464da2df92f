// Board messages from a peer on any bytes: a run of messages, each behind a 16-bit length,
// applied to a board with objects on it while that board is pushed (the push taking every change
// the messages make) and while this member draws (what he drew taken for keeping whenever a
// message would empty it), then pushed whole again and hit-tested. No message takes one of his
// objects off the page, or puts one of another kind in its place, but a delete by id, a page
// cleared or a page deleted.
#include "board_messages.h"
#include "board_push.h"
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {
struct NullLink : kvo::wboard::BoardLink {
    int putBoardData(const void*, int length) override
    {
        if (length > kvo::wboard::kKernelMessageLimit)
            __builtin_trap();
        return 1;
    }
};
// Takes this member's unsaved drawing, as the board window keeps it.
struct KeepingView : kvo::wboard::BoardView {
    kvo::wboard::BoardMessages* messages = nullptr;
    void boardEmptying() override
    {
        for (const auto& page : messages->takeOwnWork())
            if (page.objects.empty())
                __builtin_trap();
    }
};

// His objects on the pages whose bits are set: each mark with its kind, sorted.
void hisObjects(kvo::wboard::DrawingStore& store, unsigned pages, std::vector<std::pair<uint64_t, int>>& his)
{
    his.clear();
    for (int p = 0; p < store.GetPageCount(); ++p)
        for (int i = 0; (pages >> p & 1u) && i < store.GetBoardObjectCount(p); ++i)
            if (const auto* o = store.objectAt(p, i); o->ownKey() != 0)
                his.emplace_back(o->ownKey(), o->kind());
    std::sort(his.begin(), his.end());
}

// What a message (or the messages of its bundle) may do to his objects: take them off a page,
// or move them to another page with the pages around them; else the pages it names.
struct Reach {
    bool taking = false;
    unsigned pages = 0;
};

Reach reachOf(const uint8_t* data, std::size_t size)
{
    using namespace kvo::wboard;
    auto i32 = [&](std::size_t at) { return int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                                    uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24); };
    Reach reach;
    auto add = [&](std::size_t at) {
        const int32_t type = i32(at + 4), page = i32(at + 8);
        if (type == OP_DELETE || type == OP_CLEAR_PAGE || type == OP_DELETE_PAGE)
            reach.taking = true;
        else if (type == OP_APPEND_PAGE || type == OP_INSERT_PAGE)
            reach.pages = ~0u;
        else if (page >= 0 && page < 32)
            reach.pages |= 1u << page;
    };
    if (size < std::size_t(kHeadSize))
        return reach;
    if (i32(4) != OP_BUNDLE) {
        add(0);
        return reach;
    }
    for (std::size_t at = kHeadSize; size - at >= std::size_t(kHeadSize);) {
        const int32_t length = i32(at + 12);
        add(at);
        if (length < 0 || std::size_t(length) > size - at - kHeadSize)
            break;
        at += std::size_t(kHeadSize) + std::size_t(length);
    }
    return reach;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace kvo::wboard;
    DrawingStore store;
    NullLink link;
    BoardMessages messages(store, link);
    UndoHistory history(store, messages);
    messages.setHistory(&history);
    KeepingView view;
    view.messages = &messages;
    messages.setView(&view);
    store.InsertPage(-1, 1);
    store.InsertPage(0, 1);
    for (uint32_t id = 7; id < 10; ++id) {
        BoardObject o;
        o.setKind(int(id) - 3);
        o.setId(id);
        o.setBox(0, 0, 20, 20);
        messages.SendObjectMsg(0, messages.addOwnObject(0, o, -1), 0, -1);
    }
    BoardPush during(store, link);
    during.followChangesOf(messages);
    bool pushing = during.sendNextBundle();
    std::vector<std::pair<uint64_t, int>> before, after;
    std::size_t at = 0;
    while (size - at >= 2) {
        if (pushing && at % 3 == 0)
            pushing = during.sendNextBundle();
        if (at % 5 == 0) {
            // This member draws on the page the bytes name.
            BoardObject o;
            o.setKind(KIND_RECTANGLE);
            o.setId(uint32_t(1000 + at));
            o.setBox(1, 1, 9, 9);
            const int page = data[at] % 6;
            if (const BoardObject* placed = messages.addOwnObject(page, o, -1))
                messages.SendObjectMsg(0, placed, page, -1);
        }
        const std::size_t length = std::size_t(data[at] | data[at + 1] << 8);
        at += 2;
        const std::size_t n = length < size - at ? length : size - at;
        const Reach reach = reachOf(data + at, n);
        if (!reach.taking)
            hisObjects(store, reach.pages, before);
        messages.OnWbrdDataReceived(int(at % 9), data + at, n);
        if (!reach.taking) {
            hisObjects(store, reach.pages, after);
            if (after != before)
                __builtin_trap();
        }
        at += n;
    }
    BoardPush push(store, link);
    while (push.sendNextBundle()) {
    }
    for (int p = 0; p < store.GetPageCount(); ++p)
        store.HitTestBoardObject(p, 5, 5);
    return 0;
}
