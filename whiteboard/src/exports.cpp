#include "kvoWboard.h"

#include "board_library.h"
#include "board_module.h"
#include "board_recovery.h"
#include "board_window.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/paths.h"
#include "kvo/program_end.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/wboard/board_window_messages.h"
#include "kvoCKernel.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvo::wboard {

namespace {
std::unique_ptr<KernelBoardLink> g_link;
std::unique_ptr<BoardModule> g_module;
std::unique_ptr<CWBrdMngrWnd> g_manager;
// The start's notices that wait for the user's first window; dropped with the library.
std::unique_ptr<QObject> g_startNotices;

bool kernelSaysAdministrator()
{
    char userId[64] = {};
    BvCKernel_GetRemoteClientUserID(9, userId);
    userId[sizeof userId - 1] = 0;
    return BvCKernel_IsAdministrator(userId) != 0;
}
} // namespace

BoardModule* boardModule() { return g_module.get(); }
CWBrdMngrWnd* boardManager() { return g_manager.get(); }
KernelBoardLink* boardLink() { return g_link.get(); }

int KernelBoardLink::putBoardData(const void* data, int length)
{
    return BvCKernel_PutCapWbrdData(data, length, &info_);
}

int KernelBoardLink::putBoardDataTo(int slot, const void* data, int length)
{
    if (!kvoIsSlot(slot))
        return 0;
    SelectiveSendInfo one{};
    kvoSetSendTarget(&one, slot, 1);
    return BvCKernel_PutCapWbrdData(data, length, &one);
}

int KernelBoardLink::putBoardDataExcept(unsigned leftOut, const void* data, int length)
{
    // The selection as it stands, every connected slot when there is none, less those left out.
    SelectiveSendInfo some = info_;
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
        if (!info_.selective)
            some.target[slot] = 1;
        if (leftOut & (1u << slot))
            some.target[slot] = 0;
    }
    int selected = 0;
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        selected += some.target[slot] != 0;
    if (selected == 0)
        return 0;
    some.selective = 1;
    return BvCKernel_PutCapWbrdData(data, length, &some);
}

void KernelBoardLink::setTarget(int slot, int on)
{
    kvoSetSendTarget(&info_, slot, on);
}

CWBrdMngrWnd::CWBrdMngrWnd(KvoHWnd parent, BoardModule& module) : HiddenWindow(parent, kControlId), module_(module)
{
    module_.messages.setSendEnabled(1);
    module_.messages.setView(this);
    BvCKernel_SetWBrdMngrhWnd(hwnd());
}

CWBrdMngrWnd::~CWBrdMngrWnd()
{
    destroyWindow(hwnd());
    BvCKernel_SetWBrdMngrhWnd(0);
    module_.messages.setView(nullptr);
    module_.pictures.empty();
    module_.uiParent = 0;
    module_.clearLists();
    delete module_.window;
    module_.window = nullptr;
}

intptr_t CWBrdMngrWnd::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    switch (message) {
    case WM_WBRDMNGR_DATA_ARRIVED: {
        std::vector<uint8_t> buffer(8192);
        unsigned length = unsigned(buffer.size());
        int privateFlag = 0;
        if (!BvCKernel_GetRcvWbrdData(int(lParam), buffer.data(), &length, &privateFlag))
            return 1;
        const std::size_t size = std::min<std::size_t>(length, buffer.size());
        module_.messages.OnWbrdDataReceived(int(lParam), buffer.data(), size);
        if (module_.receiveObserver)
            module_.receiveObserver(int(lParam), size);
        return 1;
    }
    case WM_WBRDMNGR_SEND_ENABLE:
        module_.messages.setSendEnabled(int(lParam));
        return 1;
    default:
        return 0;
    }
}

int CWBrdMngrWnd::createBoard(int x, int y)
{
    if (module_.window) {
        module_.window->showNormal();
        return 1;
    }
    auto* window = new CDlgClbrBoard(module_);
    window->move(x, y);
    window->resize(800, 600);
    window->show();
    return 1;
}

bool CWBrdMngrWnd::readyForMessage()
{
    if (!module_.window && module_.autoRun)
        createBoard(0, 0);
    return module_.window && module_.window->isVisible();
}

void CWBrdMngrWnd::objectArrived(int page, const BoardObject&) { repaint(page); }

void CWBrdMngrWnd::repaint(int page)
{
    if (module_.window && page == module_.store.currentPage())
        module_.window->canvas()->invalidate();
}

