/*
 * Exports the text module's C entry points over one lazily built module holding the text manager,
 * send targets, room data and the chat window. Startup checks the peer kernel's client count and
 * loads the emoticons. It also makes a hidden window that the kernel posts to and that runs the
 * manager's backlog timer. CreateText should follow Startup, since the chat posts sentence
 * insertions to that window's handle. Cleanup destroys the module after telling the kernel that no
 * manager window remains.
 */
#include "kvoText.h"

#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/window.h"
#include "text_box_dlg.h"
#include "text_library.h"
#include "text_manager.h"
#include "text_pictures.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace kvo::text;

constexpr int kManagerWindowId = 600001;
constexpr std::size_t kRoomInfoSize = 520;
// The timer that shows what the peers' backlogs hold when their budgets allow again.
constexpr uintptr_t kBacklogTimer = 1;

std::string userIniPath() { return GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini"; }

class TextManagerWindow final : public kvo::HiddenWindow {
public:
    TextManagerWindow(KvoHWnd parent, TextManager& manager) : HiddenWindow(parent, kManagerWindowId), manager_(manager)
    {
        const KvoHWnd window = hwnd();
        // The manager asks to be woken after a delay; the delay is clamped to 0..60000 ms and
        // restarts the single backlog timer.
        manager_.setWakeUp([window](int64_t delayMs) {
            kvo::setTimer(window, kBacklogTimer, static_cast<uint32_t>(std::clamp<int64_t>(delayMs, 0, 60000)));
        });
    }
    ~TextManagerWindow() override
    {
        // The wake-up is cleared first, so the manager cannot set a timer on a window that is
        // being destroyed.
        manager_.setWakeUp(nullptr);
        kvo::destroyWindow(hwnd());
    }
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kvo::WM_TIMER && wParam == kBacklogTimer) {
            // Killing the timer makes each wake-up fire only once.
            kvo::killTimer(hwnd(), kBacklogTimer);
            manager_.showBacklogs();
            return 0;
        }
        if (message == WM_TEXTMNGR_INSERT_SENTENCE)
            return manager_.insertSentence(lParam, userIniPath()) ? 1 : 0;
        return manager_.handleMessage(message, static_cast<intptr_t>(wParam), lParam);
    }

private:
    TextManager& manager_;
};

struct TextModule {
    TextManager manager{peerKernelPort()};
    SelectiveSendInfo sendInfo{};
    LastLink lastLink;
    char roomInfo[kRoomInfoSize] = {};
    int audioSendType = 0;
    intptr_t roomMember = 0;
    std::unique_ptr<TextManagerWindow> window;
    QPointer<CTextBoxDlg> chat;

    // The chat is deleted in the body, before the manager that holds it as its view; the QPointer
    // is null if kvoText_DeleteText already deleted it.
    ~TextModule() { delete chat.data(); }
};

std::unique_ptr<TextModule> g_module;
// The emoticon list lives until the library is unloaded.
std::vector<QImage> g_emoticons;

TextModule& module()
{
    if (!g_module) {
        g_module = std::make_unique<TextModule>();
        g_module->manager.setHubPoster(
            [](KvoHWnd hub, unsigned m, intptr_t w, intptr_t l) { kvo::postMessage(hub, m, static_cast<uintptr_t>(w), l); });
    }
    return *g_module;
}

CTextBoxDlg* chatWindow() { return g_module ? g_module->chat.data() : nullptr; }

void resetModule()
{
    // The kernel port forgets the manager window before the module, and the window with it, is
    // destroyed.
    if (g_module && g_module->window)
        peerKernelPort().setManagerWindow(0);
    g_module.reset();
}

} // namespace


KVO_API int kvoText_Startup(KvoHWnd parent)
{
    if (peerKernelPort().maxRemoteClientCount() != MAX_REMOTE_CLIENTS) {
        kvo::prompter().messageBox(parent, "Sorry... Library Version does not matched(Text Manager) !", "", kvo::MB_OK);
        return 0;
    }
    // A repeated startup drops the previous module first.
    resetModule();
    kvo::skin::setResourceModule(QStringLiteral("text"));
    g_emoticons = cutEmoticons(kvo::skin::loadBitmapResource(text_pictures::kEmoticonStrip));
    TextModule& m = module();
    m.window = std::make_unique<TextManagerWindow>(parent, m.manager);
    if (!m.window->hwnd())
        return 0;
    peerKernelPort().setManagerWindow(m.window->hwnd());
    return 1;
}

KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent) { module().manager.setHub(uiParent); }

KVO_API int kvoText_Cleanup(void)
{
    if (!g_module)
        return 0;
    const bool hadWindow = g_module->window != nullptr;
    resetModule();
    return hadWindow ? 1 : 0;
}

