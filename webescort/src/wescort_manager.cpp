/*
 * Handles the messages the peer kernel posts to the manager's hidden window and sends the
 * navigation and drawing packets. The escort window is made lazily through the factory, reused
 * while it exists and released by CloseDialog. Arriving data is read into a 4096-byte buffer: a
 * navigation list replaces the module's received list and starts the window's replay, while any
 * other packet kind is handed to the window as drawing. Every send needs both the send-enable
 * flag, set by its own message, and this member being the controller.
 */
#include "wescort_manager.h"

#include "wescort_module.h"

#include <vector>

namespace kvo::wescort {

namespace {
constexpr int kReceiveBufferSize = 4096;
constexpr int kObjectKindLimit = 9;
} // namespace

// The module's kernel must already be set, as start-up does; registering the handle is what makes
// the kernel post its messages here.
CWescortMngrWnd::CWescortMngrWnd(KvoHWnd parent, WescortModule& module, EscortWindowFactory factory)
    : HiddenWindow(parent, kManagerControlId), module_(module), factory_(std::move(factory))
{
    module_.received.clear();
    module_.kernel->setManagerWindow(hwnd());
}

CWescortMngrWnd::~CWescortMngrWnd()
{
    destroyWindow(hwnd());
    window_.reset();
}

// Unknown messages return 0; peer changes are only acknowledged with 1.
intptr_t CWescortMngrWnd::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    switch (message) {
    case WM_WESCORTMNGR_DATA_ARRIVED:
        return OnWescortData(int(lParam));
    case WM_WESCORTMNGR_SEND_ENABLE:
        sendEnabled_ = int(lParam);
        return 1;
    case WM_WESCORTMNGR_PEERS_CHANGED:
        return 1;
    default:
        return 0;
    }
}

void CWescortMngrWnd::OpenDialog()
{
    if (window_) {
        window_->showWindow(1);
        return;
    }
    // If the factory returns null, the window stays closed and the next call tries again.
    if (factory_ && !windowRefused_)
        window_ = factory_(*this);
}

void CWescortMngrWnd::CloseDialog()
{
    window_.reset();
    // Clearing the tray flag keeps a later SetTray(0) from showing a window made after this close.
    hiddenForTray_ = 0;
}

void CWescortMngrWnd::ShowDialog(int nCmdShow)
{
    if (!window_)
        return;
    window_->leaveDrawModeLocal();
    window_->updateControls();
    window_->showWindow(nCmdShow);
}

void CWescortMngrWnd::SetTray(int toTray)
{
    if (!window_)
        return;
    // Only a window the tray hid is shown again: one already hidden when going to the tray stays
    // hidden on return.
    if (toTray) {
        if (window_->isVisible()) {
            window_->showWindow(0);
            hiddenForTray_ = 1;
        }
    } else if (hiddenForTray_) {
        window_->showWindow(1);
        hiddenForTray_ = 0;
    }
}

void CWescortMngrWnd::EnableWindows(int enable)
{
    if (window_)
        window_->setEnabled(enable != 0);
}

void CWescortMngrWnd::ControllerChanged()
{
    if (window_)
        window_->updateControls();
}

int CWescortMngrWnd::SendUrlList(const UrlList& list, bool toOne, std::string_view userId)
{
    if (!sendEnabled_ || !module_.controller)
        return 0;
    const std::vector<uint8_t> packet = buildNavigationPacket(list, toOne, userId);
    // Returns the kernel's put result; 0 means nothing was sent.
    return module_.kernel->put(packet.data(), int(packet.size()), &module_.sendInfo);
}

void CWescortMngrWnd::NotifyNewUser(int slot)
{
    if (!window_ || !window_->initialised() || !kvoIsSlot(slot))
        return;
    // Sends the current list to the new slot's user only, and only after the window finished its
    // set-up.
    SendUrlList(window_->navigationList(), true, module_.kernel->userId(slot));
}

int CWescortMngrWnd::SendDrawObject(int command, const uint8_t* object, int page, int extra)
{
    // The first byte is the object kind; kinds above 9 are dropped.
    if (!sendEnabled_ || !module_.controller || !object || object[0] > kObjectKindLimit)
        return 0;
    const int payload = objectPayloadLength(object);
    DrawHead head{kDrawMagic, command, page, payload + kDrawSlack, extra, 0, 0};
    // With no window the scroll position stays 0, 0.
    if (window_)
        std::tie(head.scrollX, head.scrollY) = window_->scrollPosition();
    const std::vector<uint8_t> packet = buildDrawPacket(head, object, kEscortObjectSize);
    if (packet.empty())
        return 0;
    module_.kernel->put(packet.data(), int(packet.size()), &module_.sendInfo);
    // Returns 1 once a packet was built, whatever the kernel's put returns.
    return 1;
}

int CWescortMngrWnd::SendDrawCommand(int command, const uint8_t* block, int blockSize, int page, int textLength)
{
    if (!sendEnabled_ || !module_.controller)
        return 0;
    const int payload = commandPayloadLength(command, block, textLength);
    if (payload < 0)
        return 0;
    const DrawHead head{kDrawMagic, command, page, payload + kDrawSlack, 0, 0, 0};
    // A null block sends only the head, whatever blockSize says.
    const std::vector<uint8_t> packet = buildDrawPacket(head, block, block ? blockSize : 0);
    if (packet.empty())
        return 0;
    module_.kernel->put(packet.data(), int(packet.size()), &module_.sendInfo);
    return 1;
}

int CWescortMngrWnd::OnWescortData(int slot)
{
    // Larger slots are ignored and acknowledged with 1.
    if (slot >= MAX_REMOTE_CLIENTS)
        return 1;
    std::vector<uint8_t> buffer(kReceiveBufferSize, 0);
    unsigned length = 0;
    // The kernel's data is taken before the window check, so it is consumed even when it is then
    // dropped.
    module_.kernel->take(slot, buffer.data(), &length, &privateFlag_);
    // A length beyond the buffer is treated as no data.
    if (length > buffer.size())
        length = 0;
    if (!window_) {
        if (!module_.autoRun || windowRefused_)
            return 0;
        OpenDialog();
    }
    if (length == 0)
        return 1;
    if (buffer[0] != kNavigationKind) {
        if (kvoIsSlot(slot) && window_)
            window_->applyDrawPacket(buffer.data(), length);
        return 1;
    }
    NavigationPacket packet;
    parseNavigationPacket(buffer.data(), length, packet);
    // For example, a list addressed to user a, read while this member is b, returns 1 and leaves
    // the received list and replay untouched.
    if (packet.toOne) {
        module_.ownUserId = module_.kernel->userId(MAX_REMOTE_CLIENTS);
        if (packet.userId != module_.ownUserId)
            return 1;
    }
    // The received list is replaced whole, not merged.
    module_.received = std::move(packet.records);
    if (window_)
        window_->startReplay();
    return 1;
}

} // namespace kvo::wescort
