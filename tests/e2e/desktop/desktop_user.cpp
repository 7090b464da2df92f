/*
 * Runs the test's desktop users: a virtual X display with a window manager, a temporary install of
 * the build, a home for each program and the programs started in them. It also drives and reads
 * those screens over xcb. Connection is a short-lived client that each helper opens for one
 * question, such as a window's parent chain, mapping, class or area. FakeInput sends XTEST events
 * on such a connection, and keyOf turns keysyms into key codes for them. FocusWatch polls the
 * focus on its own connection from a thread and keeps each change behind a mutex. DesktopUser must
 * succeed in its constructor (problem_ empty) before homes, environments and start are used.
 */
#include "desktop_user.h"

#include "kvo/testing/build_dir.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace kvo::desktop {
namespace {

namespace fs = std::filesystem;

// What would make the programs see something else than a user's desktop does. The programs go
// without them; the test program keeps its own.
constexpr const char* kTestOverrides[] = {"QT_QPA_PLATFORM", "QTWEBENGINE_DISABLE_SANDBOX",
                                          "QTWEBENGINE_CHROMIUM_FLAGS", "QT_XCB_GL_INTEGRATION",
                                          "LIBGL_ALWAYS_SOFTWARE", "QT_QUICK_BACKEND", "LD_PRELOAD",
                                          "FONTCONFIG_FILE", "WAYLAND_DISPLAY"};

} // namespace

