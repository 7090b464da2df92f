// Every export the main program calls exists in its library, and every library may be cleaned
// up although it was never started (the program cleans all nine up whatever the start reached).
#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoMidi.h"
#include "kvoRemoteCon.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

#define EXPORT(name) {#name, reinterpret_cast<const void*>(&name)}

struct Export {
    const char* name;
    const void* address;
};

const Export kExports[] = {
    EXPORT(BvAcsry_Cleanup),
    EXPORT(BvAcsry_SetRejectMessage),
    EXPORT(BvAcsry_SetUIParenthWnd),
    EXPORT(BvAcsry_ShowFileSendDlg),
    EXPORT(BvAcsry_ShowFileSendPresentDlg),
    EXPORT(BvAcsry_ShowMailManager),
    EXPORT(BvAcsry_ShowMailSendDlg),
    EXPORT(BvAcsry_ShowMessageSendDlg),
    EXPORT(BvAcsry_Startup),
    EXPORT(BvAudio_AudioFilePlay),
    EXPORT(BvAudio_Cleanup),
    EXPORT(BvAudio_GetLastErrorMessage),
    EXPORT(BvAudio_GetVolume),
    EXPORT(BvAudio_IsShowAudioSettingDialog),
    EXPORT(BvAudio_SaveAudioFileClose),
    EXPORT(BvAudio_SaveAudioFileOpen),
    EXPORT(BvAudio_SaveAudioFilePause),
    EXPORT(BvAudio_SaveAudioFilePlay),
    EXPORT(BvAudio_SaveAudioFileStop),
    EXPORT(BvAudio_SetAudioCapFlag),
    EXPORT(BvAudio_SetAudioRecord),
    EXPORT(BvAudio_SetAudioRecordStop),
    EXPORT(BvAudio_SetRcvFirstData),
    EXPORT(BvAudio_SetSelectiveSendInfo),
    EXPORT(BvAudio_SetUIParenthWnd),
    EXPORT(BvAudio_SetVolume),
    EXPORT(BvAudio_SetVolumeCtrl),
    EXPORT(BvAudio_SetWaveOutSwitch),
    EXPORT(BvAudio_ShowAudioSettingDialog),
    EXPORT(BvAudio_Startup),
    EXPORT(BvMidi_Cleanup),
    EXPORT(BvMidi_CreateMIDIControl),
    EXPORT(BvMidi_SetUIParenthWnd),
    EXPORT(BvMidi_Startup),
    EXPORT(BvRmtCon_ChangeControllerPort),
    EXPORT(BvRmtCon_Cleanup),
    EXPORT(BvRmtCon_ConnectRmtControl),
    EXPORT(BvRmtCon_IsControlUserDisconnect),
    EXPORT(BvRmtCon_SendCommand),
    EXPORT(BvRmtCon_SetLocRmtControlhWnd),
    EXPORT(BvRmtCon_SetUIParenthWnd),
    EXPORT(BvRmtCon_StartController),
    EXPORT(BvRmtCon_Startup),
    EXPORT(BvVideo_Cleanup),
    EXPORT(BvVideo_CloseReplay),
    EXPORT(BvVideo_ConnectCapVideoWindow),
    EXPORT(BvVideo_CreateCapVideoWindow),
    EXPORT(BvVideo_DisplayCurrentFrame),
    EXPORT(BvVideo_GetInputType),
    EXPORT(BvVideo_GetVideoSize),
    EXPORT(BvVideo_IsExistConfigDialog),
    EXPORT(BvVideo_IsExistVideoDriver),
    EXPORT(BvVideo_IsSelectedCharacter),
    EXPORT(BvVideo_LoadSelfCharacter),
    EXPORT(BvVideo_OpenReplay),
    EXPORT(BvVideo_PauseReplay),
    EXPORT(BvVideo_PlayReplay),
    EXPORT(BvVideo_ReDrawVideoImage),
    EXPORT(BvVideo_ResetExtendhWnd),
    EXPORT(BvVideo_ResetVideo),
    EXPORT(BvVideo_ResetVideoSize),
    EXPORT(BvVideo_SendScreenViewData),
    EXPORT(BvVideo_SendSelfCharacter),
    EXPORT(BvVideo_SetExtendhWnd),
    EXPORT(BvVideo_SetFrame),
    EXPORT(BvVideo_SetLocVideohWnd),
    EXPORT(BvVideo_SetRecordTime),
    EXPORT(BvVideo_SetRmtControlhWnd),
    EXPORT(BvVideo_SetRmtVideohWnd),
    EXPORT(BvVideo_SetSelectiveSendInfo),
    EXPORT(BvVideo_SetUIParenthWnd),
    EXPORT(BvVideo_SetVideoFormat),
    EXPORT(BvVideo_SetVideoInputType),
    EXPORT(BvVideo_SetVideoSend),
    EXPORT(BvVideo_SetVideoSource),
    EXPORT(BvVideo_StartRecord),
    EXPORT(BvVideo_Startup),
    EXPORT(BvVideo_StopRecord),
    EXPORT(BvVideo_StopReplay),
    EXPORT(BvVideo_UserAliasDisplay),
    EXPORT(kvoClbrBoard_Cleanup),
    EXPORT(kvoClbrBoard_CreateClbrBoard),
    EXPORT(kvoClbrBoard_DeleteClbrBoard),
    EXPORT(kvoClbrBoard_NewUserConnected),
    EXPORT(kvoClbrBoard_RequestPageInfo),
    EXPORT(kvoClbrBoard_SetOwner),
    EXPORT(kvoClbrBoard_SetSelectiveSendInfo),
    EXPORT(kvoClbrBoard_SetTray),
    EXPORT(kvoClbrBoard_SetUIParenthWnd),
    EXPORT(kvoClbrBoard_Startup),
    EXPORT(kvoText_Cleanup),
    EXPORT(kvoText_ClearText),
    EXPORT(kvoText_CreateText),
    EXPORT(kvoText_DeleteText),
    EXPORT(kvoText_EnableAllWindow),
    EXPORT(kvoText_GetSoundPlayName),
    EXPORT(kvoText_GetURL),
    EXPORT(kvoText_IsExistTextBox),
    EXPORT(kvoText_IsVisibleTextBox),
    EXPORT(kvoText_SendMessage),
    EXPORT(kvoText_SetAudioSendType),
    EXPORT(kvoText_SetRoomInfo),
    EXPORT(kvoText_SetSelectiveSendInfo),
    EXPORT(kvoText_SetUIParenthWnd),
    EXPORT(kvoText_ShowCurPosition),
    EXPORT(kvoText_ShowMessage),
    EXPORT(kvoText_ShowTextWindow),
    EXPORT(kvoText_Startup),
    EXPORT(kvoWescort_Cleanup),
    EXPORT(kvoWescort_CreateWebescort),
    EXPORT(kvoWescort_DeleteWebescort),
    EXPORT(kvoWescort_SetCtrlMngr),
    EXPORT(kvoWescort_SetSelectiveSendInfo),
    EXPORT(kvoWescort_SetTray),
    EXPORT(kvoWescort_SetUIParenthWnd),
    EXPORT(kvoWescort_Startup),
    EXPORT(BvComm_GetMaxRemoteClientCount),
    EXPORT(BvComm_Startup),
    EXPORT(BvComm_SetUIParenthWnd),
    EXPORT(BvComm_Cleanup),
    EXPORT(BvComm_GetServerListCnt),
    EXPORT(BvComm_GetServerList),
    EXPORT(BvComm_GetUpgradeFileCount),
    EXPORT(BvComm_GetNewVersionFile),
};

