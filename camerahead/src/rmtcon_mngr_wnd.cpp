/*
 * Routes the hidden manager window's messages to the serial link, the head engine and the remote
 * control, and serves as the ports both of those call out through. Members are built in
 * declaration order. The port table maps numbers to devices through the module's settings, and the
 * link writes through that table with the module's frame pause. The engine and the remote control
 * then take this window as their ports. Head replies queued by the link's reader thread arrive as
 * WM_RMTCONMNGR_HEAD_FRAME and are handled on this window's thread; peer data notices and timers
 * are dispatched by id.
 */
#include "rmtcon_mngr_wnd.h"

#include "head_protocol.h"
#include "kvo/prompter.h"

#include <chrono>
#include <thread>

namespace kvo::head {

CRmtConMngrWnd::CRmtConMngrWnd(KvoHWnd parent, RmtConModule& module)
    : HiddenWindow(parent, kControlId), module_(module),
      ports_([&module](int port) { return module.settings.deviceForPort(port); }),
      link_(
          ports_,
          [&module] {
              // A pause hook set on the module replaces the sleep, so a driver or test can run
              // frames without waiting the frame pause.
              if (module.framePause)
                  module.framePause();
              else
                  std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs(kFramePause)));
          },
          intervalMs(kFramePause)),
      engine_(*this), remote_(*this, engine_, module.settings)
{
    remote_.setLocalControlWindow(module.localControl);
    if (module_.kernel)
        module_.kernel->setManagerWindow(hwnd());
}

CRmtConMngrWnd::~CRmtConMngrWnd()
{
    // The window is unregistered first so the kernel posts no more data notices to it while it is
    // torn down. The link is stopped last, which joins the reader thread and closes the port.
    if (module_.kernel)
        module_.kernel->setManagerWindow(0);
    destroyWindow(hwnd());
    engine_.linkClosed();
    link_.stop();
}

int CRmtConMngrWnd::startController(CameraHeadRecord* records)
{
    engine_.setRecords(records);
    // A port of 0 or below in the settings falls back to port 1.
    const int port = module_.settings.port <= 0 ? 1 : module_.settings.port;
    // The engine hears linkClosed before start, because start stops any running link first. It
    // hears linkOpened only for a positive result, the port number; 0, -1 and -3 from the port
    // table are returned unchanged.
    engine_.linkClosed();
    const int result = link_.start(port, hwnd());
    if (result <= 0)
        return result;
    engine_.linkOpened();
    return result;
}

void CRmtConMngrWnd::reopenAfterConfiguration(int port)
{
    engine_.linkClosed();
    if (link_.start(port, hwnd()) <= 0) {
        messageBox("Failed to open the serial port.");
        return;
    }
    engine_.linkOpened();
    // The head check fires once after kHeadCheckDelay. If the engine has not found the head by
    // then, a box says so.
    setTimer(TIMER_HEAD_CHECK, intervalMs(kHeadCheckDelay));
}

intptr_t CRmtConMngrWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_RMTCONMNGR_HEAD_FRAME:
        for (const HeadReply& reply : link_.takeReplies())
            engine_.onReply(reply);
        break;
    case WM_RMTCONMNGR_DATA_ARRIVED: remote_.onDataArrived(int(lParam)); break;
    case WM_TIMER:
        if (wParam == TIMER_HEAD_CHECK) {
            killTimer(TIMER_HEAD_CHECK);
            if (!engine_.headFound())
                messageBox("Controller not found.");
        } else if (wParam == TIMER_CONNECT_WAIT || wParam >= TIMER_WRONG_PASSWORD_BASE) {
            remote_.onTimer(wParam);
        } else {
            engine_.onTimer(wParam);
        }
        break;
    default: break;
    }
    return 0;
}

void CRmtConMngrWnd::sendFrame(uint8_t command, uint8_t p1, uint8_t p2)
{
    link_.sendHeadFrame(command, p1, p2);
}

void CRmtConMngrWnd::setTimer(uintptr_t id, uint32_t intervalMs)
{
    kvo::setTimer(hwnd(), id, intervalMs);
}

void CRmtConMngrWnd::killTimer(uintptr_t id)
{
    kvo::killTimer(hwnd(), id);
}

void CRmtConMngrWnd::post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // A zero window is skipped, so the engine and the remote control may post to a notify window
    // that was never set.
    if (window)
        postMessage(window, message, wParam, lParam);
}

KvoHWnd CRmtConMngrWnd::uiParent()
{
    return module_.uiParent;
}

void CRmtConMngrWnd::reportToController(const uint8_t* message, int length)
{
    remote_.reportToController(message, length);
}

bool CRmtConMngrWnd::positionReportsAllowed()
{
    // Position reports go to peers only while the link is open and the settings allow remote
    // control.
    return link_.isOpen() && module_.settings.allowRemote;
}

void CRmtConMngrWnd::sendToPeer(int slot, const uint8_t* data, int length)
{
    if (module_.kernel)
        module_.kernel->send(slot, data, length, &module_.sendInfo);
}

unsigned CRmtConMngrWnd::takeFromPeer(int slot, uint8_t* buffer)
{
    unsigned length = 0;
    int privateFlag = 0;
    // A missing kernel or a failed take reads as no message, length 0.
    if (!module_.kernel || !module_.kernel->take(slot, buffer, &length, &privateFlag))
        return 0;
    return length;
}

void CRmtConMngrWnd::messageBox(const char* text)
{
    // The head's answers and the serial port decide these, never the user's click alone: a box
    // that runs no loop, one for each text however often it is told.
    boxes_.show({"camera-head", {}, text, "kavuno", MB_OK | MB_ICONINFORMATION, {}});
}

std::optional<std::string> CRmtConMngrWnd::askPassword()
{
    // Without a connect dialog the request counts as cancelled.
    return module_.connectDialog ? module_.connectDialog() : std::nullopt;
}

bool CRmtConMngrWnd::linkOpen()
{
    return link_.isOpen();
}

} // namespace kvo::head
