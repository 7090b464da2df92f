#pragma once
// Public interface of kvoText, the text chat. Called on the user-interface thread.
#include "kvo/export.h"
#include "kvo/text_messages.h"
#include "kvo/window_handle.h"

#include <stdint.h>

// 1 started (the manager window exists); 0 refused (the peer kernel does not have 9 slots).
KVO_API int kvoText_Startup(KvoHWnd parent);
KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API int kvoText_Cleanup(void);
// slot 0..8; the record goes to the selected slots only while 1 to 8 of them are selected.
KVO_API void kvoText_SetSelectiveSendInfo(int slot, int on);
// The chat window: created once and shown (always 1); destroyed (1, or 0 when there was none).
KVO_API int kvoText_CreateText(void);
KVO_API int kvoText_DeleteText(void);
KVO_API void kvoText_ClearText(void);
// addressee 0..8 (one slot) or 9 (every selected slot); text ANSI, shorter than 4096 bytes.
// 0 and nothing sent without a chat window.
KVO_API int kvoText_SendMessage(int addressee, const char* text, int length, int echo);
KVO_API int kvoText_ShowMessage(const char* text, int unused);
KVO_API void kvoText_SetAudioSendType(int type);
KVO_API void kvoText_ShowTextWindow(int show);
// 520 bytes: the top room name in the first 260, the room name in the second 260.
KVO_API void kvoText_SetRoomInfo(const void* info);
KVO_API void kvoText_SendFunctionKey(int key);
// *percent: 0 leaves the window as it is, 1..99 makes it that opaque, 100 or more opaque again.
KVO_API void kvoText_SetTPW(const uint8_t* percent);
KVO_API void kvoText_ResetTPW(void);
// out: 260 bytes; 1 when the oldest queued sound path was taken.
KVO_API int kvoText_GetSoundPlayName(char* out);
// out: 260 bytes; 1 when a link was clicked (the link stays for the next call).
KVO_API int kvoText_GetURL(char* out);
KVO_API void kvoText_ShowCurPosition(const char* text);
KVO_API void kvoText_SetRoomMember(intptr_t member);
KVO_API int kvoText_IsExistTextBox(void);
KVO_API int kvoText_IsVisibleTextBox(void);
KVO_API void kvoText_EnableAllWindow(int enable);