void CWBrdMngrWnd::pageChanged()
{
    if (module_.window)
        postMessage(module_.window->hwnd(), WM_DRAWDLG_PAGE_CHANGED, 0, 0);
}

void CWBrdMngrWnd::setZoom(int step)
{
    if (module_.window)
        module_.window->SetZoomIndex(step);
}

void CWBrdMngrWnd::setGridLines(int on)
{
    if (module_.window)
        module_.window->canvas()->setGridOn(on != 0);
}

void CWBrdMngrWnd::boardEmptying()
{
    if (module_.window)
        module_.window->keepBeforeEmptied();
}

} // namespace kvo::wboard

using namespace kvo::wboard;

namespace {

std::string settingsPath() { return GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini"; }

// Where the end writes what is held when its own place refuses it: the program's folder, then
// folders on other disks; those take the next start's words too where the settings file does not.
// The folders aside are made only where something may go there: an end with nothing held leaves
// none behind.
DrawingKeeper::EndPlaces endPlaces(bool makeAside = true)
{
    DrawingKeeper::EndPlaces places{{kvo::programRoot()}, settingsPath(), kvo::asideFolders(makeAside)};
    places.folders.insert(places.folders.end(), places.recordFolders.begin(), places.recordFolders.end());
    return places;
}

void endKeeping(BoardModule& module) { module.keeper.end(endPlaces(module.keeper.holding())); }

// The user quits while part of his drawing that the room emptied is held because the disk
// refused it: he is told what becomes of it as the program ends. Asked from his own click, as
// the board's save question is, so its box may run its loop; the end has no Cancel (the board's
// question at the end has none), so it only tells.
void tellHeldDrawingAtQuit()
{
    if (!g_module || !g_module->keeper.held() || kvo::programEnding() || kvo::fromOutsideNow())
        return;
    kvo::prompter().messageBox(0, g_module->keeper.heldAtQuitText(endPlaces()), "kavuno",
                               kvo::MB_OK | kvo::MB_ICONWARNING);
}

// The library's quit question while it runs.
int g_quitQuestion = 0;

// The start's notices are placed clear of the window the user works in (kvo/outside_boxes.h);
// shown before his first window (the login window) is active, they are placed as if it were not
// there and stand over its fields. So they wait for it, or at most kStartNoticeWait.
void showOnceTheUserLooks(std::function<void()> show)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    if (!g_startNotices)
        g_startNotices = std::make_unique<QObject>();
    QObject* owner = g_startNotices.get();
    auto pending = std::make_shared<std::function<void()>>(std::move(show));
    const auto once = [pending] {
        if (auto run = std::exchange(*pending, nullptr))
            run();
    };
    if (QApplication::activeWindow()) {
        QTimer::singleShot(0, owner, once);
        return;
    }
    auto* watch = new QObject(owner);
    QObject::connect(application, &QGuiApplication::focusWindowChanged, watch, [once, watch](QWindow* window) {
        if (!window || !QApplication::activeWindow())
            return;
        // Shown on a later turn, once the window stands where it is placed.
        QTimer::singleShot(0, watch->parent(), once);
        watch->deleteLater();
    });
    QTimer::singleShot(int(kvo::intervalMs(kStartNoticeWait)), watch, [once, watch] {
        once();
        watch->deleteLater();
    });
}

} // namespace

