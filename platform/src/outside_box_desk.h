#pragma once
// The desk that watches the whole program for what concerns every window from outside at once:
// keys typed for the user's own window go back there, boxes his modal dialog would lie under
// move aside or are parked until a place frees, and the keeper hears of what could free a place
// (his dialog moved or closed, a window from outside went, the screen changed). The
// user-interface thread.
#include <vector>

class QPoint;
class QWidget;

namespace kvo::detail {

// Starts watching, once for the program.
void openOutsideDesk();
// A box the user's modal dialog pushed aside waits hidden: no box that waits in the keeper's
// turn is shown before it.
bool anyBoxParked();
// Forgets the boxes it parked, as at the start (the keeper closes them).
void forgetParkedBoxes();
// The boxes parked, in turn.
std::vector<QWidget*> parkedBoxes();
// Where the box stands in the turn of those parked: 0 for the first; -1 when it is not parked.
int parkedTurn(const QWidget* box);
// Shows the parked box there, parked no longer.
void showParkedAt(QWidget* box, const QPoint& at);


} // namespace kvo::detail
