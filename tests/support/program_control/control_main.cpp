// The channel itself: registered commands, the reader of the standard input on the program's
// event loop, and the helpers every feature's commands share.
#include "control.h"

#include "kvo/whole_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <fcntl.h>
#include <unistd.h>

namespace kvo::control {
namespace {

std::map<QString, Command>& commands()
{
    static std::map<QString, Command> table;
    return table;
}

bool matches(const QWidget* widget, const QString& className, const QString& objectName)
{
    return shortClassName(widget) == className && (objectName.isEmpty() || widget->objectName() == objectName);
}

void answer(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
        printLine({{"reply", -1}, {"ok", false}, {"error", "not a JSON object: " + error.errorString()}});
        return;
    }
    const QJsonObject request = document.object();
    const QString name = request.value("cmd").toString();
    const auto found = commands().find(name);
    QJsonObject reply = found == commands().end() ? failure("no command " + name) : found->second(request);
    reply.insert("reply", request.value("id"));
    printLine(reply);
}

// Reads whole lines from the standard input as they come; the program goes on when it closes.
class InputReader : public QObject {
public:
    InputReader() : notifier_(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
    }

private:
    void readSome()
    {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The scenario is done with the program: it ends as the desktop ends it.
            notifier_.setEnabled(false);
            ::kill(::getpid(), SIGTERM);
            return;
        }
        pending_.append(buffer, n);
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end).trimmed();
            pending_.remove(0, end + 1);
            if (!line.isEmpty()) {
                // The channel stands for the user's hand, not for the input it reads.
                const OriginScope user(EventOrigin::User);
                answer(line);
            }
        }
    }

    QSocketNotifier notifier_;
    QByteArray pending_;
};

// Input as the window system delivers it: a spontaneous event through the application's notify,
// so that popups, grabs and event filters see it as they see a user's.
Qt::MouseButtons& heldButtons()
{
    static Qt::MouseButtons held;
    return held;
}

void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    if (!widget)
        return;
    // Each press comes well after the last release, so that no two clicks make a double click.
    static quint64 timestamp = 1;
    timestamp += type == QEvent::MouseButtonRelease ? 1000 : 10;
    if (at.isNull())
        at = widget->rect().center();
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, heldButtons(), Qt::NoModifier);
    event.setTimestamp(timestamp);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(widget, &event);
}

// On a desktop the hand that clicks is on the window it clicks: the window is on top and asked
// to be active, and the pointer is where the click lands, so that a window manager whose focus
// follows the pointer keeps the program focused, as it keeps a user's (a program that loses the
// focus closes its open menus, as every program does). Nothing to do without a window system.
void putHandOn(QWidget* widget, QPoint at)
{
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWidget* window = widget->window();
    // A window under a modal dialog takes no click: it is left where it is, under the dialog.
    QWidget* modal = QApplication::activeModalWidget();
    if (window->windowType() != Qt::Popup && (!modal || modal == window) && QApplication::activeWindow() != window) {
        window->raise();
        window->activateWindow();
    }
    QCursor::setPos(widget->screen(), widget->mapToGlobal(at.isNull() ? widget->rect().center() : at));
}

int keyOfCharacter(QChar c)
{
    const QChar upper = c.toUpper();
    return upper.unicode() < 0x80 ? int(upper.unicode()) : int(Qt::Key_unknown);
}

QString textOfKey(int key, int modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    default:
        break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(modifiers & Qt::ShiftModifier ? key : key - Qt::Key_A + 'a'));
    if (key > Qt::Key_Space && key < 0x7f)
        return QString(QChar(key));
    return {};
}

} // namespace
} // namespace kvo::control

// Exported by Qt's GUI library: a key press first offered to the shortcuts, as a keyboard's is.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace kvo::control {
namespace {

void sendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent event(type, key, modifiers, text);
    QSpontaneKeyEvent::setSpontaneous(&event);
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(widget, event.timestamp(), key, modifiers, text, false, 1))
        return;
    QCoreApplication::instance()->notify(widget, &event);
}

// The modifiers go down before the key and up after it, as on a keyboard.
void tapKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    static const std::pair<Qt::KeyboardModifier, int> modifierKeys[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                                                       {Qt::ControlModifier, Qt::Key_Control},
                                                                       {Qt::AltModifier, Qt::Key_Alt},
                                                                       {Qt::MetaModifier, Qt::Key_Meta}};
    QPointer<QWidget> alive(widget);
    Qt::KeyboardModifiers down;
    for (const auto& [modifier, modifierKey] : modifierKeys)
        if (modifiers & modifier) {
            sendKey(widget, QEvent::KeyPress, modifierKey, down, {});
            down |= modifier;
        }
    if (alive)
        sendKey(widget, QEvent::KeyPress, key, modifiers, text);
    if (alive)
        sendKey(widget, QEvent::KeyRelease, key, modifiers, text);
    for (auto it = std::rbegin(modifierKeys); it != std::rend(modifierKeys) && alive; ++it)
        if (modifiers & it->first) {
            sendKey(widget, QEvent::KeyRelease, it->second, down, {});
            down &= ~Qt::KeyboardModifiers(it->first);
        }
}

// Says {"event": "box shown", "text", "kind"} as each message box comes on the screen: a box the
// program shows as it ends (the server lost) is there for too short a while to be asked about.
class BoxWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched); box && box->isWindow())
                printLine({{"event", "box shown"}, {"text", box->text()}, {"kind", box->objectName()}});
        return false;
    }
};