// Describes how the child ended, for failure texts; empty while it still runs or when its state
// cannot be read.
std::string howItEnded(kvo::test::ChildProcess& process)
{
    // A pid of zero or less is taken as a child that has already been reaped.
    if (process.pid() <= 0)
        return " (the program has ended)";
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so ChildProcess can still reap it later; with WNOHANG a
    // child that is still running leaves si_pid at zero, and the result is empty.
    if (::waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return {};
    if (info.si_code == CLD_EXITED)
        return " (the program ended with status " + std::to_string(info.si_status) + ")";
    // Any other si_code (killed or dumped) carries the signal number in si_status.
    return " (the program was killed by signal " + std::to_string(info.si_status) + ": " + ::strsignal(info.si_status) + ")";
}

namespace {

// One connection of the test's own to a display, for as long as one question takes.
class Connection {
public:
    // xcb_connect always returns a connection object, even on failure, so ok() must be checked
    // before any request is sent.
    explicit Connection(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_connection_t* get() const { return c_; }
    // The first screen's root; the displays here have one screen.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    // The window's parent and its children from the bottom of the stack to its top.
    bool tree(xcb_window_t window, xcb_window_t* parent, std::vector<xcb_window_t>* children) const
    {
        // Returns false when the window no longer exists; parent and children are then left
        // unchanged.
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        if (!reply)
            return false;
        if (parent)
            *parent = reply->parent;
        if (children) {
            const xcb_window_t* first = xcb_query_tree_children(reply);
            // xcb lists the children in stacking order, bottom first, which windowsAbove relies
            // on.
            children->assign(first, first + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return true;
    }

    bool viewable(xcb_window_t window) const
    {
        // A window that is gone gives no reply and counts as not viewable.
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return mapped;
    }

    xcb_atom_t atom(const char* name) const
    {
        // only_if_exists is 1, so an atom nobody has made yet comes back as NONE rather than being
        // created.
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // A tooltip: it goes as the pointer moves and takes no click.
    bool tooltip(xcb_window_t window) const
    {
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), tip = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
        if (type == XCB_ATOM_NONE || tip == XCB_ATOM_NONE)
            return false;
        // Reads up to 16 atoms of the window's type list; a window without the property gives an
        // empty value and is no tooltip.
        xcb_get_property_reply_t* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, type, XCB_ATOM_ATOM, 0, 16), nullptr);
        bool is = false;
        if (p) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
            const int n = xcb_get_property_value_length(p) / int(sizeof(xcb_atom_t));
            is = std::find(types, types + n, tip) != types + n;
        }
        std::free(p);
        return is;
    }

    // What a window is, for a message: its class, or its children's (a frame's).
    std::string named(xcb_window_t window) const
    {
        // The window itself is tried first, then its direct children, so a window manager's frame
        // without a class is named after the program's window inside it.
        std::vector<xcb_window_t> inside{window};
        std::vector<xcb_window_t> children;
        if (tree(window, nullptr, &children))
            inside.insert(inside.end(), children.begin(), children.end());
        for (const xcb_window_t w : inside) {
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
            std::string name;
            if (p && xcb_get_property_value_length(p) > 0) {
                const char* v = static_cast<const char*>(xcb_get_property_value(p));
                // WM_CLASS holds the instance name then the class, each NUL-terminated; strnlen
                // keeps only the first part.
                name.assign(v, ::strnlen(v, std::size_t(xcb_get_property_value_length(p))));
            }
            std::free(p);
            if (!name.empty())
                return name;
        }
        // Reached when neither the window nor any child has a class, or the window is gone.
        return "no class";
    }

    // Where a child of the root window stands on the screen, its border included.
    std::optional<std::array<int, 4>> area(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        if (!g)
            return std::nullopt;
        // x and y are relative to the parent, so they are screen coordinates only for children of
        // the root; the border is counted on both sides, e.g. 300x200 with border 1 gives 302x202.
        const std::array<int, 4> at{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
        std::free(g);
        return at;
    }

private:
    xcb_connection_t* c_;
};

} // namespace

namespace {

// The XTEST extension's FakeInput request on one connection: what it sends reaches the programs
// as a user's own pointer and keys do, through the window manager.
class FakeInput {
public:
    // The opcode is only valid when the server reports the extension; otherwise ok() is false and
    // send must not be used.
    explicit FakeInput(const Connection& c) : c_(c)
    {
        const char name[] = "XTEST";
        xcb_query_extension_reply_t* extension =
            xcb_query_extension_reply(c.get(), xcb_query_extension(c.get(), sizeof name - 1, name), nullptr);
        present_ = extension && extension->present;
        major_ = present_ ? extension->major_opcode : 0;
        std::free(extension);
    }
    // Holds a reference to the Connection, which must outlive this object; every caller keeps both
    // on its own stack.
    bool ok() const { return present_ && !xcb_connection_has_error(c_.get()); }

    // One event; done (the server has taken it) before this returns, so that the window manager
    // and the program see each step before the next.
    void send(uint8_t type, uint8_t detail, int x = 0, int y = 0) const
    {
        const xcb_window_t root = c_.root();
        // The request as the extension's protocol lays it out (36 bytes); no binding of the
        // extension is installed beside xcb itself, so it goes raw.
        uint8_t request[36] = {};
        // Byte 0 is the extension's major opcode, byte 1 the minor request, and bytes 2 and 3 the
        // length in 4-byte words: 36 / 4 = 9.
        request[0] = major_;
        request[1] = 2; // FakeInput
        const uint16_t words = sizeof request / 4;
        std::memcpy(request + 2, &words, 2);
        request[4] = type;
        request[5] = detail;
        // The root goes at offset 12 and the 16-bit x and y at offset 24; the time and device
        // fields stay zero.
        std::memcpy(request + 12, &root, 4);
        const int16_t at[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        std::memcpy(request + 24, at, 4);
        // xcb_send_request wants two free iovecs before the vector it is given, for its own use,
        // so the request goes in parts[2].
        iovec parts[3] = {};
        parts[2].iov_base = request;
        parts[2].iov_len = sizeof request;
        // One iovec, no extension descriptor, and no reply; XCB_REQUEST_RAW sends the bytes as
        // they are, with the opcodes already in them.
        xcb_protocol_request_t how{1, nullptr, 0, 1};
        xcb_send_request(c_.get(), XCB_REQUEST_RAW, parts + 2, &how);
        // A GetInputFocus round trip blocks until the server has handled everything sent before
        // it, including the fake event.
        std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }

private:
    const Connection& c_;
    bool present_ = false;
    uint8_t major_ = 0;
};

constexpr uint32_t kShiftKeysym = 0xffe1;  // Shift_L
constexpr uint32_t kReturnKeysym = 0xff0d; // Return

// The key of the display's keyboard that gives keysym, and whether it wants Shift for it.
struct KeyOf {
    uint8_t code = 0;
    bool shift = false;
};

std::optional<KeyOf> keyOf(const Connection& c, uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    // The keyboard mapping is asked for every key code the server has, from min_keycode through
    // max_keycode.
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c.get(), xcb_get_keyboard_mapping(c.get(), first, static_cast<uint8_t>(count)), nullptr);
    if (!map)
        return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    // The table is row-major, keysyms_per_keycode columns per key code.
    const int per = map->keysyms_per_keycode;
    std::optional<KeyOf> found;
    // A key that gives it by itself before one that needs Shift.
    for (int column = 0; column < std::min(per, 2) && !found; ++column)
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * per + column] == keysym)
                found = KeyOf{static_cast<uint8_t>(first + k), column == 1};
    std::free(map);
    return found;
}

} // namespace

