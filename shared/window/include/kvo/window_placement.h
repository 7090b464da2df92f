#pragma once
// Where a window of the program first appears when its design gives it no place of its own.
// Windows that have one (the login and announcement windows, the main panel, the list panels,
// the chat window, the board) open exactly there, covering whatever stands there, and never
// come through here. The caller first puts the window where it would like it (or centres it);
// the window keeps that place when it covers no other window of the program, and otherwise goes
// to the nearest place in the screen's work area that covers none (where none is free, the one
// that covers least). Only the first showing is placed: afterwards a window stays where the
// user moves it.
#include <QList>
#include <QRect>

class QWidget;

namespace kvo {

// Places the window before its first showing; nothing for a null window or one placed before.
void PlaceNewWindow(QWidget* window);

// The place chosen for a window of wanted's size and place among the others, inside area.
QRect FreePlaceNear(const QRect& wanted, const QList<QRect>& others, const QRect& area);

} // namespace kvo
