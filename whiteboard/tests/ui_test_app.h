#pragma once
// The one QApplication of the whiteboard's window tests (offscreen).
#include <QApplication>

namespace kvo::wboard::test {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "whiteboard_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

} // namespace kvo::wboard::test

namespace kvo::wboard::test {
// Base of fixtures whose members are widgets: the application exists before them.
struct WithApp {
    WithApp() { app(); }
};
} // namespace kvo::wboard::test
