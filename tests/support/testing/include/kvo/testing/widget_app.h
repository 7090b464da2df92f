#pragma once
// The one application object of a window test program (offscreen, as the test helpers set it).
// It is the program's own (kvo/application.h): a loop or event pass that code from outside
// starts fails the running test with the guard's report.
#include "kvo/application.h"
#include "kvo/event_origin.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kvo::test {

inline QApplication& widgetApp()
{
    static int argc = 1;
    static char name[] = "kvo_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* instance = new kvo::Application(argc, argv);
        kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
        return instance;
    }();
    return *a;
}

// Base of fixtures whose members are widgets: the application exists before them.
struct WithApp {
    WithApp() { widgetApp(); }
};

} // namespace kvo::test
