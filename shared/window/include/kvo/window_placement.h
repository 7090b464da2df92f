#pragma once
// Where a window of the program first appears. The caller first puts the window where its
// design places it (or centres it); the window keeps that place when it covers no other window
// of the program, and otherwise goes to the nearest place in the screen's work area that covers
// none (where none is free, the one that covers least). A window that takes the place of one
// just closed (the announcement after the login window) is first centred where that one stood,
// so it follows wherever the user or the desktop put its predecessor. Only the first showing is
// placed: afterwards a window stays where the user moves it.
#include <QList>
#include <QRect>

#include <optional>

class QWidget;

// Places the window before its first showing; nothing for a null window or one placed before.
void PlaceNewWindow(QWidget* window, std::optional<QRect> replacing = std::nullopt);

// The place chosen for a window of wanted's size and place among the others, inside area.
QRect FreePlaceNear(const QRect& wanted, const QList<QRect>& others, const QRect& area);
