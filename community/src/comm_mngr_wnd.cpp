#include "comm_mngr_wnd.h"

#include "comm_context.h"
#include "comm_protocol.h"
#include "notice_handlers.h"
#include "out_of_room.h"
#include "pending_connects.h"
#include "room_operations.h"

#include "kvo/program_end.h"

namespace kvo::comm {

CCommMngrWnd::CCommMngrWnd(CommCore& core, KvoHWnd parent) : HiddenWindow(parent, COMM_MNGR_WINDOW_ID), core_(core)
{
    core_.state.resetStatusTable();
    core_.peer.setManagerWindow(hwnd());
    core_.server.setManagerWindow(hwnd());
}

CCommMngrWnd::~CCommMngrWnd()
{
    destroyWindow(hwnd());
    clearPendingConnects(core_);
    for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User, PanelKind::Friend})
        destroyPanel(core_, kind);
}

intptr_t CCommMngrWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // First, so that it goes last: it may free this window.
    const HandlingNotice handling;
    // Once the program is ending, what the kernels queued and the connect queue's steps are
    // dropped: each could wait on the server, and nobody is left to see the outcome.
    if (programEnding())
        return 0;
    if (message == WM_TIMER) {
        if (wParam == CONNECT_QUEUE_TIMER)
            onConnectQueueTimer(core_);
        else if (wParam == ROOM_REFRESH_TIMER)
            core_.outside.onRefreshTimer();
        else if (wParam == OUT_OF_ROOM_TIMER)
            onOutOfRoomTimer(core_);
        return 0;
    }
    if (!handleServerNotice(core_, message))
        handlePeerNotice(core_, message, lParam);
    return 0;
}

} // namespace kvo::comm
