#pragma once
// The community library's one running instance, from BvComm_Startup to BvComm_Cleanup: its
// ports to the kernels and the hub, its operations' state and its manager window. The panels
// and dialogs reach the community through it.
#include "comm_core.h"
#include "comm_mngr_wnd.h"
#include "kernel_bindings.h"

#include <QImage>

#include <memory>
#include <string>

namespace kvo::comm {

class CommContext {
public:
    CommContext();
    CommContext(const CommContext&) = delete;
    CommContext& operator=(const CommContext&) = delete;

    ServerKernelBinding server;
    PeerKernelBinding peer;
    HubWindowPort hub;
    WindowTimerPort timer;
    CommCore core;
    std::unique_ptr<CCommMngrWnd> window;
    // The list panels' icons: user status icons of 13 x 12 pixels, room icons of 12 x 12.
    QImage userStatusIcons;
    QImage roomIcons;
    // The panels and dialogs, where the process has a screen (set up by the exports, which
    // link them); destroyed first at clean-up, so the core gets its stand-ins back.
    std::shared_ptr<void> ui;
    // Another client on this machine held the peer kernel's ports of this client's address at
    // start-up: the kernel runs, but no peer can reach it. The program says so.
    bool peerPortsTaken = false;
};

// What the user is told when peerPortsTaken is set.
std::string peerPortsTakenText();

// Null outside start-up and clean-up.
CommContext* commContext();

// The library's start-up and clean-up behind BvComm_Startup and BvComm_Cleanup. A clean-up
// that comes while the manager window handles a notice (from a box's loop inside the handler)
// stops everything at once, but frees the instance only once that handler has returned: it
// goes on with the core when its box closes.
int startCommunity(KvoHWnd parent);
int stopCommunity();

// Held by the manager window around each notice it handles. Owner: the user-interface thread.
class HandlingNotice {
public:
    HandlingNotice();
    // Frees an instance stopped meanwhile: the last thing the handler does.
    ~HandlingNotice();
    HandlingNotice(const HandlingNotice&) = delete;
    HandlingNotice& operator=(const HandlingNotice&) = delete;
};

} // namespace kvo::comm
