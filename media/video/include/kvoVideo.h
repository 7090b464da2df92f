#pragma once
// Public interface of kvoVideo: the main program's calls into the video library. Windows are
// the main program's; every call comes from its GUI thread. Slots are 0..8; display sources
// 0..8 are the peers, 9 the local picture, 10 the replay, 11 the photo (0..18 have room).
#include "kvo/export.h"
#include "kvo/video_messages.h"
#include "kvo/window_handle.h"

#include <stdint.h>

// Start-up and clean-up. Start-up refuses (0) unless the peer kernel carries nine peers.
KVO_API int BvVideo_Startup(KvoHWnd parent);
KVO_API void BvVideo_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvVideo_Cleanup(void);

// Windows and display. A rectangle of all zeros is the window's whole client area.
KVO_API int BvVideo_SetLocVideohWnd(KvoHWnd window, int x1, int y1, int x2, int y2);
KVO_API void BvVideo_SetRmtVideohWnd(int slot, KvoHWnd window, int x1, int y1, int x2, int y2);
// index 0..9, 9 the local picture.
KVO_API void BvVideo_SetExtendhWnd(int index, KvoHWnd window);
KVO_API void BvVideo_ResetExtendhWnd(int index);
KVO_API int BvVideo_SetRmtControlhWnd(int index, KvoHWnd window);
KVO_API void BvVideo_SetRmtVideoDisp(int slot, int on);
KVO_API void BvVideo_ChangeRmtVideohWnd(int slot, int mode);
KVO_API void BvVideo_UserAliasDisplay(KvoHWnd window, int index);
// Size of the last picture of source 0..9; 0 with both sizes 0 for another index.
KVO_API int BvVideo_GetVideoSize(int index, int* width, int* height, int reserved);
KVO_API void BvVideo_ResetVideoSize(int index);
// Forget / draw again the last frame of source 0..18; 0 for another source, else 1.
KVO_API int BvVideo_ResetVideo(int source);
KVO_API int BvVideo_ReDrawVideoImage(int source);

// Recording a peer's video: 1 started, -1 already recording, -2 the file could not be
// created, -3 a slot outside 0..8. keep 0 deletes the file.
KVO_API int BvVideo_StartRecord(int slot, const char* path);
KVO_API void BvVideo_StopRecord(int slot, int keep);

// Replay of a recording into a window; 0 when no replay is open.
KVO_API int BvVideo_OpenReplay(const char* path, KvoHWnd window, int x1, int y1, int x2, int y2);
KVO_API int BvVideo_PlayReplay(void);
KVO_API int BvVideo_PauseReplay(void);
KVO_API int BvVideo_StopReplay(void);
KVO_API int BvVideo_CloseReplay(void);
KVO_API int BvVideo_DisplayCurrentFrame(void);
// out[0] width, out[1] height of the current replay frame; 1 when there is one.
KVO_API int BvVideo_GetCurRpyVideoResolution(int* out);

// Sending the local picture: slot 0..8 on or off for the selective send.
KVO_API void BvVideo_SetSelectiveSendInfo(int slot, int on);
KVO_API void BvVideo_SetVideoSend(int on);
KVO_API void BvVideo_SetVideoCapture(int on);
KVO_API void BvVideo_SetMaxCaptureFrame(int fps);
KVO_API void BvVideo_SetMaxSendFrame(int fps);

// The camera. Connect: 1 connected, 0 not. Disconnect: the driver's index, -1 when none.
// Select: the driver index, -1 when there is none, -2 while one is connected.
KVO_API int BvVideo_CreateCapVideoWindow(KvoHWnd parent);
KVO_API int BvVideo_ConnectCapVideoWindow(int choose, int showDialog);
KVO_API int BvVideo_DisConnectCapVideoWindow(int destroy);
KVO_API int BvVideo_SelectCapureDriverIdx(int showDialog);
// The driver dialogs run a little later; WM_HUB_VIDEO_SETTINGS_DONE tells when they are done.
KVO_API int BvVideo_SetVideoFormat(void);
KVO_API int BvVideo_SetVideoSource(void);
KVO_API int BvVideo_SetVideoDisplay(void);
KVO_API int BvVideo_SetFrame(void);
KVO_API KvoHWnd BvVideo_GetLocVideoCaphWnd(void);
KVO_API int BvVideo_IsDrvConnected(void);
KVO_API int BvVideo_IsExistVideoDriver(void);
KVO_API int BvVideo_IsExistConfigDialog(void);
// out[0..3]: width, height, bit count, compression of the driver's format; 0 without a driver.
KVO_API int BvVideo_GetVideoFormat(int* out);
KVO_API int BvVideo_GetCurrentFrameRate(void);

