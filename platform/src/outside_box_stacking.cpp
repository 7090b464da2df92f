#include "outside_box_stacking.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <dlfcn.h>

namespace kvo::detail {

void putOnTop(QWidget* window)
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    using ConfigureWindow = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t, uint16_t, const void*);
    using Flush = int (*)(xcb_connection_t*);
    static const auto configure = reinterpret_cast<ConfigureWindow>(::dlsym(RTLD_DEFAULT, "xcb_configure_window"));
    static const auto flush = reinterpret_cast<Flush>(::dlsym(RTLD_DEFAULT, "xcb_flush"));
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && configure && flush) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        configure(x11->connection(), static_cast<xcb_window_t>(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        flush(x11->connection());
        return;
    }
#endif
    window->raise();
}

} // namespace kvo::detail
