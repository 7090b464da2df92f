/*
 * Runs one start of the screen saver. It claims the single running instance or hands the start to
 * the one already running, and handles the password and configure starts directly. Otherwise it
 * sets up the optional trace log, creates one window per target area and enters the Qt event loop.
 * writeToLog reaches the log through an atomic pointer, which the destructor clears before the log
 * is freed. The first window created becomes main_; its destruction quits the application, and
 * every window removes itself from windows_ as it is destroyed.
 */
#include "saver_app.h"

#include "config_sheet.h"
#include "trace_log.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <sys/utsname.h>

#ifndef VISTRELLE_VERSION
#define VISTRELLE_VERSION "0.0.0"
#endif

namespace vistrelle {
namespace {

// Set in exec when tracing starts, and cleared by the destructor only if it still points at this
// app's log.
std::atomic<TraceLogFile*> activeLog{nullptr};

void writeToLog(const std::string& line)
{
    if (TraceLogFile* log = activeLog.load())
        log->line(line);
}

} // namespace

QList<QRect> saverWindowRects(const SaverSettings& s, const QList<QRect>& screens, const QRect& primary)
{
    if (s.disableMultiMonitor)
        return {primary};
    if (s.splitScreen) {
        const int cx = primary.width(), cy = primary.height(), w = cx / 2, h = cy / 2;
        const int x = primary.x(), y = primary.y();
        // Split mode uses the primary screen's four quarters, and the right and bottom pieces take
        // the odd pixel. A 1921x1081 screen gives widths 960 and 961 and heights 540 and 541.
        return {QRect(x, y, w, h), QRect(x + w, y, cx - w, h), QRect(x, y + h, w, cy - h), QRect(x + w, y + h, cx - w, cy - h)};
    }
    // When no screen is listed, the primary rect alone is used.
    return screens.isEmpty() ? QList<QRect>{primary} : screens;
}

std::vector<std::string> traceLogHeader(bool alphaBlend)
{
    std::vector<std::string> lines;
    lines.push_back(std::string("Vistrelle v") + VISTRELLE_VERSION);
    struct utsname u {};
    if (uname(&u) == 0)
        lines.push_back(std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine);
    lines.push_back(std::string("Qt Version ") + qVersion() + " (" + qPrintable(QGuiApplication::platformName()) + ")");
    if (alphaBlend)
        lines.push_back("AlphaBlend Windows feature Enabled");
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        char text[64];
        std::snprintf(text, sizeof text, "Screen Size: %d,%d", screen->size().width(), screen->size().height());
        lines.push_back(text);
        std::snprintf(text, sizeof text, "Bits/Pixel: %d", screen->depth());
        lines.push_back(text);
    }
    lines.push_back("");
    return lines;
}

SaverApp::SaverApp() = default;

SaverApp::~SaverApp()
{
    // Swapped out first, so the destroyed handlers that erase from windows_ during each delete do
    // not change the vector being iterated.
    std::vector<SaverWindow*> left;
    left.swap(windows_);
    for (SaverWindow* w : left)
        delete w;
    if (log_ && activeLog.load() == log_.get()) {
        setTraceSink(nullptr);
        activeLog.store(nullptr);
    }
}

bool SaverApp::activateRunningSaver()
{
    instance_ = std::make_unique<SaverInstance>(QFile::encodeName(saverStateFolder()).toStdString());
    // Only the first claim goes on. A later start asks the running instance to come forward and
    // then exits.
    if (instance_->claim() == SaverInstance::Start::First)
        return true;
    instance_->bringRunningForward();
    return false;
}

void SaverApp::listenForSecondStart()
{
    const int socket = instance_ ? instance_->listen() : -1;
    if (socket < 0)
        return;
    secondStarts_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(secondStarts_.get(), &QSocketNotifier::activated, [this] {
        // Drains every waiting start on each notification, and each one brings the main window
        // forward when there is one.
        while (instance_->takeWaitingStart()) {
            if (main_) {
                main_->showNormal();
                main_->raise();
                main_->activateWindow();
            }
        }
    });
}

void SaverApp::broadcastUserCmd(int cmd)
{
    for (SaverWindow* w : windows_)
        w->UserCmd(cmd);
}

void SaverApp::closeAllWindows()
{
    closing_ = true;
    // Queued so each close runs after this loop returns, because a close can delete the window and
    // erase it from windows_.
    for (SaverWindow* w : windows_)
        QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
}

