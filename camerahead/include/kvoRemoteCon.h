#pragma once
// Public interface of kvoRemoteCon: the own pan/tilt camera head on a serial port, and remote
// control of heads between peers. Every function is called on the user-interface thread.
#include "kvo/camera_head_record.h"
#include "kvo/export.h"
#include "kvo/head_messages.h"
#include "kvo/window_handle.h"

KVO_API int BvRmtCon_Startup(KvoHWnd parent);
KVO_API void BvRmtCon_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API int BvRmtCon_Cleanup(void);
KVO_API void BvRmtCon_SetLocRmtControlhWnd(KvoHWnd localControl);
// records: the main program's array of KVO_HEAD_RECORDS, kept for the rest of the run.
KVO_API int BvRmtCon_StartController(CameraHeadRecord* records);
// peer -1 runs entry 0's command on the own head; 0..8 sends entry peer + 1 to that peer.
KVO_API int BvRmtCon_SendCommand(int peer, CameraHeadRecord* records);
KVO_API int BvRmtCon_ChangeControllerPort(void);
// The password is kept only as a salted hash: password receives no characters.
KVO_API int BvRmtCon_GetCurControllerPort(int* port, int* allow, char* password);
KVO_API int BvRmtCon_ConnectRmtControl(KvoHWnd notify, int slot);
KVO_API int BvRmtCon_IsControlUserDisconnect(int slot);
KVO_API int BvRmtCon_CtlDisconnect(void);
KVO_API int BvRmtCon_IsExistRemController(void);
