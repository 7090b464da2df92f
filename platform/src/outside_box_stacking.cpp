/*
 * Talks to the window manager under X through xcb functions looked up at run time with dlsym among
 * the libraries already loaded, caching each lookup in a function-local static. When the platform
 * is not xcb, or a lookup fails, each function falls back to Qt (raise, activateWindow) or does
 * nothing. askForNoKeyboard writes the window-type property that the window manager reads as it
 * maps the window, giveKeyboardTo sets the input focus, keyboardHolder asks the server where the
 * focus is, lostKeyboard sorts native events, and putOnTop restacks.
 */
#include "outside_box_stacking.h"

#include "outside_box_marks.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvo::detail {

#if QT_CONFIG(xcb)
namespace {

xcb_connection_t* x11Connection()
{
    // Returns null off xcb (under Wayland, for example), so callers skip every X request there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename F>
F x11Function(const char* name)
{
    // RTLD_DEFAULT searches the symbols already loaded into the process; a missing name yields
    // null, which each caller checks before calling.
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

} // namespace
#endif

void askForNoKeyboard(QWidget* window, bool none)
{
    // The property is set first and on every platform, so the request can be read back even where
    // no X call follows.
    window->setProperty(kNoKeyboardProperty, none);
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
    using InternAtomReply = xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t, xcb_generic_error_t**);
    using ChangeProperty = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_atom_t, xcb_atom_t, uint8_t,
                                                 uint32_t, const void*);
    static const auto intern = x11Function<InternAtom>("xcb_intern_atom");
    static const auto internReply = x11Function<InternAtomReply>("xcb_intern_atom_reply");
    static const auto change = x11Function<ChangeProperty>("xcb_change_property");
    if (!intern || !internReply || !change)
        return;
    // The names, asked of the X server once for the program.
    static const std::array<xcb_atom_t, 4> atoms = [&] {
        std::array<xcb_atom_t, 4> found{};
        const char* names[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DIALOG",
                               "_NET_WM_WINDOW_TYPE_NORMAL"};
        for (std::size_t i = 0; i < found.size(); ++i) {
            xcb_intern_atom_reply_t* reply =
                internReply(connection, intern(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]), nullptr);
            // A failed reply leaves XCB_ATOM_NONE, and the check below then refuses to write a
            // property that names a missing atom.
            found[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            // xcb replies are malloc'ed and owned by the caller, so each one is freed, and free on
            // null does nothing.
            std::free(reply);
        }
        return found;
    }();
    if (std::find(atoms.begin(), atoms.end(), xcb_atom_t(XCB_ATOM_NONE)) != atoms.end())
        return;
    // A notification first: a window manager gives the keyboard to no notification as it appears
    // (one whose focus follows the pointer gives it to every other window it maps); one that
    // knows no notifications reads on to the window's own kind.
    std::vector<xcb_atom_t> kinds;
    if (none)
        kinds.push_back(atoms[1]);
    kinds.push_back(window->windowType() == Qt::Dialog ? atoms[2] : atoms[3]);
    // winId() makes the native window if it does not exist yet, which lets this run before show.
    // REPLACE overwrites the whole list, so passing false drops the notification type again.
    change(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atoms[0], XCB_ATOM_ATOM, 32,
           static_cast<uint32_t>(kinds.size()), kinds.data());
#else
    (void)window;
    (void)none;
#endif
}

void giveKeyboardTo(QWidget* window)
{
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = x11Connection()) {
        using SetInputFocus = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_timestamp_t);
        using Flush = int (*)(xcb_connection_t*);
        static const auto setFocus = x11Function<SetInputFocus>("xcb_set_input_focus");
        static const auto flush = x11Function<Flush>("xcb_flush");
        if (setFocus && flush) {
            // The focus reverts to the pointer root if this window goes away. The flush sends the
            // request now, and the return skips the activateWindow fallback.
            setFocus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
            flush(connection);
            return;
        }
    }
#endif
    window->activateWindow();
}

KeyboardHolder keyboardHolder()
{
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = x11Connection()) {
        using GetInputFocus = xcb_get_input_focus_cookie_t (*)(xcb_connection_t*);
        using GetInputFocusReply = xcb_get_input_focus_reply_t* (*)(xcb_connection_t*, xcb_get_input_focus_cookie_t,
                                                                   xcb_generic_error_t**);
        using Setup = const xcb_setup_t* (*)(xcb_connection_t*);
        using Roots = xcb_screen_iterator_t (*)(const xcb_setup_t*);
        using NextRoot = void (*)(xcb_screen_iterator_t*);
        static const auto ask = x11Function<GetInputFocus>("xcb_get_input_focus");
        static const auto reply = x11Function<GetInputFocusReply>("xcb_get_input_focus_reply");
        static const auto setup = x11Function<Setup>("xcb_get_setup");
        static const auto roots = x11Function<Roots>("xcb_setup_roots_iterator");
        static const auto nextRoot = x11Function<NextRoot>("xcb_screen_next");
        if (ask && reply && setup && roots && nextRoot) {
            xcb_get_input_focus_reply_t* focus = reply(connection, ask(connection), nullptr);
            // A failed query returns an empty holder: the keyboard is not nowhere, and the window
            // is 0.
            if (!focus)
                return {};
            const xcb_window_t window = focus->focus;
            std::free(focus);
            bool aRoot = false;
            // Every screen's root window is checked, and aRoot stays true once one matches.
            for (xcb_screen_iterator_t it = roots(setup(connection)); it.rem; nextRoot(&it))
                aRoot = aRoot || it.data->root == window;
            // None, PointerRoot or a root window as focus all mean that no window of any program
            // holds the keyboard.
            if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || aRoot)
                return {true, 0};
            return {false, window};
        }
        return {};
    }
#endif
    // Elsewhere no window system falls back on the window under the pointer: nothing to look at.
    return {};
}

bool lostKeyboard(const void* nativeEvent, const QByteArray& eventType)
{
#if QT_CONFIG(xcb)
    if (eventType == "xcb_generic_event_t")
        return (static_cast<const xcb_generic_event_t*>(nativeEvent)->response_type & 0x7f) == XCB_FOCUS_OUT;
#else
    (void)nativeEvent;
    (void)eventType;
#endif
    return false;
}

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
        // Stack mode Above with no sibling given puts the window over all its siblings.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        configure(x11->connection(), static_cast<xcb_window_t>(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        flush(x11->connection());
        return;
    }
#endif
    // Reached off X, or when a lookup failed.
    window->raise();
}

} // namespace kvo::detail
