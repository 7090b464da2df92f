#include "hub/hub.h"

namespace kvo::app {

CHubWnd::CHubWnd(const LibraryTable& libraries, Prompter& prompter)
    : HiddenWindow(0, 0)
    , libraries_(libraries)
    , prompter_(prompter)
{
}

CHubWnd::~CHubWnd()
{
    destroy();
}

int CHubWnd::create()
{
    return startupModules(libraries_, prompter_, hwnd());
}

void CHubWnd::destroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    cleanupModules(libraries_);
    if (onDestroyed_)
        onDestroyed_();
}

intptr_t CHubWnd::onMessage(uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE) {
        destroy();
        return 0;
    }
    return 0;
}

} // namespace kvo::app
