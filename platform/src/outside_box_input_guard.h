#pragma once
// What a window from outside takes of the keyboard and the pointer. The user-interface thread.
class QPushButton;
class QWidget;

namespace kvo::detail {

// Guards the window's input for as long as it lives: no key until the user clicked into it, and
// with delayClicks no click until it has stood in sight for the delay; answersReturn, if any,
// is the button Return answers once he clicked into it.
void guardInput(QWidget* window, bool delayClicks, QPushButton* answersReturn = nullptr);
// A box that moved or came back must stand in sight anew before a click on it counts.
void stoodAgain(QWidget* box);


} // namespace kvo::detail
