#pragma once
// Restacking a window from outside over the others. The user-interface thread.
class QWidget;

namespace kvo::detail {

// Puts the window over every other on the screen without making it active. Under X the stacking
// request goes to the X server and is flushed at once, before whatever the program does next
// (QWidget::raise() sends the same request but leaves it in the connection's buffer). The
// request comes from the X library the xcb platform has loaded: on other platforms the program
// loads none, and there is no screen whose windows stack.
void putOnTop(QWidget* window);


} // namespace kvo::detail