bool clickOnScreen(const std::string& display, int x, int y)
{
    Connection c(display);
    if (!c.ok())
        return false;
    const FakeInput input(c);
    if (!input.ok())
        return false;
    // The pointer moves first and rests 100 ms, so the window manager and the program see it over
    // the target before the press.
    input.send(XCB_MOTION_NOTIFY, 0, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.send(XCB_BUTTON_PRESS, 1, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.send(XCB_BUTTON_RELEASE, 1, x, y);
    return !xcb_connection_has_error(c.get());
}

bool dragOnScreen(const std::string& display, const std::vector<std::pair<int, int>>& points,
                  const std::vector<uint32_t>& holding)
{
    Connection c(display);
    // A drag needs a start and at least one further point.
    if (!c.ok() || points.size() < 2)
        return false;
    const FakeInput input(c);
    if (!input.ok())
        return false;
    std::vector<uint8_t> held;
    // Every modifier must map to a key, or nothing is sent at all.
    for (const uint32_t keysym : holding) {
        const std::optional<KeyOf> key = keyOf(c, keysym);
        if (!key)
            return false;
        held.push_back(key->code);
    }
    const auto [x0, y0] = points.front();
    input.send(XCB_MOTION_NOTIFY, 0, x0, y0);
    // The modifiers go down after the pointer reaches the start and before the button press, so
    // the program sees them held for the whole drag.
    for (const uint8_t code : held)
        input.send(XCB_KEY_PRESS, code);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.send(XCB_BUTTON_PRESS, 1, x0, y0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Each step is sent 40 ms after the last, so the program sees a moving pointer rather than
        // a jump.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        input.send(XCB_MOTION_NOTIFY, 0, points[i].first, points[i].second);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.send(XCB_BUTTON_RELEASE, 1, points.back().first, points.back().second);
    // Modifiers come up in the opposite order to the one they went down in.
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        input.send(XCB_KEY_RELEASE, *code);
    return !xcb_connection_has_error(c.get());
}

bool typeOnScreen(const std::string& display, const std::string& text, std::chrono::milliseconds perKey)
{
    Connection c(display);
    if (!c.ok())
        return false;
    const FakeInput input(c);
    // Shift is looked up once, up front; a keyboard without Shift_L cannot type at all.
    const std::optional<KeyOf> shift = keyOf(c, kShiftKeysym);
    if (!input.ok() || !shift)
        return false;
    for (const char ch : text) {
        // For printable ASCII, 0x20 through 0x7e, the X keysym equals the character code, so the
        // byte is used as it is; '\n' becomes Return.
        const uint32_t keysym = ch == '\n' ? kReturnKeysym : static_cast<unsigned char>(ch);
        // Any other character (control bytes, non-ASCII) stops the typing with false; the
        // characters typed before it stay typed.
        if (ch != '\n' && (keysym < 0x20 || keysym > 0x7e))
            return false;
        const std::optional<KeyOf> key = keyOf(c, keysym);
        if (!key)
            return false;
        // Shift wraps the key when the key needs it, e.g. for 'H' in "Hi": Shift down, h down, h
        // up, Shift up, then 'i' with no Shift.
        if (key->shift)
            input.send(XCB_KEY_PRESS, shift->code);
        input.send(XCB_KEY_PRESS, key->code);
        // Held a moment, as a finger holds it; far shorter than the keyboard's repeat delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        input.send(XCB_KEY_RELEASE, key->code);
        if (key->shift)
            input.send(XCB_KEY_RELEASE, shift->code);
        // perKey is the pause between characters, after the release.
        std::this_thread::sleep_for(perKey);
    }
    return !xcb_connection_has_error(c.get());
}

bool chordOnScreen(const std::string& display, const std::vector<uint32_t>& keysyms)
{
    Connection c(display);
    if (!c.ok())
        return false;
    const FakeInput input(c);
    if (!input.ok())
        return false;
    // All keys are resolved before any is pressed, so an unknown keysym sends nothing.
    std::vector<uint8_t> codes;
    for (const uint32_t keysym : keysyms) {
        const std::optional<KeyOf> key = keyOf(c, keysym);
        if (!key)
            return false;
        codes.push_back(key->code);
    }
    // Pressed in the given order and released in reverse, as a hand plays a shortcut such as
    // Ctrl+Q.
    for (const uint8_t code : codes)
        input.send(XCB_KEY_PRESS, code);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        input.send(XCB_KEY_RELEASE, *it);
    return !xcb_connection_has_error(c.get());
}

bool saveScreen(const std::string& display, const std::string& path)
{
    Connection c(display);
    if (!c.ok())
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    // The whole root window with all planes, in Z pixmap form, which gives one packed value per
    // pixel.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c.get(),
        xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, ~0u),
        nullptr);
    // The displays the tests start are 24 bits deep, four bytes a pixel.
    const bool whole = image && image->depth == 24 &&
                       xcb_get_image_data_length(image) == screen->width_in_pixels * screen->height_in_pixels * 4;
    bool saved = false;
    if (whole)
        saved = QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32)
                    .save(QString::fromStdString(path));
    std::free(image);
    return saved;
}

