#pragma once
// Applying the drawing packets the controller sends to a follower's Draw Mode overlay and its
// single-page store. Owner: the user-interface thread.
#include <cstdint>

namespace kvo::drawing {
class BoardObject;
}

namespace kvo::wescort {

struct WescortModule;

// The web escort window's side of a received drawing packet.
class OverlayPort {
public:
    virtual ~OverlayPort() = default;
    virtual bool hasOverlay() const = 0;
    virtual void enterDrawModeLocal() = 0;
    virtual void leaveDrawModeLocal() = 0;
    // The enabled states of the controls and the URL box.
    virtual void updateControls() = 0;
    // The page keeps its fixed drawing layout, scrolled where the sender's view was.
    virtual void keepDrawLayout(int scrollX, int scrollY) = 0;
    virtual void drawObject(const kvo::drawing::BoardObject& object) = 0;
    virtual void clearSelection() = 0;
    // Hides and shows the overlay so that the page under it and then the overlay repaint.
    virtual void repaint() = 0;
    // The current page changed (0x81F6 posted to the window).
    virtual void pageChanged() = 0;
    // Answers a peer's question for the current page.
    virtual void sendCurrentPage() = 0;
};

// Applies one drawing packet of length bytes; packets whose declared lengths do not fit what
// arrived, or fail the per-command bounds, are dropped. Returns true when it was applied.
bool applyDrawPacket(WescortModule& module, OverlayPort& overlay, const uint8_t* data, unsigned length);

} // namespace kvo::wescort
