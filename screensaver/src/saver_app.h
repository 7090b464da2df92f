#pragma once
// The application: what a start does (run the show on every screen, configure, preview into
// a given window, or tell that the desktop keeps the password), the single running instance,
// the trace log and the saver windows it makes.
// Owner: the GUI thread.
#include "saver_files.h"
#include "saver_instance.h"
#include "saver_settings.h"
#include "saver_window.h"
#include "start_command.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSocketNotifier>

#include <memory>
#include <vector>

class QWindow;

namespace vistrelle {

// Where the windows of the full-screen show go: inside the parent when one was given; else
// the primary screen alone (DisableMultiMonitor), its four quarters (SplitScreen), or every
// screen in the order the system lists them.
QList<QRect> saverWindowRects(const SaverSettings& settings, const QList<QRect>& screens, const QRect& primary);

// The header lines of the trace log.
std::vector<std::string> traceLogHeader(bool alphaBlend);

class SaverApp : public SaverHost {
public:
    SaverApp();
    ~SaverApp() override;

    // The whole start; the exit code of the program (the event loop runs inside while windows
    // are shown).
    int exec(const StartCommand& start);

    bool closing() const override { return closing_; }
    void setClosing() override { closing_ = true; }
    void broadcastUserCmd(int cmd) override;
    void closeAllWindows() override;
    void showMessage(const QString& text) override;

    const std::vector<SaverWindow*>& windows() const { return windows_; }

private:
    bool activateRunningSaver();
    void listenForSecondStart();
    bool createSaverWindows(const StartCommand& start);
    bool addSaverWindow(const QRect* rect, QWindow* parent);

    bool closing_ = false;
    bool smallPreview_ = false;
    bool trace_ = false;
    std::unique_ptr<TraceLogFile> log_;
    std::unique_ptr<SaverInstance> instance_;
    std::unique_ptr<QSocketNotifier> secondStarts_;
    std::vector<SaverWindow*> windows_;
    QPointer<SaverWindow> main_;
    QWindow* foreignParent_ = nullptr;
};

} // namespace vistrelle
