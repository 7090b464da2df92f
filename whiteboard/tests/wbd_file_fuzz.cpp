// The board file reader on any bytes, into a full set of pages; what it loaded is saved again.
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "wbd_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace kvo::wboard;
    DrawingStore store;
    for (int i = 0; i < MAX_BOARD_PAGES; ++i)
        store.InsertPage(i - 1, 1);
    loadWbd(store, std::span(data, size), nullptr);
    saveWbd(store, nullptr);
    return 0;
}
