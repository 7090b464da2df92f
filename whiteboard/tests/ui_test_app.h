#pragma once
// The one QApplication of the whiteboard's window tests (offscreen).
#include "kvo/testing/widget_app.h"

namespace kvo::wboard::test {

inline QApplication& app() { return kvo::test::widgetApp(); }
using kvo::test::WithApp;

} // namespace kvo::wboard::test
