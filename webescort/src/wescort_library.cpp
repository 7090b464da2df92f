/*
 * Creates the module-wide manager on start-up and destroys it on clean-up, and writes the start
 * page into the config folder when that file is not there yet. Start-up resets the module,
 * installs the page and builds a factory from whichever window factory was set, then registers the
 * new manager with the peer kernel. Clean-up unregisters the manager from the kernel and empties
 * the drawing store before releasing it.
 */
#include "wescort_library.h"

#include "browser_window_loader.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace kvo::wescort {
namespace {
std::unique_ptr<CWescortMngrWnd> g_manager;
EscortWindowFactory g_factory;

// The page every member's window starts on, in his own program folder.
constexpr char kStartPageHtml[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Web Escort</title></head>
<body style="font-family: sans-serif; margin: 40px">
<h2>Web Escort</h2>
<p>The room's controller browses here, and every member follows.</p>
</body></html>
)";

// An existing file is left unchanged. Errors from the checks are held in the error code, not
// thrown, so a failed directory creation only shows up as a failed write.
void installStartPage(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream(path, std::ios::binary) << kStartPageHtml;
}
} // namespace

WescortModule& wescortModule()
{
    static WescortModule module;
    return module;
}

CWescortMngrWnd* wescortManager() { return g_manager.get(); }

void setEscortWindowFactory(EscortWindowFactory factory) { g_factory = std::move(factory); }

int wescortStartup(KvoHWnd parent)
{
    WescortModule& m = wescortModule();
    // The kernel can be set before start-up (a test or driver); the default peer kernel is used
    // only when none is.
    if (!m.kernel)
        m.kernel = &peerKernelPort();
    if (m.kernel->maxRemoteClientCount() != MAX_REMOTE_CLIENTS) {
        kvo::prompter().messageBox(parent, "Sorry... Library Version does not matched(White Board Manager) !", "",
                                   kvo::MB_OK);
        return 0;
    }
    // Releases any earlier manager before the module is reset, so only one manager is registered
    // with the kernel.
    g_manager.reset();
    m.reset(GetProgramPath(FOLDER_CONFIG) + kStartPageFile);
    installStartPage(m.defaultPage);
    EscortWindowFactory make = g_factory ? g_factory : EscortWindowFactory(loadBrowserWindow);
    // The chosen factory is copied into the lambda, so a later setEscortWindowFactory does not
    // change this manager.
    EscortWindowFactory factory = [make](CWescortMngrWnd& manager) {
        return openBrowserWindow(manager, make, geteuid() == 0);
    };
    g_manager = std::make_unique<CWescortMngrWnd>(parent, m, std::move(factory));
    return g_manager->hwnd() != 0;
}

int wescortCleanup()
{
    WescortModule& m = wescortModule();
    m.uiParent = 0;
    if (m.kernel)
        m.kernel->setManagerWindow(0);
    m.store.ClearAllPages();
    m.store.ClearSelection();
    // Returns 1 only when a manager existed to release; a second clean-up returns 0.
    const bool had = g_manager != nullptr;
    g_manager.reset();
    return had ? 1 : 0;
}

} // namespace kvo::wescort
