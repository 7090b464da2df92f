#pragma once
// Keeps a window from outside answerable beside the user's own modal dialogs and on top of the
// program's windows that open later. The user-interface thread.
class QWidget;

namespace kvo::detail {

// Escorts the window for as long as it lives, standing beside the modal dialog open now, if any.
void escortModeless(QWidget* window);


} // namespace kvo::detail
