#pragma once
// The test program's one application object, drawing off screen with the main program's
// pictures. It is the program's own (kvo/application.h): a loop or event pass that code from
// outside starts fails the running test with the guard's report.
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/skin/skin_resources.h"

#include <gtest/gtest.h>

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
        auto* instance = new kvo::Application(argc, argv);
        kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
        kvo::skin::setResourceModule(QStringLiteral("app"));
        return instance;
    }();
    return *app;
}

} // namespace kvo::app::test
