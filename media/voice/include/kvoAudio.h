/*
 * Declares the C-callable exports through which the main program drives the voice library:
 * start-up with a parent window and clean-up, per-slot switches, sound-file playback, the audio
 * setting dialog, volumes and the threshold, the codec, slot recording, own-voice recording and
 * playback of a saved file. Every export takes and returns plain C types: int flags and results,
 * doubles and char paths. The notices the library sends back are the messages of voice_messages.h,
 * included here so one header serves both directions.
 */
#pragma once
// Public interface of kvoAudio, the voice library. Slots are 0..8; exports given another slot
// do nothing. Volumes are 0.0..1.0, the threshold is in decibels.
#include "kvo/export.h"
#include "kvo/voice_messages.h"
#include "kvo/window_handle.h"

KVO_API int BvAudio_Startup(KvoHWnd parent);
KVO_API void BvAudio_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API int BvAudio_Cleanup(void);

KVO_API void BvAudio_SetSelectiveSendInfo(int slot, int on);
KVO_API int BvAudio_SetRcvFirstData(int slot, int on);
// Copies the last device error with its terminator into out (1024 bytes); the bytes copied.
KVO_API int BvAudio_GetLastErrorMessage(char* out);
KVO_API void BvAudio_SetAudioCapFlag(int send, int voiceActivation);
KVO_API int BvAudio_AudioFilePlay(const char* wavPath, int loop);
KVO_API int BvAudio_AudioFileStop(void);
KVO_API int BvAudio_ShowAudioSettingDialog(int show);
KVO_API int BvAudio_CloseAudioSettingDialog(void);
KVO_API int BvAudio_IsShowAudioSettingDialog(void);
KVO_API int BvAudio_IsChangedOption(void);
// Reads the three values through out-pointers; BvAudio_SetVolume takes the same three values in
// the same order.
KVO_API void BvAudio_GetVolume(double* waveOut, double* mic, double* thresholdDb);
KVO_API int BvAudio_SetVolume(double waveOut, double mic, double thresholdDb);
KVO_API void BvAudio_SetVolumeCtrl(double waveOut, double mic);
KVO_API void BvAudio_SetWaveOutSwitch(int on);
KVO_API int BvAudio_SetThreshHold(void);
KVO_API void BvAudio_SetStartMicStatus(int on);
KVO_API int BvAudio_GetStartMicStatus(void);
KVO_API void BvAudio_SetAdministrator(int on);
KVO_API void BvAudio_SetWavePlay(int on);
KVO_API int BvAudio_SetAudioCodec(int codecId);
KVO_API int BvAudio_SetAudioRecord(int slot, const char* basePath);
KVO_API void BvAudio_SetAudioRecordStop(int slot);
KVO_API int BvAudio_SetOwnAudioRecord(const char* basePath);
KVO_API int BvAudio_SetOwnAudioRecordStop(void);
KVO_API int BvAudio_SaveAudioFileOpen(const char* basePath);
KVO_API int BvAudio_SaveAudioFileClose(void);
KVO_API int BvAudio_SaveAudioFilePlay(void);
KVO_API int BvAudio_SaveAudioFilePause(void);
KVO_API int BvAudio_SaveAudioFileStop(void);
KVO_API int BvAudio_SaveAudioFileOffset(int byteOffset);
KVO_API int BvAudio_StartAudioRecording(void);
KVO_API int BvAudio_StopAudioRecording(void);
