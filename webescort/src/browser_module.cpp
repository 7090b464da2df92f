// The browser module's one export: the web escort window, made for the library's manager.
#include "browser_window_loader.h"
#include "kvo/export.h"
#include "wescort_library.h"

#include <type_traits>

KVO_API kvo::wescort::EscortWindow* kvoWescortBrowser_OpenWindow(kvo::wescort::CWescortMngrWnd* manager)
{
    if (!manager)
        return nullptr;
    return kvo::wescort::makeWebEscortDialog(*manager).release();
}

static_assert(std::is_same_v<decltype(&kvoWescortBrowser_OpenWindow), kvo::wescort::BrowserModuleEntry>);
