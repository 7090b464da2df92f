#pragma once
// Public interface of kvoText, the text chat. Called on the user-interface thread.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoText_Startup(KvoHWnd parent);
KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API int kvoText_Cleanup(void);
// slot 0..8; the record goes to the selected slots only while 1 to 8 of them are selected.
KVO_API void kvoText_SetSelectiveSendInfo(int slot, int on);
// addressee 0..8 (one slot) or 9 (every selected slot); text ANSI, shorter than 4096 bytes.
KVO_API int kvoText_SendMessage(int addressee, const char* text, int length, int echo);
KVO_API int kvoText_ShowMessage(const char* text, int unused);
// out: 260 bytes; 1 when the oldest queued sound path was taken.
KVO_API int kvoText_GetSoundPlayName(char* out);
// The chat window and what the main program sets on it.
KVO_API int kvoText_CreateText(void);
KVO_API int kvoText_DeleteText(void);
KVO_API void kvoText_ClearText(void);
KVO_API void kvoText_SetAudioSendType(int type);
KVO_API void kvoText_ShowTextWindow(int show);
// 520 bytes: the top room name in the first 260, the room name in the second 260.
KVO_API void kvoText_SetRoomInfo(const void* roomInfo);
// out: 260 bytes; 1 when the last clicked link was copied.
KVO_API int kvoText_GetURL(char* out);
KVO_API void kvoText_ShowCurPosition(const char* text);
KVO_API int kvoText_IsExistTextBox(void);
KVO_API int kvoText_IsVisibleTextBox(void);
KVO_API void kvoText_EnableAllWindow(int enable);
