#pragma once
// The browser window lives in a module of its own (libkvoWescortBrowser.so beside the library),
// loaded when the window is first opened, so a program that links the web escort does not load
// the browser engine, nor start it, until the user opens the window. Owner: the user-interface
// thread.
#include "wescort_manager.h"

#include <functional>
#include <string>
#include <utility>

namespace kvo::wescort {

// The module's one entry: makes the web escort window for the manager and hands back its
// EscortWindow (the library owns it from then on).
inline constexpr char kBrowserModuleFile[] = "libkvoWescortBrowser.so";
inline constexpr char kBrowserModuleEntry[] = "kvoWescortBrowser_OpenWindow";
using BrowserModuleEntry = EscortWindow* (*)(CWescortMngrWnd* manager);

// Why the browser cannot run here, or empty when it can. The browser engine ends the whole
// process when run as root with its sandbox on; the sandbox is only ever off because the user
// said so (QTWEBENGINE_DISABLE_SANDBOX=1, or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS).
std::string browserRefusal(bool runningAsRoot, const char* disableSandbox, const char* chromiumFlags);

// Makes the window through make unless the browser cannot run: then the user is told why, once
// (the manager refuses the window from then on), and no window opens (nullptr).
std::unique_ptr<EscortWindow> openBrowserWindow(CWescortMngrWnd& manager, const EscortWindowFactory& make,
                                                bool runningAsRoot);

// What loading the module gives: its entry, or, without one, why it did not load.
struct BrowserModuleLoad {
    BrowserModuleEntry entry = nullptr;
    std::string failure;
};
using BrowserModuleLoader = std::function<BrowserModuleLoad()>;

// Loads the module through load on first use and opens its windows with the entry. A module that
// did not load is not tried again: every escort packet would try again, and say so again.
class BrowserWindowLoader {
public:
    explicit BrowserWindowLoader(BrowserModuleLoader load) : load_(std::move(load)) {}
    std::unique_ptr<EscortWindow> operator()(CWescortMngrWnd& manager);

private:
    BrowserModuleLoader load_;
    BrowserModuleEntry entry_ = nullptr;
    bool failed_ = false;
};

// The factory that loads the module beside the library on first use (once for the process) and
// opens its window.
std::unique_ptr<EscortWindow> loadBrowserWindow(CWescortMngrWnd& manager);

} // namespace kvo::wescort
