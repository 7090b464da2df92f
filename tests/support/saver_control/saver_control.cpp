// Preloaded into Vistrelle by the screen saver scenarios ($KVO_SAVER_GRABS names a folder for the
// grabs). Each slide-show window is reported when it is first shown, and each picture it shows
// (its "shownFile" property) is grabbed into that folder and reported, one JSON line each on the
// standard output. Lines on the standard input give the first window input: "move X Y",
// "key NAME" (space, enter, left, backspace or a letter), "click left|right|middle"; "windows"
// lists the visible top-level windows and "close" closes them as their close boxes do.
// Everything runs on the program's user-interface thread.
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Writes the object as one compact JSON line and flushes at once, so a test reading the pipe sees
// each event as it happens.
void emitLine(const QJsonObject& object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Installed on the application as an event filter and as its child. It watches widgets named
// saverWindow and reads commands from file descriptor 0, all on the user-interface thread.
class SaverControl : public QObject {
public:
    SaverControl() : folder_(qEnvironmentVariable("KVO_SAVER_GRABS")), input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&input_, &QSocketNotifier::activated, this, [this] { readCommand(); });
    }

    // Returns false for every event, so the program still handles them all. A window is recorded
    // only on its first Show, so showing it again keeps its index, which is its place in windows_.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->objectName() != QLatin1String("saverWindow"))
            return false;
        if (event->type() == QEvent::Show && indexOf(widget) < 0) {
            windows_.push_back(widget);
            emitLine({{"event", "window"}, {"index", int(windows_.size()) - 1}, {"width", widget->width()},
                      {"height", widget->height()}});
        } else if (event->type() == QEvent::DynamicPropertyChange &&
                   static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "shownFile") {
            // A window whose first Show was not seen is reported as window -1.
            const int index = indexOf(widget);
            // shots_ counts across every window, so file names never repeat. Window 0's first
            // picture is shot-0-1.png, and a picture on window 1 next might be shot-1-2.png.
            const QString shot = QString("%1/shot-%2-%3.png").arg(folder_).arg(index).arg(++shots_);
            widget->grab().save(shot);
            emitLine({{"event", "shown"}, {"window", index}, {"file", widget->property("shownFile").toString()},
                      {"grab", shot}});
        }
        return false;
    }

private:
    // Linear search. The entry of a destroyed window holds null, so it matches no live widget.
    int indexOf(QWidget* widget) const
    {
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (windows_[i] == widget)
                return int(i);
        return -1;
    }

    // Reads at most 512 bytes per notification. A partial line waits in pending_ until its newline
    // arrives. End of input or a read error disables the notifier, so no later command is read.
    void readCommand()
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input_.setEnabled(false);
            return;
        }
        pending_.append(buffer, n);
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            command(QString::fromUtf8(pending_.left(end)).trimmed());
            pending_.remove(0, end + 1);
        }
    }

    void command(const QString& line)
    {
        // "windows": the visible top-level windows; "close": each closed as its close box does.
        if (line == QLatin1String("windows") || line == QLatin1String("close")) {
            // Lists and closes every visible top-level widget, saver windows or not.
            QJsonArray shown;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible()) {
                    shown.append(QJsonObject{{"class", QString::fromLatin1(widget->metaObject()->className())},
                                             {"title", widget->windowTitle()}});
                    if (line == QLatin1String("close"))
                        widget->close();
                }
            emitLine({{"event", "windows"}, {"windows", shown}});
            return;
        }
        // Other commands go to the first recorded window. Once that window is destroyed they are
        // dropped without a done line, as are blank lines.
        QWidget* window = windows_.empty() ? nullptr : windows_.front().data();
        if (!window)
            return;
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
            // A one-character word is sent as its upper-case code, so "a" gives Qt::Key_A with
            // text "a". The named keys override this. Any other longer word sends key 0 with no
            // text.
            int key = words[1].size() == 1 ? words[1].toUpper()[0].unicode() : 0;
            for (const auto& [name, code] : keys)
                if (words[1] == QLatin1String(name))
                    key = code;
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, words[1].size() == 1 ? words[1] : QString());
            QCoreApplication::sendEvent(window, &event);
        } else if (words[0] == QLatin1String("click") && words.size() == 2) {
            // Any word other than right or middle, including a misspelt one, presses the left
            // button.
            const Qt::MouseButton button = words[1] == QLatin1String("right")    ? Qt::RightButton
                                           : words[1] == QLatin1String("middle") ? Qt::MiddleButton
                                                                                 : Qt::LeftButton;
            // The press always lands at (10, 10) in the window, and no release follows.
            const QPointF p(10, 10);
            QMouseEvent event(QEvent::MouseButtonPress, p, window->mapToGlobal(p), button, button, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
        // Sent even when the word or word count matched nothing and no event was sent.
        emitLine({{"event", "done"}, {"command", line}});
    }

    QString folder_;
    QSocketNotifier input_;
    QByteArray pending_;
    std::vector<QPointer<QWidget>> windows_;
    int shots_ = 0;
};

void startSaverControl()
{
    auto* control = new SaverControl;
    control->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(control);
}

void reportExit() { emitLine({{"event", "exit"}}); }

} // namespace

// Qt runs this once the application object exists. reportExit runs when the application is
// destroyed, so a test sees the exit line then.
static void startControl()
{
    startSaverControl();
    qAddPostRoutine(reportExit);
}
Q_COREAPP_STARTUP_FUNCTION(startControl)