KVO_API int kvoClbrBoard_Startup(KvoHWnd parent)
{
    if (BvCKernel_GetMaxRemoteClientCount() != 9) {
        kvo::prompter().messageBox(0, "Sorry... Library Version does not matched(ClbrBoard Manager) !", "kavuno",
                                   kvo::MB_OK);
        return 0;
    }
    g_manager.reset();
    g_module.reset();
    kvo::skin::setResourceModule(QStringLiteral("wboard"));
    g_link = std::make_unique<KernelBoardLink>();
    g_module = std::make_unique<BoardModule>(*g_link, GetProgramPath(FOLDER_PROGRAM));
    g_module->isSelfAdministrator = kernelSaysAdministrator;
    if (QApplication::instance())
        g_module->defaultText = defaultTextFormat(QApplication::primaryScreen() ? int(QApplication::primaryScreen()->logicalDotsPerInchY()) : 96);
    g_module->pictures.create();
    g_manager = std::make_unique<CWBrdMngrWnd>(parent, *g_module);
    if (!g_quitQuestion)
        g_quitQuestion = kvo::addQuitQuestion(tellHeldDrawingAtQuit);
    const std::string settings = settingsPath();
    const std::string recovered = takeRecoveredBoardNotice(settings);
    // What the last end wrote of the drawing the room emptied, or lost: told until read.
    const std::vector<std::string> records = kvo::asideFolders(false);
    const std::string heldEnd = owedHeldDrawingNotice(settings, records);
    // Once the program's loop runs and the user's first window is there: the start goes on
    // meanwhile.
    if (!recovered.empty())
        showOnceTheUserLooks([recovered] {
            kvo::programBoxes().show({"board-recovery", {}, recovered, "kavuno", kvo::MB_OK | kvo::MB_ICONINFORMATION, {}});
        });
    if (!heldEnd.empty())
        showOnceTheUserLooks([heldEnd, settings, records] {
            kvo::programBoxes().show({"board-held-end", {}, heldEnd, "kavuno", kvo::MB_OK | kvo::MB_ICONINFORMATION,
                                      [settings, records](int) { heldDrawingNoticeRead(settings, records); }});
        });
    return g_manager->hwnd() ? 1 : 0;
}

KVO_API int kvoClbrBoard_Cleanup(void)
{
    if (!g_module)
        return 0;
    g_module->captureRunning = 0;
    g_startNotices.reset();
    kvo::removeQuitQuestion(std::exchange(g_quitQuestion, 0));
    endKeeping(*g_module);
    g_manager.reset();
    g_module.reset();
    g_link.reset();
    return 1;
}

KVO_API void kvoClbrBoard_SetUIParenthWnd(KvoHWnd uiParent)
{
    if (g_module)
        g_module->uiParent = uiParent;
}

KVO_API void kvoClbrBoard_SetSelectiveSendInfo(int slot, int on)
{
    if (g_link)
        g_link->setTarget(slot, on);
}

KVO_API void kvoClbrBoard_SetStartPoint(void*, int) {}

KVO_API int kvoClbrBoard_CreateClbrBoard(int x, int y, int)
{
    return g_manager ? g_manager->createBoard(x, y) : 0;
}

KVO_API void kvoClbrBoard_DeleteClbrBoard(void)
{
    if (g_module && g_module->window)
        g_module->window->closeForProgram();
    // The program's end, which may go without its clean-up (the display gone): what the room
    // emptied and is still held is written now.
    if (g_module && kvo::programEnding())
        endKeeping(*g_module);
}

KVO_API void kvoClbrBoard_SetAdministrator(int on)
{
    if (g_module)
        g_module->messages.setAdministratorMode(on);
}

KVO_API void kvoClbrBoard_ScannerCapture(void) {}

KVO_API int kvoClbrBoard_RequestPageInfo(void)
{
    if (!g_module)
        return 0;
    return g_module->messages.SendBoardOp(OP_PAGE_INFO_REQUEST, nullptr, g_module->store.currentPage());
}

KVO_API int kvoClbrBoard_ShowWarningMessage(const char* text, int kind)
{
    if (g_module && g_module->window)
        g_module->window->ShowWarningMessage(text, kind);
    return 0;
}

KVO_API void kvoClbrBoard_SetCapMessageDisp(int on)
{
    if (g_module)
        g_module->captureNoticeOff = on;
}

KVO_API int kvoClbrBoard_IsCapMessageDisp(void) { return g_module ? g_module->captureNoticeOff : 0; }

KVO_API int kvoClbrBoard_NewUserConnected(int slot)
{
    return g_module ? boardNewcomer(*g_module, slot) : 0;
}

KVO_API void kvoClbrBoard_UserDisconnected(int, int, int) {}

KVO_API void kvoClbrBoard_SetOwner(int owner)
{
    if (g_module)
        g_module->boardOwner = owner;
}

KVO_API void kvoClbrBoard_SetTray(int toTray)
{
    if (!g_manager || !g_module)
        return;
    CDlgClbrBoard* window = g_module->window;
    if (toTray == 1) {
        if (window && window->isVisible()) {
            window->hide();
            g_manager->hiddenToTray = true;
        }
    } else if (toTray == 0 && g_manager->hiddenToTray) {
        if (window)
            window->show();
        g_manager->hiddenToTray = false;
    }
}

KVO_API void kvoClbrBoard_EnableAllWindow(int enable)
{
    if (g_module && g_module->window)
        g_module->window->setEnabled(enable != 0);
}
