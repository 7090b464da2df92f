#include "saver_app.h"
#include "start_command.h"
#include "test_driver.h"

#include <QApplication>

#include <memory>

// Vistrelle, the slide-show screen saver. See readStartArguments for its command lines.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrelis"));
    QApplication::setApplicationName(QStringLiteral("Vistrelle"));
    QApplication::setQuitOnLastWindowClosed(false);
    const vistrelle::StartCommand start =
        vistrelle::readStartArguments(QApplication::arguments().mid(1), qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    vistrelle::SaverApp saver;
    std::unique_ptr<vistrelle::TestDriver> driver;
    if (const QString grabs = qEnvironmentVariable("VISTRELLE_TEST_DRIVER"); !grabs.isEmpty())
        driver = std::make_unique<vistrelle::TestDriver>(saver, grabs);
    return saver.exec(start);
}