uint32_t topLevelOf(const std::string& display, uint32_t window)
{
    Connection c(display);
    if (!c.ok())
        return 0;
    xcb_window_t parent = 0;
    // Climbs parent by parent until the parent is the root; the result is the root's child that
    // holds the window, i.e. the window manager's frame when it framed it.
    while (c.tree(window, &parent, nullptr) && parent != c.root() && parent != 0)
        window = parent;
    // 0 when the first query fails (the window is gone) or the window is the root itself.
    return parent == c.root() ? window : 0;
}

uint32_t focusedTopLevel(const std::string& display)
{
    xcb_window_t focus = XCB_NONE;
    {
        // The connection is closed before topLevelOf opens its own.
        Connection c(display);
        if (!c.ok())
            return 0;
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
        if (reply)
            focus = reply->focus;
        std::free(reply);
        // No focus, PointerRoot or the root itself means no top-level window holds the focus.
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == c.root())
            return 0;
    }
    return topLevelOf(display, focus);
}

// Shared by FocusWatch and its thread: the thread appends to changes under mutex, and changes()
// copies them under the same mutex.
struct FocusWatch::State {
    explicit State(const std::string& display) : c(display) {}
    Connection c;
    mutable std::mutex mutex;
    std::vector<Change> changes;
    std::atomic<bool> stop{false};
    std::thread thread;

