#include "kvoText.h"

#include "kvo/debug.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "text_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace kvo::text;

constexpr int kManagerWindowId = 600001;

class TextManagerWindow final : public kvo::HiddenWindow {
public:
    TextManagerWindow(KvoHWnd parent, TextManager& manager) : HiddenWindow(parent, kManagerWindowId), manager_(manager) {}
    ~TextManagerWindow() override { kvo::destroyWindow(hwnd()); }
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return manager_.handleMessage(message, static_cast<intptr_t>(wParam), lParam);
    }

private:
    TextManager& manager_;
};

struct TextModule {
    TextManager manager{peerKernelPort()};
    SelectiveSendInfo sendInfo{};
    std::unique_ptr<TextManagerWindow> window;
};

std::unique_ptr<TextModule> g_module;
KvoHWnd g_uiParent = 0;

TextModule& module()
{
    if (!g_module) {
        g_module = std::make_unique<TextModule>();
        g_module->manager.setHubPoster(
            [](KvoHWnd hub, unsigned m, intptr_t w, intptr_t l) { kvo::postMessage(hub, m, static_cast<uintptr_t>(w), l); });
    }
    return *g_module;
}

} // namespace

KVO_API int kvoText_Startup(KvoHWnd parent)
{
    if (BvCKernel_GetMaxRemoteClientCount() != MAX_REMOTE_CLIENTS) {
        kvo::debugOutput("Sorry... Library Version does not matched(Text Manager) !");
        return 0;
    }
    if (g_module && g_module->window)
        peerKernelPort().setManagerWindow(0);
    g_module.reset();
    g_uiParent = 0;
    TextModule& m = module();
    m.window = std::make_unique<TextManagerWindow>(parent, m.manager);
    if (!m.window->hwnd())
        return 0;
    peerKernelPort().setManagerWindow(m.window->hwnd());
    return 1;
}

KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent)
{
    g_uiParent = uiParent;
    module().manager.setHub(uiParent);
}

KVO_API int kvoText_Cleanup(void)
{
    g_uiParent = 0;
    if (!g_module)
        return 0;
    const bool hadWindow = g_module->window != nullptr;
    if (hadWindow)
        peerKernelPort().setManagerWindow(0);
    g_module.reset();
    return hadWindow ? 1 : 0;
}

KVO_API void kvoText_SetSelectiveSendInfo(int slot, int on)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
        return;
    TextModule& m = module();
    m.sendInfo.target[slot] = on;
    int selected = 0;
    for (int t : m.sendInfo.target)
        selected += t != 0;
    m.sendInfo.selective = selected >= 1 && selected < MAX_REMOTE_CLIENTS ? 1 : 0;
    m.manager.setSendInfo(m.sendInfo);
}

KVO_API int kvoText_SendMessage(int addressee, const char* text, int /*length*/, int echo)
{
    if (!text)
        return 0;
    return module().manager.sendText(addressee, std::string_view(text, strnlen(text, 4096)), echo != 0);
}

KVO_API int kvoText_ShowMessage(const char* text, int /*unused*/)
{
    if (!text)
        return 0;
    return module().manager.showSystemLine(std::string_view(text, strnlen(text, 4096)));
}

KVO_API int kvoText_GetSoundPlayName(char* out)
{
    if (!out)
        return 0;
    auto& queue = module().manager.soundQueue();
    if (queue.empty())
        return 0;
    // Paths are bounded where they are queued; the copy is bounded again for the caller's 260 bytes.
    const std::string& path = queue.front();
    const std::size_t n = std::min<std::size_t>(path.size(), 259);
    std::memcpy(out, path.data(), n);
    out[n] = 0;
    queue.pop_front();
    return 1;
}
