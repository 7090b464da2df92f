#pragma once
// What a window from outside carries, for the units that place, guard and escort it to read.
// The user-interface thread.
#include <QVariant>
#include <QWidget>

namespace kvo::detail {

// Properties the windows from outside carry; tests read them through the program's control
// channel. "kvoOutsideBox": a box of the prompter's. "kvoFromOutside": any window that something
// outside opened (a box among them). "kvoKeysCount": the user clicked into it, so the keys it
// gets are his answer to it. "kvoClicksCount": it stood in sight long enough for a click on it
// to count.
constexpr const char* kOutsideBoxProperty = "kvoOutsideBox";
constexpr const char* kFromOutsideProperty = "kvoFromOutside";
constexpr const char* kKeysCountProperty = "kvoKeysCount";
constexpr const char* kClicksCountProperty = "kvoClicksCount";
// "kvoNoKeyboard": it asks the window manager for no keyboard as it is mapped (a notification's
// kind), as it does until the user has clicked into it.
constexpr const char* kNoKeyboardProperty = "kvoNoKeyboard";
// Where a box stood, with its frame, before the user's modal dialog pushed it aside.
constexpr const char* kStoodAtProperty = "kvoStoodAt";
// The name of a box's child that holds the withdrawal its question was asked with.
constexpr const char* kAskedWithName = "kvo-asked-with";

inline bool fromOutside(const QWidget* window) { return window && window->property(kFromOutsideProperty).toBool(); }

// Its keys are not yet the user's answer to it: he has not clicked into it.
inline bool guarded(const QWidget* window) { return fromOutside(window) && !window->property(kKeysCountProperty).toBool(); }


} // namespace kvo::detail
