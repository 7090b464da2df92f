// Board messages from a peer on any bytes: a run of messages, each behind a 16-bit length,
// applied to a board with objects on it while that board is pushed (the push taking every change
// the messages make) and while this member draws (what he drew taken for keeping whenever a
// message would empty it), then pushed whole again and hit-tested.
#include "board_messages.h"
#include "board_push.h"
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include <cstddef>
#include <cstdint>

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
        messages.OnWbrdDataReceived(int(at % 9), data + at, n);
        at += n;
    }
    BoardPush push(store, link);
    while (push.sendNextBundle()) {
    }
    for (int p = 0; p < store.GetPageCount(); ++p)
        store.HitTestBoardObject(p, 5, 5);
    return 0;
}
