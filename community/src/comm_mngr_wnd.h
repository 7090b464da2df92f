#pragma once
// CCommMngrWnd: the community's hidden window, a child of the hub. Both kernels post their
// notices for the community to it; it hands them, and its queue timer, to the community's
// operations on the user-interface thread.
#include "comm_core.h"
#include "kvo/window.h"

namespace kvo::comm {

class CCommMngrWnd final : public HiddenWindow {
public:
    // Registers the window with both kernels.
    CCommMngrWnd(CommCore& core, KvoHWnd parent);
    // Empties the pending-connection queue and destroys the panels.
    ~CCommMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    CommCore& core_;
};

} // namespace kvo::comm
