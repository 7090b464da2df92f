#pragma once
// What the accessories keep module-wide: their ports to the kernels and the file dialogs (the
// exports' bindings unless a test or driver set others before the start-up), the request
// buffers and field list, the own user id, the hub window, the reject mode and the queue of
// first messages. Owner: the user-interface thread that called the start-up.
#include "acsry_ports.h"
#include "acsry_protocol.h"
#include "acsry_requests.h"
#include "kvo/window_handle.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kvo::acsry {

class CAcsryMngrWnd;

using FirstMessageEntry = std::array<char, FIRST_MESSAGE_ENTRY_SIZE>;

struct AcsryModule {
    AcsryServerPort* server = nullptr;
    AcsryPeerPort* peer = nullptr;
    FileChooser* chooser = nullptr;
    std::unique_ptr<CAcsryRequests> requests;
    std::string ownUserId;
    KvoHWnd uiParent = 0;
    bool rejectMode = false;
    std::deque<FirstMessageEntry> firstMessages;
    // Sees what the windows show that a driver reports (progress lines, placed files); may be
    // empty.
    std::function<void(std::string_view event, int value, std::string_view text)> observer;

    // Posts to the hub window when one is set; false otherwise.
    bool postToHub(uint32_t message, intptr_t lParam) const;
    void observe(std::string_view event, int value, std::string_view text) const
    {
        if (observer)
            observer(event, value, text);
    }
};

AcsryModule& acsryModule();
CAcsryMngrWnd* acsryManager();

int acsryStartup(KvoHWnd parent);
int acsryCleanup();

// "[id] rejects to receive your message." The id is text, never a format.
std::string RejectionText(std::string_view userId);
// The user's desktop folder, where the file dialogs start.
std::string DesktopFolder();
// The user's home folder.
std::string HomeFolder();

} // namespace kvo::acsry
