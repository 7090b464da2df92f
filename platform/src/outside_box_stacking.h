#pragma once
// What a window from outside asks of the window manager: to stand over the others, and to get no
// keyboard as it appears. The user-interface thread.
class QByteArray;
class QWidget;

namespace kvo::detail {

// Puts the window over every other on the screen without making it active. Under X the stacking
// request goes to the X server and is flushed at once, before whatever the program does next
// (QWidget::raise() sends the same request but leaves it in the connection's buffer). The
// request comes from the X library the xcb platform has loaded: on other platforms the program
// loads none, and there is no screen whose windows stack.
void putOnTop(QWidget* window);
// Asks the window manager to give the window no keyboard as it maps it (none), or to treat it as
// the window it is once the user has clicked into it. Read as the window is mapped: asked before
// it is shown. Under X only, through the X library the xcb platform has loaded.
void askForNoKeyboard(QWidget* window, bool none);
// Gives the window the keyboard without restacking anything: under X the input focus is set on
// it at once (the program may, as one of its own windows has the focus), elsewhere the window is
// made the active one.
void giveKeyboardTo(QWidget* window);
// Where the keyboard is as the X server has it: with no window at all (with the window under
// the pointer, as a window manager whose focus follows the pointer leaves it over the desktop),
// or with the window of that id. Nothing is known elsewhere.
struct KeyboardHolder {
    bool nowhere = false;
    unsigned long long window = 0;
};
KeyboardHolder keyboardHolder();
// Whether the native event is one that tells a window of the program that it lost the keyboard
// (under X, a focus-out).
bool lostKeyboard(const void* nativeEvent, const QByteArray& eventType);


} // namespace kvo::detail
