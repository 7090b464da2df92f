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
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The names the program calls, by the library that must define them. Each is looked up by
// name in the built library, as the program's loader finds it, so a name missing from its
// library (misspelt, renamed, or not exported) fails here.
struct LibraryNames {
    const char* library;
    std::vector<const char*> names;
};

// One row per library the program loads, nine in all, matching the headers included above. Each
// row pairs the library's file name with the exported names the program calls in it, and their
// order within a row does not matter.
const LibraryNames kExports[] = {
    {"libkvoAcsry.so",
     {
         "BvAcsry_Cleanup",
         "BvAcsry_SetRejectMessage",
         "BvAcsry_SetUIParenthWnd",
         "BvAcsry_ShowFileSendDlg",
         "BvAcsry_ShowFileSendPresentDlg",
         "BvAcsry_ShowMailManager",
         "BvAcsry_ShowMailSendDlg",
         "BvAcsry_ShowMessageSendDlg",
         "BvAcsry_Startup",
     }},
    {"libkvoAudio.so",
     {
         "BvAudio_AudioFilePlay",
         "BvAudio_Cleanup",
         "BvAudio_GetLastErrorMessage",
         "BvAudio_GetVolume",
         "BvAudio_IsShowAudioSettingDialog",
         "BvAudio_SaveAudioFileClose",
         "BvAudio_SaveAudioFileOpen",
         "BvAudio_SaveAudioFilePause",
         "BvAudio_SaveAudioFilePlay",
         "BvAudio_SaveAudioFileStop",
         "BvAudio_SetAudioCapFlag",
         "BvAudio_SetAudioRecord",
         "BvAudio_SetAudioRecordStop",
         "BvAudio_SetRcvFirstData",
         "BvAudio_SetSelectiveSendInfo",
         "BvAudio_SetUIParenthWnd",
         "BvAudio_SetVolume",
         "BvAudio_SetVolumeCtrl",
         "BvAudio_SetWaveOutSwitch",
         "BvAudio_ShowAudioSettingDialog",
         "BvAudio_Startup",
     }},
    {"libkvoMidi.so",
     {
         "BvMidi_Cleanup",
         "BvMidi_CreateMIDIControl",
         "BvMidi_SetUIParenthWnd",
         "BvMidi_Startup",
     }},
    {"libkvoRemoteCon.so",
     {
         "BvRmtCon_ChangeControllerPort",
         "BvRmtCon_Cleanup",
         "BvRmtCon_ConnectRmtControl",
         "BvRmtCon_IsControlUserDisconnect",
         "BvRmtCon_SendCommand",
         "BvRmtCon_SetLocRmtControlhWnd",
         "BvRmtCon_SetUIParenthWnd",
         "BvRmtCon_StartController",
         "BvRmtCon_Startup",
     }},
    {"libkvoVideo.so",
     {
         "BvVideo_Cleanup",
         "BvVideo_CloseReplay",
         "BvVideo_ConnectCapVideoWindow",
         "BvVideo_CreateCapVideoWindow",
         "BvVideo_DisplayCurrentFrame",
         "BvVideo_GetInputType",
         "BvVideo_GetVideoSize",
         "BvVideo_IsExistConfigDialog",
         "BvVideo_IsExistVideoDriver",
         "BvVideo_IsSelectedCharacter",
         "BvVideo_LoadSelfCharacter",
         "BvVideo_OpenReplay",
         "BvVideo_PauseReplay",
         "BvVideo_PlayReplay",
         "BvVideo_ReDrawVideoImage",
         "BvVideo_ResetExtendhWnd",
         "BvVideo_ResetVideo",
         "BvVideo_ResetVideoSize",
         "BvVideo_SendScreenViewData",
         "BvVideo_SendSelfCharacter",
         "BvVideo_SetExtendhWnd",
         "BvVideo_SetFrame",
         "BvVideo_SetLocVideohWnd",
         "BvVideo_SetRecordTime",
         "BvVideo_SetRmtControlhWnd",
         "BvVideo_SetRmtVideohWnd",
         "BvVideo_SetSelectiveSendInfo",
         "BvVideo_SetUIParenthWnd",
         "BvVideo_SetVideoFormat",
         "BvVideo_SetVideoInputType",
         "BvVideo_SetVideoSend",
         "BvVideo_SetVideoSource",
         "BvVideo_StartRecord",
         "BvVideo_Startup",
         "BvVideo_StopRecord",
         "BvVideo_StopReplay",
         "BvVideo_UserAliasDisplay",
     }},
    {"libkvoWboard.so",
     {
         "kvoClbrBoard_Cleanup",
         "kvoClbrBoard_CreateClbrBoard",
         "kvoClbrBoard_DeleteClbrBoard",
         "kvoClbrBoard_NewUserConnected",
         "kvoClbrBoard_RequestPageInfo",
         "kvoClbrBoard_SetOwner",
         "kvoClbrBoard_SetSelectiveSendInfo",
         "kvoClbrBoard_SetTray",
         "kvoClbrBoard_SetUIParenthWnd",
         "kvoClbrBoard_Startup",
     }},
    {"libkvoText.so",
     {
         "kvoText_Cleanup",
         "kvoText_ClearText",
         "kvoText_CreateText",
         "kvoText_DeleteText",
         "kvoText_EnableAllWindow",
         "kvoText_GetSoundPlayName",
         "kvoText_GetURL",
         "kvoText_IsExistTextBox",
         "kvoText_IsVisibleTextBox",
         "kvoText_SendMessage",
         "kvoText_SetAudioSendType",
         "kvoText_SetRoomInfo",
         "kvoText_SetSelectiveSendInfo",
         "kvoText_SetUIParenthWnd",
         "kvoText_ShowCurPosition",
         "kvoText_ShowMessage",
         "kvoText_ShowTextWindow",
         "kvoText_Startup",
     }},
    {"libkvoWescort.so",
     {
         "kvoWescort_Cleanup",
         "kvoWescort_CreateWebescort",
         "kvoWescort_DeleteWebescort",
         "kvoWescort_SetCtrlMngr",
         "kvoWescort_SetSelectiveSendInfo",
         "kvoWescort_SetTray",
         "kvoWescort_SetUIParenthWnd",
         "kvoWescort_Startup",
     }},
    {"libkvoComm.so",
     {
         "BvComm_GetMaxRemoteClientCount",
         "BvComm_Startup",
         "BvComm_SetUIParenthWnd",
         "BvComm_Cleanup",
         "BvComm_GetServerListCnt",
         "BvComm_GetServerList",
         "BvComm_GetUpgradeFileCount",
         "BvComm_GetNewVersionFile",
     }},
};

