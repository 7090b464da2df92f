/*
 * Holds the library's one module state and its one manager window, and builds or tears them down
 * for the exports. acsryStartup binds any unset port to the kernels' exports and Qt's dialogs,
 * checks the peer's slot count, resets the per-session fields and makes a fresh manager.
 * acsryCleanup clears the registrations and destroys the manager.
 */
#include "acsry_module.h"

#include "acsry_mngr_wnd.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/window.h"

#include <QDir>
#include <QStandardPaths>

#include <cstring>

namespace kvo::acsry {
namespace {
std::unique_ptr<CAcsryMngrWnd> g_manager;
}

bool AcsryModule::postToHub(uint32_t message, intptr_t lParam) const
{
    // With no hub set it gives false without posting.
    return uiParent != 0 && kvo::postMessage(uiParent, message, 0, lParam);
}

AcsryModule& acsryModule()
{
    static AcsryModule module;
    return module;
}

CAcsryMngrWnd* acsryManager() { return g_manager.get(); }

std::string RejectionText(std::string_view userId)
{
    return "[" + std::string(userId) + "] rejects to receive your message.";
}

std::string DesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

std::string HomeFolder() { return QDir::homePath().toStdString(); }

int acsryStartup(KvoHWnd parent)
{
    AcsryModule& m = acsryModule();
    if (!m.server)
        m.server = &serverKernelPort();
    if (!m.peer)
        m.peer = &peerKernelPort();
    if (!m.chooser)
        m.chooser = &dialogFileChooser();
    // The check comes before any reset, so a refused start-up leaves the earlier session's fields
    // as they were.
    if (m.peer->maxRemoteClientCount() != 9)
        return 0;
    m.ownUserId.clear();
    m.uiParent = 0;
    m.rejectMode = false;
    m.requests = std::make_unique<CAcsryRequests>(*m.server);
    m.requests->reset();
    // The old manager is destroyed before the new one registers with the kernels.
    g_manager.reset();
    g_manager = std::make_unique<CAcsryMngrWnd>(parent, m);
    if (!g_manager->hwnd())
        return 0;
    const std::string download = GetProgramPath(FOLDER_DOWNLOAD);
    kvo::ensureDirectory(download);
    char folder[RECEIVE_FOLDER_SIZE] = {};
    // At most 1023 bytes of the path go into the zeroed buffer, so it always ends in a zero.
    std::strncpy(folder, download.c_str(), sizeof folder - 1);
    m.peer->setReceiveFolder(folder);
    return 1;
}

int acsryCleanup()
{
    AcsryModule& m = acsryModule();
    m.uiParent = 0;
    if (m.peer)
        m.peer->setManagerWindow(0);
    if (m.server)
        m.server->setManagerWindow(0);
    if (m.requests)
        m.requests->reset();
    m.firstMessages.clear();
    const bool had = g_manager != nullptr;
    g_manager.reset();
    return had ? 1 : 0;
}

} // namespace kvo::acsry
