#pragma once
// What a window from outside takes of the keyboard and the pointer. The user-interface thread.
#include <chrono>

class QPushButton;
class QWidget;

namespace kvo::detail {

// Guards the window's input for as long as it lives: no key until the user clicked into it, and
// with delayClicks no click until it has stood in sight for the delay; answersReturn, if any,
// is the button Return answers once he clicked into it.
void guardInput(QWidget* window, bool delayClicks, QPushButton* answersReturn = nullptr);
// A box that moved or came back must stand in sight anew before a click on it counts.
void stoodAgain(QWidget* box);
// When a click on the box counts (or began to count) in its standing now.
std::chrono::steady_clock::time_point clicksCountFrom(const QWidget* box);
// The box, not yet shown, stands in the place of the one its sender took back to ask anew:
// clicks count on it from when they counted on that one, as a click aimed there is aimed at
// his question all the same.
void takeClicksFrom(QWidget* box, std::chrono::steady_clock::time_point from);


} // namespace kvo::detail