// Programs and libraries are built into one folder, this test's own.
std::string builtLibrary(const char* file)
{
    // The running binary's path comes from /proc/self/exe. The libraries are then found beside the
    // test wherever the build folder lies, not through the loader's search path.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / file;
}

TEST(LibraryExports, EveryExportTheProgramCallsIsThere)
{
    for (const LibraryNames& library : kExports) {
        // RTLD_NOW resolves every undefined symbol at load, so a library with unresolved
        // dependencies fails here. RTLD_LOCAL keeps its symbols out of the global scope, so one
        // library's names cannot answer a later library's lookups.
        void* handle = dlopen(builtLibrary(library.library).c_str(), RTLD_NOW | RTLD_LOCAL);
        // ASSERT stops the test at the first library that does not open. dlerror() gives the
        // loader's reason.
        ASSERT_NE(handle, nullptr) << dlerror();
        for (const char* name : library.names) {
            // dlsym on a handle also searches that library's dependencies, which is why the
            // defining file is checked next.
            void* address = dlsym(handle, name);
            EXPECT_NE(address, nullptr) << name << " is missing from " << library.library;
            // Defined by the library itself, not by one it links.
            Dl_info where{};
            // dladdr names the loaded object holding the address. Only its file name is compared,
            // so the build folder's path plays no part.
            if (address && dladdr(address, &where) && where.dli_fname)
                EXPECT_EQ(std::filesystem::path(where.dli_fname).filename(), library.library) << name;
        }
        dlclose(handle);
    }
}

TEST(LibraryExports, BeforeTheirStartTheLibrariesReportNothing)
{
    // Filled with 'x' so that a getter writing into the buffer shows in its first byte.
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    // These calls link to the libraries directly and run with no Startup before them. Each must
    // answer 0.
    EXPECT_EQ(kvoText_IsExistTextBox(), 0);
    EXPECT_EQ(kvoText_IsVisibleTextBox(), 0);
    EXPECT_EQ(kvoText_GetURL(buffer), 0);
    EXPECT_EQ(kvoText_GetSoundPlayName(buffer), 0);
    // Neither getter may write into the buffer before a start.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(kvoClbrBoard_NewUserConnected(0), 0);
}

TEST(LibraryExports, EveryCleanupIsSafeWithoutItsStart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Points the libraries' home at a temporary folder, so anything a clean-up writes under it
    // goes away with the folder.
    setenv("KAVUNO_HOME", home.path().toUtf8().constData(), 1);
    // Each library's clean-up runs once with no Startup before it. The test passes when every call
    // returns.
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
    // Unset before home's folder goes at scope end, so later tests in this process do not see a
    // removed folder.
    unsetenv("KAVUNO_HOME");
}

} // namespace