TEST(LibraryExports, EveryExportTheProgramCallsIsThere)
{
    for (const Export& e : kExports)
        EXPECT_NE(e.address, nullptr) << e.name;
}

TEST(LibraryExports, BeforeTheirStartTheLibrariesReportNothing)
{
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kvoText_IsExistTextBox(), 0);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 0);
    EXPECT_EQ(kvoText_GetURL(buffer), 0);
    EXPECT_EQ(kvoText_GetSoundPlayName(buffer), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(kvoClbrBoard_NewUserConnected(), 0);
}

TEST(LibraryExports, EveryCleanupIsSafeWithoutItsStart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("KAVUNO_HOME", home.path().toUtf8().constData(), 1);
    BvRmtCon_Cleanup();
    BvAudio_Cleanup();
    BvVideo_Cleanup();
    kvoClbrBoard_Cleanup();
    kvoText_Cleanup();
    BvAcsry_Cleanup();
    BvComm_Cleanup();
    BvMidi_Cleanup();
    kvoWescort_Cleanup();
    // And twice, as after a start that failed and the clean-up at exit.
    BvRmtCon_Cleanup();
    BvAudio_Cleanup();
    BvVideo_Cleanup();
    kvoClbrBoard_Cleanup();
    kvoText_Cleanup();
    BvAcsry_Cleanup();
    BvComm_Cleanup();
    BvMidi_Cleanup();
    kvoWescort_Cleanup();
    unsetenv("KAVUNO_HOME");
}

} // namespace
