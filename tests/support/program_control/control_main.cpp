// The channel itself: registered commands, the reader of the standard input on the program's
// event loop, and the helpers every feature's commands share.
#include "control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace kvo::control {
namespace {

std::map<QString, Command>& commands()
{
    static std::map<QString, Command> table;
    return table;
}

QString shortClassName(const QObject* object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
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
            if (!line.isEmpty())
                answer(line);
        }
    }

    QSocketNotifier notifier_;
    QByteArray pending_;
};

void startChannel()
{
    // Owned by the application, so that it goes with the event loop it reads on.
    auto* reader = new InputReader;
    reader->setParent(QCoreApplication::instance());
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

QJsonArray visibleWindows()
{
    QJsonArray names;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            names.append(shortClassName(widget) + (widget->objectName().isEmpty() ? "" : "#" + widget->objectName()));
    return names;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

void typeText(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

void pressKey(QWidget* widget, int key, int modifiers)
{
    QTest::keyClick(widget, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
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

// The macro names a plain function.
static void startControlChannel() { kvo::control::startChannel(); }
Q_COREAPP_STARTUP_FUNCTION(startControlChannel)
