#pragma once
// Public interface of the server kernel (kvoSKernel): the client's one connection to the
// directory server. Requests are synchronous exchanges of ServerFrames; frames that the server
// sends on its own are queued for the community and accessories manager windows and announced
// to them by posted messages (ids in kvo/server_protocol.h), and the manager takes each one
// with its get function.
#include "kvo/export.h"
#include "kvo/server_frame.h"
#include "kvo/window_handle.h"

// Creates the push queues and the kernel's hidden window (a child of parent) on the calling
// thread, which must run the message loop of the caller's windows. 1 when the window exists.
KVO_API int BvSKernel_Startup(KvoHWnd parent);
// Closes the connection, destroys the window and both queues.
KVO_API void BvSKernel_Cleanup(void);

// Connects to "host" or "host:port" (a dotted address or a name; port 4000 when none is given)
// from the client's bound address, and writes the local address of the connection as dotted
// text into localAddress (64 bytes, zero-filled first). 1 on success; 0 on any failure, and
// when a connection is already open (which is left untouched).
KVO_API int BvSKernel_ConnectToServer(const char* host, char* localAddress);
// Closes the connection when one is open. Returns 0.
KVO_API int BvSKernel_DisconnectFromServer(void);
// Sends request (length in host order; the buffer is not changed) and, unless noWait, waits for
// the server's reply to it and copies the reply frame (length in host order, zeros after the
// payload) into reply. 1 on success; 0 when not connected, when the send fails, when no reply
// came within the exchange wait, or when the server ended the connection meanwhile.
KVO_API int BvSKernel_ExchangeInfoWithServer(const ServerFrame* request, ServerFrame* reply, int noWait);
// Takes the oldest frame queued for the community (or accessories) manager. 1 when one was
// taken, 0 when the queue is empty or the kernel is not started.
KVO_API int BvSKernel_GetRcvCommSegment(ServerFrame* frame);
KVO_API int BvSKernel_GetRcvAcsrySegment(ServerFrame* frame);
// Registers a manager window (0 unregisters it); returns the handle. Pushes that arrive while
// no manager is registered are dropped.
KVO_API KvoHWnd BvSKernel_SetCommMngrhWnd(KvoHWnd window);
KVO_API KvoHWnd BvSKernel_SetAcsryMngrhWnd(KvoHWnd window);
// Post WM_ACSRYMNGR_SHOW_MAILBOX / WM_ACSRYMNGR_SERVER_LOGGED_IN to the accessories manager;
// 1 when posted, 0 without a registered window.
KVO_API int BvSKernel_ShowMailBox(void);
KVO_API int BvSKernel_SvrLoggedIn(void);
