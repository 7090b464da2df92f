#include "hub/hub.h"
#include "hub/qt_hub_windows.h"
#include "libraries/library_ports.h"
#include "panel/hub_panel_host.h"
#include "startup/end_on_exit.h"
#include "startup/library_sequence.h"
#include "startup/program_settings.h"
#include "startup/termination_signals.h"

#include "kvo/application.h"
#include "kvo/browser_engine_switches.h"
#include "kvo/debug.h"
#include "kvo/instance_lock.h"
#include "kvo/paths.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/secret_store.h"
#include "kvo/skin/skin_resources.h"

#include <QApplication>
#include <QIcon>

#include <memory>

namespace {

// From the end's last answer (Exit, the main window closed), the longest the program may take to
// end: a signal's bound.
constexpr int kEndBoundMs = 2000;

constexpr const char* kAlreadyRunningText =
    "It seems kavuno has been running already. If not, it is probably still alive internally due to abnormal "
    "close at the previous run. Please check it in the system monitor (or with \"pgrep -a kavuno\" in a terminal) "
    "and end it there.";

void setProgramIcon()
{
    // The icon is where desktops look for it, in share/icons beside the program's own share/kavuno.
    const QString installed = QString::fromStdString(kvo::assetsRoot() + "../icons/hicolor/128x128/apps/kavuno.png");
    QApplication::setWindowIcon(QIcon::fromTheme("kavuno", QIcon(installed)));
}

} // namespace

int main(int argc, char** argv)
{
    // The lock lives until the process ends; the kernel drops it however the process ends.
    kvo::InstanceLock instance;
    const auto lock = instance.acquire(kvo::InstanceLock::defaultPath("kavuno"));
    // Before any thread starts, so that every thread leaves these signals to the one that waits.
    // A refused copy keeps the default handling: a signal simply ends it.
    if (lock != kvo::InstanceLock::Result::HeldElsewhere)
        kvo::app::TerminationSignals::blockTerminationSignals();

    kvo::wescort::ProgramArguments arguments(argc, argv);
    kvo::Application app(arguments.count(), arguments.values());
    app.setApplicationName("kavuno");
    app.setDesktopFileName("kavuno");
    app.setQuitOnLastWindowClosed(false);
    setProgramIcon();

    if (lock == kvo::InstanceLock::Result::HeldElsewhere) {
        kvo::debugOutput("kavuno: another copy is running\n");
        kvo::prompter().messageBox(0, kAlreadyRunningText, "kavuno", kvo::MB_ICONINFORMATION);
        return 1;
    }

    kvo::skin::setResourceModule(QStringLiteral("app"));
    const kvo::app::LibraryPorts libraries = kvo::app::realLibraryPorts();
    kvo::app::QtHubWindows windows(libraries.comm);
    kvo::app::QtHubShell shell([&windows]() -> QWidget* { return windows.panelWidget(); });
    const auto beginEnd = [] {
        kvo::beginProgramEnd();
        kvo::endProcessWithin(kEndBoundMs, 0);
    };
    auto hub = std::make_unique<kvo::app::CHubWnd>(kvo::app::realLibraryTable(), kvo::prompter(),
                                                   kvo::desktopSecretStore(),
                                                   kvo::app::HubPorts{libraries, windows, shell, beginEnd});
    windows.setHub(hub.get());
    kvo::app::HubPanelHost panelHost(*hub, shell);
    windows.setPanelFactory(
        [&panelHost, libraries](int) { return kvo::app::createMainPanel(libraries, panelHost); });
    shell.setHub(hub->hwnd());
    // exit, not quit: a quit is refused by any window that refuses to close, and once the
    // program is ending its windows are left as they are until the process goes.
    hub->setOnDestroyed([] { QCoreApplication::exit(0); });
    int rc = 0;
    {
        kvo::app::TerminationSignals endOnSignal;
        hub->create();
        // The toolkit ends the process itself when the display goes: what a close keeps is kept.
        kvo::app::EndOnExit endOnExit([&hub] { hub->keepForExit(); });
        rc = app.exec();
    }
    // After a signal the hub is still open: it closes here, once nothing is left on the stack.
    hub.reset();
    rc = kvo::app::writeSettingsLeftAtEnd(rc);
    kvo::debugOutput("kavuno: ended\n");
    // What the end could not keep (held drawing no disk took) the status says as well.
    rc = kvo::endStatus(rc);
    // Whatever the statics do on their way out, the process ends in time.
    kvo::endProcessWithin(kvo::app::EndOnExit::kExitBoundMs, rc);
    return rc;
}
