// What peers send the web escort, on any bytes: a run of messages, each behind a 16-bit
// length, read as navigation lists and applied as drawing packets to an overlay in Draw Mode
// whose page already holds objects.
#include "kvo/drawing/board_object.h"
#include "draw_apply.h"
#include "escort_packets.h"
#include "wescort_module.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
using namespace kvo::wescort;

struct NullOverlay : OverlayPort {
    bool overlay = true;
    bool hasOverlay() const override { return overlay; }
    void enterDrawModeLocal() override { overlay = true; }
    void leaveDrawModeLocal() override { overlay = false; }
    void updateControls() override {}
    void keepDrawLayout(int, int) override {}
    void drawObject(const kvo::drawing::BoardObject& o) override { (void)o.pointCount(); }
    void clearSelection() override {}
    void repaint() override {}
    void pageChanged() override {}
    void sendCurrentPage() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    WescortModule module;
    module.store.InsertPage(-1, 1);
    for (uint32_t id = 1; id <= 3; ++id) {
        kvo::drawing::BoardObject o(kEscortObjectSize);
        o.setKind(kvo::drawing::KIND_RECTANGLE + int(id % 4));
        o.setId(id);
        module.store.AddBoardObject(0, &o, -1);
    }
    NullOverlay overlay;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(size - at - 2, data[at] | data[at + 1] << 8);
        at += 2;
        // The kernel hands over at most 4096 bytes in a zeroed buffer.
        std::vector<uint8_t> message(data + at, data + at + std::min<std::size_t>(length, kKernelMessageLimit));
        at += length;
        NavigationPacket packet;
        if (parseNavigationPacket(message.data(), unsigned(message.size()), packet)) {
            for (const WebUrlRecord& r : packet.records)
                (void)r.address().size();
            continue;
        }
        applyDrawPacket(module, overlay, message.data(), unsigned(message.size()));
    }
    return 0;
}
