/*
 * Starts the saver: sets the application identity that QSettings and standard paths use, parses
 * the command line together with the XSCREENSAVER_WINDOW variable, and hands both to SaverApp.
 */
#include "saver_app.h"
#include "start_command.h"

#include <QApplication>

// Vistrelle, the slide-show screen saver. See readStartArguments for its command lines.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrelis"));
    QApplication::setApplicationName(QStringLiteral("Vistrelle"));
    // Closing a window does not end the event loop; only SaverApp decides when the process quits.
    QApplication::setQuitOnLastWindowClosed(false);
    const vistrelle::StartCommand start =
        vistrelle::readStartArguments(QApplication::arguments().mid(1), qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    vistrelle::SaverApp saver;
    return saver.exec(start);
}
