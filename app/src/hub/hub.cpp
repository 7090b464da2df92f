#include "hub/hub.h"

#include "kvo/debug.h"

namespace kvo::app {

CHubWnd::CHubWnd(const LibraryTable& libraries, Prompter& prompter, SecretStore& secrets)
    : HiddenWindow(0, 0)
    , libraries_(libraries)
    , prompter_(prompter)
    , secrets_(secrets)
{
}

CHubWnd::~CHubWnd()
{
    destroy();
}

int CHubWnd::create()
{
    const int started = startupModules(libraries_, prompter_, hwnd());
    debugOutput(started ? "kavuno: all libraries started\n" : "kavuno: not every library started\n");
    restoreSettings(settings_, libraries_, secrets_);
    created_ = true;
    return started;
}

void CHubWnd::destroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (created_)
        saveSettingsOnExit(settings_, libraries_, secrets_, prompter_);
    cleanupModules(libraries_);
    debugOutput("kavuno: libraries cleaned up\n");
    if (onDestroyed_)
        onDestroyed_();
}

intptr_t CHubWnd::onMessage(uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        destroy();
    return 0;
}

} // namespace kvo::app
