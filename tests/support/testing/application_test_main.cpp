// The main of the test programs that run under the program's own application object
// (kvo/application.h), which marks every event it dispatches with its origin: the user's input or
// something outside the user. Windows draw offscreen. A loop or event pass that code from outside
// starts fails the running test with the guard's report, which names the dispatch and the calls
// that led to it; a modal window it showed is closed at once, so the test goes on instead of
// waiting for an answer nobody gives.
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/testing/temp_dir.h"

#include <QSettings>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // A list needs no application (one made then would leave Qt's run-time folder in /tmp).
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Qt's own settings (a file dialog's last folder and history) in a folder of the test
    // program's, not the user's ~/.config: Qt reads where they go once, so a test's own home
    // would be written again, and left behind, after that test removed it. Made before the
    // application and removed after it, once every dialog has gone.
    kvo::test::TempDir qtSettings;
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(qtSettings.path()));
    kvo::Application app(argc, argv);
    kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
    return RUN_ALL_TESTS();
}