    // The window of the screen that holds the focus window (as topLevelOf, on this connection).
    uint32_t topLevel(xcb_window_t focus) const
    {
        // Same walk as topLevelOf, but on the watch's own connection, to avoid a new connection
        // every 5 ms.
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == c.root())
            return 0;
        xcb_window_t parent = 0;
        while (c.tree(focus, &parent, nullptr) && parent != c.root() && parent != 0)
            focus = parent;
        return parent == c.root() ? focus : 0;
    }

    void watch()
    {
        xcb_window_t last = XCB_WINDOW_NONE;
        bool first = true;
        while (!stop && !xcb_connection_has_error(c.get())) {
            xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
            const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
            std::free(reply);
            // Work happens only when the raw focus window changes; the first poll is always
            // recorded so the list starts with the focus at that time.
            if (first || focus != last) {
                const uint32_t window = topLevel(focus);
                const auto at = std::chrono::steady_clock::now();
                const std::lock_guard lock(mutex);
                // A focus move between windows of the same frame yields the same top level and
                // adds nothing.
                if (first || changes.back().window != window)
                    changes.push_back({at, window, window ? c.named(window) : "none"});
                first = false;
                last = focus;
            }
            // Polls every 5 ms until stop is set or the connection breaks; a broken connection
            // ends the thread silently.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

FocusWatch::FocusWatch(const std::string& display) : state_(std::make_unique<State>(display))
{
    // The thread gets the raw State pointer; State lives behind unique_ptr, so it does not move,
    // and the destructor joins before it is freed.
    if (state_->c.ok())
        state_->thread = std::thread([s = state_.get()] { s->watch(); });
}

FocusWatch::~FocusWatch()
{
    // stop is read by the thread at most 5 ms later, so join returns promptly.
    state_->stop = true;
    if (state_->thread.joinable())
        state_->thread.join();
}

// False when the display could not be reached and no thread was started.
bool FocusWatch::watching() const { return state_->c.ok() && state_->thread.joinable(); }

std::vector<FocusWatch::Change> FocusWatch::changes() const
{
    const std::lock_guard lock(state_->mutex);
    // A copy, so callers read it without holding the lock.
    return state_->changes;
}

std::optional<std::vector<uint32_t>> windowsAbove(const std::string& display, uint32_t window)
{
    // The window's top level, found on a separate connection before this one is opened.
    const uint32_t own = topLevelOf(display, window);
    Connection c(display);
    std::vector<xcb_window_t> stack;
    // nullopt when the window is unmapped, gone, or not under the root: it is then not on the
    // screen at all.
    if (!own || !c.ok() || !c.viewable(window) || !c.tree(c.root(), nullptr, &stack))
        return std::nullopt;
    const auto ownArea = c.area(own);
    const auto at = std::find(stack.begin(), stack.end(), own);
    if (!ownArea || at == stack.end())
        return std::nullopt;
    const auto [x, y, w, h] = *ownArea;
    std::vector<uint32_t> above;
    // The root's children are listed bottom first, so only those after own are stacked above it.
    for (auto it = at + 1; it != stack.end(); ++it) {
        const auto other = c.area(*it);
        // Unmapped windows cannot cover, and tooltips come and go with the pointer and are not
        // counted.
        if (!other || !c.viewable(*it) || c.tooltip(*it))
            continue;
        const auto [ox, oy, ow, oh] = *other;
        // Rectangles overlap when each starts before the other ends on both axes; e.g. own 0,0
        // 100x100 and other 90,90 50x50 overlap, while other at 100,0 only touches and does not
        // count.
        if (ox < x + w && x < ox + ow && oy < y + h && y < oy + oh)
            above.push_back(*it);
    }
    return above;
}

std::string whereIs(const std::string& display, uint32_t window)
{
    Connection c(display);
    const auto area = c.ok() ? c.area(window) : std::nullopt;
    if (!area)
        return "nowhere";
    const auto [x, y, w, h] = *area;
    // E.g. "10,20 302x202"; the position is relative to the window's parent.
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

std::string windowClassOf(const std::string& display, uint32_t window)
{
    Connection c(display);
    return c.ok() ? c.named(window) : "no connection";
}

// On failure problem_ says why and construction stops there, leaving later steps undone; the
// destructor copes with that.
DesktopUser::DesktopUser(int width, int height) : display_(width, height)
{
    // Read before anything else, since the programs get their own copy of this file.
    const char* fonts = std::getenv("FONTCONFIG_FILE");
    const std::string fontsFile = fonts ? fonts : "";
    // Under root the programs run as nobody:nogroup; otherwise they run as the tester himself.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (!nobody || !nogroup) {
            problem_ = "no user nobody or group nogroup";
            return;
        }
        uid_ = nobody->pw_uid;
        gid_ = nogroup->gr_gid;
    } else {
        uid_ = ::geteuid();
        gid_ = ::getegid();
    }
    // In the system's temporary folder, not the build tree's: the user the programs run as must
    // reach his home and the install, and the build tree's parents may be closed to him.
    std::string pattern = (fs::temp_directory_path() / "kvo-desktop-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern becomes the folder's name.
    if (!::mkdtemp(pattern.data())) {
        problem_ = "cannot make a folder in " + fs::temp_directory_path().string();
        return;
    }
    root_ = pattern;
    // 0755 on the root folder, so the other user can walk into his home and the install below it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The tests' fonts, with a cache of the user's own.
    if (!fontsFile.empty()) {
        std::ifstream in(fontsFile);
        std::stringstream text;
        text << in.rdbuf();
        const std::string cache = makeHome("fontconfig-cache");
        fonts_ = root_ + "/fonts.conf";
        // Every cachedir element is pointed at a home handed to the programs' user, so fontconfig
        // can write its cache there.
        std::ofstream(fonts_) << std::regex_replace(text.str(), std::regex("<cachedir>[^<]*</cachedir>"),
                                                    "<cachedir>" + cache + "</cachedir>");
    }
    // The install runs before the display is checked, so a failed install is reported first.
    if (!install())
        return;
    if (!display_.running()) {
        problem_ = "Xvfb did not start";
        return;
    }
    // An empty string means the display is managed and the user is ready.
    problem_ = manage(display_);
}

std::string DesktopUser::manage(test::XDisplay& display)
{
    // evilwm's own font is not among a bare X server's; "fixed" is one every X server has.
    if (!managed(display, "evilwm", {"-fn", "fixed"}) && !managed(display, "twm", {}))
        return "no window manager (evilwm or twm) manages the display";
    return {};
}

std::string DesktopUser::anotherDesktop()
{
    // The new display is kept only when it is running and managed; otherwise it is destroyed here
    // and the name is empty.
    auto desktop = std::make_unique<test::XDisplay>();
    if (!desktop->running() || !manage(*desktop).empty())
        return {};
    otherDesktops_.push_back(std::move(desktop));
    // otherDesktops_ owns the display, so it lives as long as this user.
    return otherDesktops_.back()->name();
}

bool DesktopUser::managed(test::XDisplay& display, const std::string& program, const std::vector<std::string>& args)
{
    if (!display.startWindowManager(program, args))
        return false;
    // A window manager is the one client that redirects the root window's children to itself:
    // the programs' windows then get its frames and its placement, as on a user's desktop.
    xcb_connection_t* connection = xcb_connect(display.name().c_str(), nullptr);
    bool redirected = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto deadline = std::chrono::steady_clock::now() + kvo::test::scaledWait(30000);
        // Polls every 50 ms for up to a scaled 30 s, giving up early if the window manager exits.
        while (!redirected && display.windowManagerRunning() && std::chrono::steady_clock::now() < deadline) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
            // all_event_masks is the union of every client's masks on the root; only one client at
            // a time may select SubstructureRedirect.
            redirected = attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
            std::free(attributes);
            if (!redirected)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    xcb_disconnect(connection);
    // A window manager that never took the root is stopped, so the fallback gets a clean display.
    if (!redirected)
        display.stopWindowManager();
    return redirected;
}

DesktopUser::~DesktopUser()
{
    // Extra desktops go first, then the main display's window manager before its X server.
    otherDesktops_.clear();
    display_.stopWindowManager();
    display_.stop();
    // Setting KVO_DESKTOP_KEEP leaves the folder, with its homes and install log, for inspection.
    if (!root_.empty() && !std::getenv("KVO_DESKTOP_KEEP")) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

bool DesktopUser::install()
{
    prefix_ = root_ + "/install";
    const char* cmake = std::getenv("KVO_CMAKE");
    // KVO_CMAKE overrides the cmake binary; the install's output goes to install.log in the root
    // folder, not to the test's output.
    const std::string command = std::string(cmake ? cmake : "cmake") + " --install '" + test::testBuildDir() + "' --prefix '" +
                                prefix_ + "' > '" + root_ + "/install.log' 2>&1";
    if (std::system(command.c_str()) != 0) {
        problem_ = "cmake --install failed (" + command + ")";
        return false;
    }
    // The scenarios' modules beside the program's libraries, where their own search path finds
    // those libraries.
    std::error_code error;
    // Each module is copied only when the build made it; a module that is absent is skipped.
    for (const char* module : {"libkvo_program_control.so", "libkvo_program_control_web.so", "libkvo_saver_control.so"})
        if (fs::exists(test::testBuildDir() + "/lib/" + module))
            fs::copy_file(test::testBuildDir() + "/lib/" + module, prefix_ + "/lib/kavuno/" + module,
                          fs::copy_options::overwrite_existing, error);
    if (error) {
        problem_ = "cannot copy the preloaded modules: " + error.message();
        return false;
    }
    return true;
}

std::string DesktopUser::makeHome(const std::string& name, bool asTester)
{
    const std::string home = root_ + "/" + name;
    // home, run and tmp each get 0700, so only their owner can enter them.
    for (const std::string& folder : {home, home + "/run", home + "/tmp"}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    // A home made as the tester stays his; otherwise it goes to the programs' user.
    if (!asTester)
        handOver(home);
    return home;
}

void DesktopUser::handOver(const std::string& home)
{
    // Any chown failure ends the hand-over silently, e.g. when not running as root; the caller is
    // not told.
    if (::chown(home.c_str(), uid_, gid_) != 0)
        return;
    // lchown changes links themselves, not what they point to.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (::lchown(entry.path().c_str(), uid_, gid_) != 0)
            return;
}

std::map<std::string, std::string> DesktopUser::environment(const std::string& home,
                                                            const std::map<std::string, std::string>& extra) const
{
    // Reads the home's owner to tell whether the program will run as the other user.
    struct stat owner {};
    std::map<std::string, std::string> env{
        {"DISPLAY", display_.name()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"HOME", home},
        {"USER", "nobody"},
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"TMPDIR", home + "/tmp"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/run/no-bus"},
    };
    // USER stays "nobody" only when running as root and the home belongs to uid_, i.e. when start
    // will switch users.
    if (::geteuid() != 0 || ::stat(home.c_str(), &owner) != 0 || owner.st_uid != uid_)
        env.erase("USER");
    if (!fonts_.empty())
        env["FONTCONFIG_FILE"] = fonts_;
    // extra is applied last and overrides any default above, including DISPLAY.
    for (const auto& [key, value] : extra)
        env[key] = value;
    return env;
}

std::unique_ptr<kvo::test::ChildProcess> DesktopUser::start(const std::string& program, const std::vector<std::string>& args,
                                                      const std::string& preload, const std::string& home,
                                                      const std::map<std::string, std::string>& extra,
                                                      bool asTester)
{
    const std::string path = prefix_ + "/bin/" + program;
    const std::map<std::string, std::string> env = environment(home, extra);
    // The module is preloaded into the program alone, not into the tools that start it; the
    // test's own overrides are left out of the program's environment, unless set for it here.
    std::vector<std::string> command{"/usr/bin/env"};
    // Each test override the program's environment does not set is removed with env -u; one set in
    // extra is passed on.
    for (const char* name : kTestOverrides)
        if (!env.count(name))
            command.insert(command.end(), {"-u", name});
    // LD_PRELOAD goes on env's command line, so only the exec'd program loads the module, not
    // setpriv or env.
    if (!preload.empty())
        command.push_back("LD_PRELOAD=" + prefix_ + "/lib/kavuno/" + preload);
    command.push_back(path);
    command.insert(command.end(), args.begin(), args.end());
    // Not root, or asked to run as the tester: env runs directly as this user.
    if (::geteuid() != 0 || asTester)
        return std::make_unique<kvo::test::ChildProcess>(command.front(),
                                                         std::vector<std::string>(command.begin() + 1, command.end()), env);
    // setpriv execs env, which execs the program: the child's process id is the program's.
    std::vector<std::string> asUser{"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                    "--clear-groups", "--"};
    asUser.insert(asUser.end(), command.begin(), command.end());
    return std::make_unique<kvo::test::ChildProcess>("/usr/bin/setpriv", asUser, env);
}

} // namespace kvo::desktop
