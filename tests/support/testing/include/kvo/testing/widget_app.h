#pragma once
// The one QApplication of a window test program (offscreen, as the test helpers set it).
#include <QApplication>

namespace kvo::test {

inline QApplication& widgetApp()
{
    static int argc = 1;
    static char name[] = "kvo_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Base of fixtures whose members are widgets: the application exists before them.
struct WithApp {
    WithApp() { widgetApp(); }
};

} // namespace kvo::test
