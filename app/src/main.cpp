#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoMidi.h"
#include "kvoRemoteCon.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("kavuno");

    // The hub window and the main panel are not built yet; start and stop the libraries
    // in their fixed order around an empty main window so the program runs end to end.
    const bool started = BvComm_Startup(0) && BvRmtCon_Startup(0) && BvVideo_Startup(0) && BvAudio_Startup(0)
        && kvoClbrBoard_Startup(0) && kvoText_Startup(0) && BvAcsry_Startup(0) && BvMidi_Startup(0)
        && kvoWescort_Startup(0);
    QLabel window(started ? "kavuno" : "kavuno: a library failed to start");
    window.setWindowTitle("kavuno");
    window.resize(320, 120);
    window.show();
    const int rc = app.exec();

    BvRmtCon_Cleanup();
    BvAudio_Cleanup();
    BvVideo_Cleanup();
    kvoClbrBoard_Cleanup();
    kvoText_Cleanup();
    BvAcsry_Cleanup();
    BvComm_Cleanup();
    BvMidi_Cleanup();
    kvoWescort_Cleanup();
    return rc;
}