KVO_API void kvoText_SetSelectiveSendInfo(int slot, int on)
{
    if (!kvoIsSlot(slot))
        return;
    TextModule& m = module();
    kvoSetSendTarget(&m.sendInfo, slot, on);
    m.manager.setSendInfo(m.sendInfo);
}

KVO_API int kvoText_CreateText(void)
{
    TextModule& m = module();
    if (m.chat)
        return 1;
    ChatWindowContext context;
    context.manager = &m.manager;
    context.lastLink = &m.lastLink;
    context.emoticons = &g_emoticons;
    context.userIniPath = userIniPath();
    context.captureFolder = GetProgramPath(FOLDER_CAPTEXT);
    context.folders.image = GetProgramPath(FOLDER_IMAGE);
    context.folders.voice = GetProgramPath(FOLDER_VOICE);
    context.folders.presentation = GetProgramPath(FOLDER_PRESENTATION);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        context.pixelsPerInch = static_cast<int>(screen->logicalDotsPerInchY());
    m.manager.setPixelsPerInch(context.pixelsPerInch);
    const KvoHWnd managerWindow = m.window ? m.window->hwnd() : 0;
    // The chat's sentence number n travels as lParam to the manager window, which hands it to
    // insertSentence together with the user ini path.
    context.insertSentence = [managerWindow](int n) {
        kvo::postMessage(managerWindow, WM_TEXTMNGR_INSERT_SENTENCE, 0, n);
    };
    m.chat = CTextBoxDlg::create(std::move(context));
    m.manager.setChatView(m.chat.data());
    return 1;
}

KVO_API int kvoText_DeleteText(void)
{
    CTextBoxDlg* chat = chatWindow();
    if (!chat)
        return 0;
    delete chat;
    return 1;
}

KVO_API void kvoText_ClearText(void)
{
    if (CTextBoxDlg* chat = chatWindow())
        chat->ClearDisplay();
}

KVO_API int kvoText_SendMessage(int addressee, const char* text, int /*length*/, int echo)
{
    if (!text)
        return 0;
    // Text is read up to its first NUL or 4096 bytes; the length argument is not used.
    return module().manager.sendText(addressee, std::string_view(text, strnlen(text, 4096)), echo != 0);
}

KVO_API int kvoText_ShowMessage(const char* text, int /*unused*/)
{
    if (!text)
        return 0;
    return module().manager.showSystemLine(std::string_view(text, strnlen(text, 4096)));
}

KVO_API void kvoText_SetAudioSendType(int type) { module().audioSendType = type; }

KVO_API void kvoText_ShowTextWindow(int show)
{
    if (CTextBoxDlg* chat = chatWindow())
        chat->ShowAll(show);
}

KVO_API void kvoText_SetRoomInfo(const void* info)
{
    // info must point to at least kRoomInfoSize bytes, and all of them are copied.
    if (info)
        std::memcpy(module().roomInfo, info, kRoomInfoSize);
}

KVO_API void kvoText_SendFunctionKey(int /*key*/) {}

KVO_API void kvoText_SetTPW(const uint8_t* percent)
{
    CTextBoxDlg* chat = chatWindow();
    if (!percent || !chat)
        return;
    // A value of 100 or more means fully opaque, so the transparency is cleared.
    if (*percent >= 100)
        chat->ClearTransparency();
    else
        chat->SetTransparency(*percent);
}

KVO_API void kvoText_ResetTPW(void)
{
    if (CTextBoxDlg* chat = chatWindow())
        chat->ClearTransparency();
}

KVO_API int kvoText_GetSoundPlayName(char* out)
{
    if (!out)
        return 0;
    // Each call takes the oldest queued sound; out must hold 260 bytes, since the path is cut to
    // 259 bytes and then terminated.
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

KVO_API int kvoText_GetURL(char* out)
{
    if (!out)
        return 0;
    return module().lastLink.copyTo(out) ? 1 : 0;
}

KVO_API void kvoText_ShowCurPosition(const char* text)
{
    CTextBoxDlg* chat = chatWindow();
    if (text && chat)
        chat->positionLine()->SetText(std::string(text, strnlen(text, 4096)));
}

KVO_API void kvoText_SetRoomMember(intptr_t member) { module().roomMember = member; }

KVO_API int kvoText_IsExistTextBox(void) { return chatWindow() ? 1 : 0; }

KVO_API int kvoText_IsVisibleTextBox(void)
{
    const CTextBoxDlg* chat = chatWindow();
    return chat && chat->isVisible() ? 1 : 0;
}

KVO_API void kvoText_EnableAllWindow(int enable)
{
    if (CTextBoxDlg* chat = chatWindow())
        chat->setEnabled(enable != 0);
}