// The local picture's source: 0 camera, 1 screen view, 2 character picture.
KVO_API int BvVideo_SetVideoInputType(int type);
KVO_API int BvVideo_GetInputType(void);
// One picture of the screen rectangle (screen view input only); always 1.
KVO_API int BvVideo_SendScreenViewData(int x1, int y1, int x2, int y2);
// Sends the character picture now and then once a second, 20 times; 1 when one was sent.
KVO_API int BvVideo_SendSelfCharacter(void);
// Stores the character picture's path (at most 259 bytes); 0 without the library or too long.
KVO_API int BvVideo_LoadSelfCharacter(const char* path);
KVO_API int BvVideo_IsSelectedCharacter(void);

// The recording-time dialog (1..60 minutes), and whether it changed anything.
KVO_API void BvVideo_SetRecordTime(void);
KVO_API int BvVideo_IsChangedOption(void);

// Image effect processors: 0..9 made on request, 10 the local one. The setters take 0..9; an
// index without a processor does nothing. The state is 119 integers (476 bytes).
typedef struct EffectStateBlock {
    int32_t value[119];
} EffectStateBlock;
KVO_API int BvVideo_CreateIAnalyzerWindow(KvoHWnd window, int* indexOut, int busy);
KVO_API void BvVideo_CloseIAnalyzerWindow(int index);
KVO_API void BvVideo_GetEffectVideoInfo(int index, void* out);
KVO_API void BvVideo_EffectApply(int from, int to);
KVO_API void BvVideo_EffectExchange(int index, EffectStateBlock state);
KVO_API void BvVideo_EffectSetQuality(int index, int quality);
KVO_API void BvVideo_EffectForeHide(int index, int on);
KVO_API void BvVideo_EffectForeCapture(int index, int on);
KVO_API void BvVideo_EffectForeMirror(int index, int on);
KVO_API void BvVideo_EffectForeUpset(int index, int on);
KVO_API void BvVideo_EffectForeNot(int index, int on);
KVO_API void BvVideo_EffectForeRotate(int index, int degrees);
KVO_API void BvVideo_EffectForeEdge(int index, int on, int kind, int threshold);
KVO_API void BvVideo_EffectForeColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                     int greenLevel, int blueLevel);
KVO_API void BvVideo_EffectForeClear(int index);
KVO_API void BvVideo_EffectBackHide(int index, int hide);
KVO_API int BvVideo_EffectLoadBackImage(int index, const char* path);
KVO_API void BvVideo_EffectBackMirror(int index, int on);
KVO_API void BvVideo_EffectBackUpset(int index, int on);
KVO_API void BvVideo_EffectBackNot(int index, int on);
KVO_API void BvVideo_EffectBackRotate(int index, int degrees);
KVO_API void BvVideo_EffectBackEdge(int index, int on, int kind, int threshold);
KVO_API void BvVideo_EffectBackColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                     int greenLevel, int blueLevel);
KVO_API void BvVideo_EffectBackClear(int index);
KVO_API void BvVideo_EffectMergedMirror(int index, int on);
KVO_API void BvVideo_EffectMergedUpset(int index, int on);
KVO_API void BvVideo_EffectMergedNot(int index, int on);
KVO_API void BvVideo_EffectMergedRotate(int index, int degrees);
KVO_API void BvVideo_EffectMergedEdge(int index, int on, int kind, int threshold);
KVO_API void BvVideo_EffectMergedColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                       int greenLevel, int blueLevel);
KVO_API void BvVideo_EffectMergedClear(int index);
KVO_API void BvVideo_EffectAllClear(int index);
KVO_API void BvVideo_EffectMergeKeyMasking(int index);
KVO_API void BvVideo_EffectMergeAndMasking(int index, int on);
KVO_API void BvVideo_EffectMergeORing(int index, int on);
KVO_API void BvVideo_EffectMergeSubtraction(int index, int on);
KVO_API void BvVideo_EffectMergeAddition(int index, int on);
// Asks the camera for 160 x 120 unless it is already that small, so that the effect
// processors can follow it; 0 when the camera refuses.
KVO_API int BvVideo_StartImageEffect(void);
KVO_API int BvVideo_EndImageEffect(void);
KVO_API int BvVideo_IsPossibleImageProcess(void);

// Kept for the main program's calls; they change nothing.
KVO_API int BvVideo_SelectCapDriver(void);
KVO_API int BvVideo_SetAppPath(int value);
KVO_API int BvVideo_SetAdministrator(int value);
KVO_API int BvVideo_ShowVideoSettingDialog(int a, int b, int c, int d);
KVO_API int BvVideo_CloseVideoSettingDialog(int value);
KVO_API int BvVideo_ShowRecTimeSettingDialog(int a, int b, int c, int d);
KVO_API int BvVideo_CloseRecTimeSettingDialog(int value);
KVO_API int BvVideo_WriteSelfCharacter(int value);
KVO_API void BvVideo_StartChangeCharacter(void);
KVO_API void BvVideo_StopChangeCharacter(void);