void SaverApp::showMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vistrelle"), text, QMessageBox::Ok, main_);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool SaverApp::addSaverWindow(const QRect* rect, QWindow* parent)
{
    if (rect)
        TraceLog("Monitor Rect=(%d,%d)-(%d,%d)", rect->left(), rect->top(), rect->right() + 1, rect->bottom() + 1);
    SaverWindowOptions options;
    options.smallPreview = smallPreview_;
    // Only the first window, created while main_ is still null, may play sound.
    options.noSound = main_ != nullptr;
    options.hasParent = parent != nullptr;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        options.displayDepth = screen->depth() > 8 ? 24 : screen->depth();
    auto* window = new SaverWindow(*this, options);
    window->setWindowTitle(QString());
    if (parent) {
        // winId forces the native window to exist so that its handle can be reparented into the
        // foreign window.
        window->winId();
        window->windowHandle()->setParent(parent);
        window->setGeometry(QRect(QPoint(0, 0), parent->geometry().size()));
        window->show();
    } else {
        window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        const QRect area = rect ? *rect : QGuiApplication::primaryScreen()->geometry();
        window->setGeometry(area);
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (!window->windowHandle()) {
        TraceLog("Create Window Failed !");
        delete window;
        return false;
    }
    if (!main_)
        main_ = window;
    windows_.push_back(window);
    return true;
}

bool SaverApp::createSaverWindows(const StartCommand& start)
{
    if (start.hasParent || smallPreview_) {
        TraceLog("Creating preview window or window with a parent (Preview=%d hWnd=%llx)", int(smallPreview_),
                 static_cast<unsigned long long>(start.parent));
        // A preview needs the foreign parent found in exec; without it nothing is created and the
        // start fails.
        if (!foreignParent_)
            return false;
        addSaverWindow(nullptr, foreignParent_);
    } else {
        std::unique_ptr<QSettings> store = openSaverSettings();
        const SaverSettings settings = readSaverSettings(*store);
        QList<QRect> screens;
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back(screen->geometry());
        QScreen* primary = QGuiApplication::primaryScreen();
        if (!primary)
            return false;
        if (settings.disableMultiMonitor) {
            addSaverWindow(nullptr, nullptr);
        } else {
            for (const QRect& r : saverWindowRects(settings, screens, primary->geometry()))
                addSaverWindow(&r, nullptr);
        }
    }
    return main_ != nullptr || !windows_.empty();
}

int SaverApp::exec(const StartCommand& start)
{
    if (!activateRunningSaver())
        return 0;
    std::unique_ptr<QSettings> store = openSaverSettings();
    const SaverSettings settings = readSaverSettings(*store);
    const bool alphaBlend = settings.alphaBlend != 0;
    switch (start.type) {
    case kStartPassword:
        std::printf("The password of the screen saver is kept by the desktop's screen locker; set it there.\n");
        return 0;
    case kStartConfigure: {
        instance_.reset();  // a show may start while the settings are open
        ConfigSheet sheet(*store);
        sheet.exec();
        return 0;
    }
    default:
        break;
    }
    if (start.hasParent) {
        smallPreview_ = true;
        foreignParent_ = start.parent ? QWindow::fromWinId(WId(start.parent)) : nullptr;
        if (foreignParent_) {
            const QRect r = foreignParent_->geometry();
            // A parent larger than 320x200 gets a full show inside that window rather than a small
            // preview.
            if (r.width() > 320 && r.height() > 200)
                smallPreview_ = false;
        }
    }
    if (!smallPreview_) {
        trace_ = settings.trace != 0;
        if (trace_) {
            const QString folder = saverStateFolder();
            if (!folder.isEmpty()) {
                // The header callback runs when the log file is first opened, which happens on the
                // first traced line.
                log_ = std::make_unique<TraceLogFile>(folder + QStringLiteral("/Vistrelle.log"),
                                                      [alphaBlend] { return traceLogHeader(alphaBlend); });
                activeLog.store(log_.get());
                setTraceSink(writeToLog);
            }
            TraceLog("StartType= %d", start.type);
        }
    }
    listenForSecondStart();
    if (!createSaverWindows(start))
        return 1;
    // The full-screen show takes the keyboard and the mouse, so that input meant to end it never
    // reaches a program under it whatever the window manager focuses.
    if (!start.hasParent) {
        main_->grabKeyboard();
        main_->grabMouse();
    }
    // When main_ is destroyed the event loop ends, and the QPointer main_ becomes null.
    QObject::connect(main_.data(), &QObject::destroyed, qApp, &QCoreApplication::quit);
    main_->setAttribute(Qt::WA_DeleteOnClose);
    for (SaverWindow* w : windows_)
        QObject::connect(w, &QObject::destroyed, [this, w] { std::erase(windows_, w); });
    for (SaverWindow* w : windows_)
        w->setAttribute(Qt::WA_DeleteOnClose);
    return QApplication::exec();
}

} // namespace vistrelle
