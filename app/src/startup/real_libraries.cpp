// The real library exports behind the start-up table; kept apart so that unit tests of the
// sequence link none of the feature libraries.
#include "startup/library_sequence.h"

#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoMidi.h"
#include "kvoRemoteCon.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

namespace kvo::app {

const LibraryTable& realLibraryTable()
{
    // Some clean-up functions return a result nobody reads; the table takes them as void.
    static const LibraryTable table{
        BvComm_GetMaxRemoteClientCount,
        {{
            {"community", BvComm_Startup, BvComm_SetUIParenthWnd, [] { BvComm_Cleanup(); }},
            {"camera head control", BvRmtCon_Startup, BvRmtCon_SetUIParenthWnd, [] { BvRmtCon_Cleanup(); }},
            {"video", BvVideo_Startup, BvVideo_SetUIParenthWnd, [] { BvVideo_Cleanup(); }},
            {"voice", BvAudio_Startup, BvAudio_SetUIParenthWnd, [] { BvAudio_Cleanup(); }},
            {"whiteboard", kvoClbrBoard_Startup, kvoClbrBoard_SetUIParenthWnd, [] { kvoClbrBoard_Cleanup(); }},
            {"text chat", kvoText_Startup, kvoText_SetUIParenthWnd, [] { kvoText_Cleanup(); }},
            {"accessories", BvAcsry_Startup, BvAcsry_SetUIParenthWnd, [] { BvAcsry_Cleanup(); }},
            {"MIDI player", BvMidi_Startup, BvMidi_SetUIParenthWnd, [] { BvMidi_Cleanup(); }},
            {"web escort", kvoWescort_Startup, kvoWescort_SetUIParenthWnd, [] { kvoWescort_Cleanup(); }},
        }},
        BvRmtCon_StartController,
        BvAudio_GetVolume,
    };
    return table;
}

} // namespace kvo::app
