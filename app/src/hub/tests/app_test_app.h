#pragma once
// The test program's one QApplication, drawing off screen with the main program's pictures.
#include "kvo/skin/skin_resources.h"

#include <QApplication>

#include <cstdlib>

namespace kvo::app::test {

inline QApplication& appTestApp()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        auto* instance = new QApplication(argc, argv);
        kvo::skin::setResourceModule(QStringLiteral("app"));
        return instance;
    }();
    return *app;
}

} // namespace kvo::app::test
