#pragma once
// Public interface of kvoAcsry: short messages and mail through the directory server, the mail
// box, and the file and presentation sending dialogs. All run on the main program's
// user-interface thread.
#include "kvo/acsry_messages.h"
#include "kvo/export.h"
#include "kvo/window_handle.h"

// 1 started; 0 when the peer kernel does not report nine slots or the manager window could not
// be made. Creates the download folder and hands it to the peer kernel for received files.
KVO_API int BvAcsry_Startup(KvoHWnd parent);
// Unregisters the manager from both kernels, frees the first-message queue, destroys every
// window of the library. 1 when a manager window was destroyed.
KVO_API int BvAcsry_Cleanup(void);
// The hub window that receives the accessories' notices.
KVO_API void BvAcsry_SetUIParenthWnd(KvoHWnd uiParent);
// Non-zero: incoming ordinary messages are answered with a refusal and not shown.
KVO_API void BvAcsry_SetRejectMessage(int reject);
// A message window in send mode addressed to userId (64 bytes), or blank for null. 1 when made.
KVO_API int BvAcsry_ShowMessageSendDlg(const char* userId);
// Runs the modal mail dialog addressed to userId (64 bytes), or blank for null.
KVO_API void BvAcsry_ShowMailSendDlg(const char* userId);
// Opens the mail box window, or finds the open one.
KVO_API int BvAcsry_ShowMailManager(void);
// The file (mode 0) or presentation (mode 1) sending dialog for the peer of a slot (0..8).
KVO_API int BvAcsry_ShowFileSendDlg(int slot);
KVO_API int BvAcsry_ShowFileSendPresentDlg(int slot);
// Enables or disables the mail box window when it is open.
KVO_API void BvAcsry_EnableAllWindow(int enable);
// entry: the recipient's id (64 bytes) then the text; sent as a first message. The exchange's
// result.
KVO_API int BvAcsry_PutFirstMsg(const char* entry);
// Copies the oldest queued first message (4160 bytes: sender id, 64 bytes, then the text) into
// destination and removes it; non-zero when more remain. An empty queue leaves the destination
// as it was and gives 0.
KVO_API int BvAcsry_GetFirstMsg(void* destination);
