/*
 * Connects scenario tests to the running saver over stdin and stdout. The constructor installs
 * SaverApp's windowMade hook, which reports each new window and gives it a shown hook that saves a
 * grab of it as a PNG. A notifier on stdin calls readCommand, which cuts the input into lines;
 * command turns each line into synthetic mouse and key events on the first window. Every report is
 * one compact JSON object per line.
 */
#include "test_driver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace vistrelle {
namespace {

void emitLine(const QJsonObject& object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    // Flushing each line lets a test reading a pipe see the event at once rather than when the
    // buffer fills.
    std::fflush(stdout);
}

} // namespace

TestDriver::TestDriver(SaverApp& app, QString grabFolder) : app_(app), folder_(std::move(grabFolder))
{
    app_.windowMade = [this](SaverWindow& window, int index) {
        emitLine({{"event", "window"}, {"index", index}, {"width", window.width()}, {"height", window.height()}});
        window.shown = [this, &window, index](const QString& path) {
            // The count is shared by all windows and raised before use, so the first grab of
            // window 0 is shot-0-1.png, and the next grab of any window is numbered 2.
            const QString shot = QString("%1/shot-%2-%3.png").arg(folder_).arg(index).arg(++shots_);
            window.grab().save(shot);
            emitLine({{"event", "shown"}, {"window", index}, {"file", path}, {"grab", shot}});
        };
    };
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, [this] { readCommand(); });
}

TestDriver::~TestDriver() { emitLine({{"event", "exit"}}); }

void TestDriver::readCommand()
{
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At end of input or on a read error the notifier is switched off so it stops firing; a last
    // line without a line feed is never run.
    if (n <= 0) {
        input_->setEnabled(false);
        return;
    }
    pending_.append(buffer, n);
    // A read may end mid-line or hold several lines; each complete line is run and removed, and
    // the rest waits in pending_.
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        command(QString::fromUtf8(pending_.left(end)).trimmed());
        pending_.remove(0, end + 1);
    }
}

void TestDriver::command(const QString& line)
{
    // With no window yet, a command is dropped without a done line.
    if (app_.windows().empty())
        return;
    SaverWindow* window = app_.windows().front();
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    if (words[0] == QLatin1String("move") && words.size() == 3) {
        const QPointF p(words[1].toDouble(), words[2].toDouble());
        QMouseEvent event(QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    } else if (words[0] == QLatin1String("key") && words.size() == 2) {
        static const std::pair<const char*, int> keys[] = {
            {"space", Qt::Key_Space}, {"enter", Qt::Key_Return}, {"left", Qt::Key_Left}, {"backspace", Qt::Key_Backspace}};
        // A single character is upper-cased to its key code, so "a" gives Qt::Key_A; the named
        // keys override this.
        int key = words[1].size() == 1 ? words[1].toUpper()[0].unicode() : 0;
        for (const auto& [name, code] : keys)
            if (words[1] == QLatin1String(name))
                key = code;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, words[1].size() == 1 ? words[1] : QString());
        QCoreApplication::sendEvent(window, &event);
    } else if (words[0] == QLatin1String("click") && words.size() == 2) {
        const Qt::MouseButton button = words[1] == QLatin1String("right")    ? Qt::RightButton
                                       : words[1] == QLatin1String("middle") ? Qt::MiddleButton
                                                                             : Qt::LeftButton;
        const QPointF p(10, 10);
        QMouseEvent event(QEvent::MouseButtonPress, p, window->mapToGlobal(p), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    // Done is reported for every nonempty command, recognised or not.
    emitLine({{"event", "done"}, {"command", line}});
}

} // namespace vistrelle