void startChannel()
{
    // Owned by the application, so that it goes with the event loop it reads on.
    auto* reader = new InputReader;
    reader->setParent(QCoreApplication::instance());
    auto* boxes = new BoxWatcher;
    boxes->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(boxes);
    printLine({{"event", "control"}, {"pid", static_cast<qint64>(::getpid())}});
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, Command command)
{
    commands()[QString::fromLatin1(name)] = std::move(command);
}

QJsonObject failure(const QString& why) { return {{"ok", false}, {"error", why}}; }

QJsonObject success(QJsonObject results)
{
    results.insert("ok", true);
    return results;
}

void printLine(const QJsonObject& line)
{
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
}

QWidget* findWidget(const QString& className, const QString& objectName, bool visibleOnly)
{
    for (QWidget* widget : QApplication::allWidgets())
        if (matches(widget, className, objectName) && (!visibleOnly || widget->isVisible()))
            return widget;
    return nullptr;
}

QWidget* findChild(QWidget* parent, const QString& className, const QString& objectName)
{
    if (!parent)
        return nullptr;
    for (QWidget* widget : parent->findChildren<QWidget*>())
        if (matches(widget, className, objectName))
            return widget;
    return nullptr;
}

QString shortClassName(const QObject* object)
{
    return QString::fromLatin1(object->metaObject()->className()).section(u':', -1);
}

QString programClassName(QWidget* widget)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    const QString shortName = QString::fromLatin1(status == 0 && name ? name : typeid(*widget).name()).section(u':', -1);
    std::free(name);
    return shortName;
}

QJsonArray visibleWindows()
{
    QJsonArray names;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            names.append(shortClassName(widget) + (widget->objectName().isEmpty() ? "" : "#" + widget->objectName()));
    return names;
}

// A box from outside takes a click only once it has stood in sight a while, as a user reads it
// first: the click is made then, while the box stands.
void click(QWidget* widget)
{
    const QWidget* window = widget->window();
    if (window->property("kvoFromOutside").toBool() && !window->property("kvoClicksCount").toBool()) {
        QTimer::singleShot(50, widget, [alive = QPointer<QWidget>(widget)] {
            if (alive && alive->isVisible())
                click(alive);
        });
        return;
    }
    mouseClick(widget, Qt::LeftButton);
}

namespace {

// Keys go to a window from outside once the user has clicked into it, as the user does first.
void clickIntoIfOutside(QWidget* widget)
{
    QWidget* window = widget->window();
    if (window->property("kvoFromOutside").toBool() && !window->property("kvoKeysCount").toBool() &&
        window->property("kvoClicksCount").toBool())
        mouseClick(window, Qt::LeftButton, QPoint(2, 2));
}

} // namespace

void mousePress(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    putHandOn(widget, at);
    heldButtons() |= button;
    sendMouse(widget, QEvent::MouseButtonPress, button, at);
}

void mouseRelease(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    heldButtons() &= ~Qt::MouseButtons(button);
    sendMouse(widget, QEvent::MouseButtonRelease, button, at);
}

void mouseClick(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    // The press may close or delete the widget (a menu's item, a window's close button).
    QPointer<QWidget> alive(widget);
    mousePress(widget, button, at);
    if (alive)
        mouseRelease(widget, button, at);
    else
        heldButtons() &= ~Qt::MouseButtons(button);
}

void mouseMove(QWidget* widget, QPoint at) { sendMouse(widget, QEvent::MouseMove, Qt::NoButton, at); }

void typeText(QWidget* widget, const QString& text)
{
    clickIntoIfOutside(widget);
    QPointer<QWidget> alive(widget);
    for (const QChar c : text) {
        if (!alive)
            return;
        tapKey(widget, keyOfCharacter(c), Qt::NoModifier, QString(c));
    }
}

void pressKey(QWidget* widget, int key, int modifiers)
{
    clickIntoIfOutside(widget);
    tapKey(widget, key, static_cast<Qt::KeyboardModifiers>(modifiers), textOfKey(key, modifiers));
}

Picture pictureOf(QWidget* widget)
{
    Picture picture;
    if (!widget)
        return picture;
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    quint64 hash = 1469598103934665603ull;
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
            if (colours.size() < 1000)
                ++colours[row[x]];
        }
    }
    picture.hash = hash;
    picture.colours = static_cast<int>(colours.size());
    return picture;
}

} // namespace kvo::control

static const kvo::control::CommandRegistration windowsCommand("windows", [](const QJsonObject&) {
    return kvo::control::success({{"windows", kvo::control::visibleWindows()}});
});

// A disk that takes syncMs for each sync of a whole-file write; each sync is noted as one line
// (the name of what was synced) in the file log names, so that a scenario counts them after the
// program has gone.
static const kvo::control::CommandRegistration slowDiskCommand("disk.slow", [](const QJsonObject& a) {
    const int syncMs = a.value("syncMs").toInt();
    const std::string log = a.value("log").toString().toStdString();
    const int logFd = log.empty() ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    kvo::setWholeFileCalls({nullptr, [syncMs, logFd](int fd) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
                                const int synced = ::fsync(fd);
                                if (logFd >= 0) {
                                    char name[512];
                                    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name,
                                                                 sizeof name - 1);
                                    name[n > 0 ? n : 0] = '\n';
                                    [[maybe_unused]] const ssize_t w = ::write(logFd, name, std::size_t(n > 0 ? n : 0) + 1);
                                }
                                return synced;
                            }});
    return kvo::control::success();
});

// The macro names a plain function.
static void startControlChannel() { kvo::control::startChannel(); }
Q_COREAPP_STARTUP_FUNCTION(startControlChannel)
