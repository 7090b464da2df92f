#include "browser_window_loader.h"

#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>

// The context every new OpenGL context of the process shares with: QtGui exports both, and
// declares them only in its private headers.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace kvo::wescort {

std::string browserRefusal(bool runningAsRoot, const char* disableSandbox, const char* chromiumFlags)
{
    if (!runningAsRoot)
        return {};
    if (disableSandbox && std::strcmp(disableSandbox, "0") != 0 && *disableSandbox)
        return {};
    if (chromiumFlags && std::strstr(chromiumFlags, "--no-sandbox"))
        return {};
    return "The Web Escort cannot run as root: its browser does not run without its sandbox, which "
           "protects this computer from web pages. Start kavuno as an ordinary user to use the Web Escort.";
}

std::unique_ptr<EscortWindow> openBrowserWindow(CWescortMngrWnd& manager, const EscortWindowFactory& make,
                                                bool runningAsRoot)
{
    const std::string refusal =
        browserRefusal(runningAsRoot, std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!refusal.empty()) {
        // Refused before the box opens: packets that arrive while it is open must not try again.
        manager.refuseWindow();
        programBoxes().show({"wescort-refusal", {}, refusal, "kavuno", MB_OK | MB_ICONERROR, {}});
        return nullptr;
    }
    return make ? make(manager) : nullptr;
}

namespace {

// The module sits beside the library (or beside the program a test links the library into).
std::string browserModulePath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&browserModulePath), &info) || !info.dli_fname)
        return kBrowserModuleFile;
    return (std::filesystem::path(info.dli_fname).parent_path() / kBrowserModuleFile).string();
}

void deleteSharedContext()
{
    QOpenGLContext* context = qt_gl_global_share_context();
    qt_gl_set_global_share_context(nullptr);
    delete context;
}

// The browser engine draws through OpenGL contexts that share with the windows' own through the
// process-wide context. Qt makes that context at start only when asked before the application
// exists, and then every start of the program loads OpenGL (its driver, its threads, its memory)
// whether or not the browser ever opens. Made here, before the engine loads and before any
// window that shows the browser exists, it costs only a program that opens the browser. As Qt
// does at start, the context is shared even when the platform has no OpenGL to make it with: the
// engine looks for one and draws without it.
void shareContextsWithTheBrowser()
{
    if (qt_gl_global_share_context() || !QGuiApplication::instance())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Before the application's own clean-up, after the engine's (registered later, run earlier).
    qAddPostRoutine(deleteSharedContext);
}

BrowserModuleLoad loadBrowserModule()
{
    shareContextsWithTheBrowser();
    const std::string path = browserModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    BrowserModuleLoad loaded;
    if (module)
        loaded.entry = reinterpret_cast<BrowserModuleEntry>(dlsym(module, kBrowserModuleEntry));
    if (!loaded.entry) {
        const char* why = dlerror();
        loaded.failure = why ? why : path;
    }
    return loaded;
}

} // namespace

std::unique_ptr<EscortWindow> BrowserWindowLoader::operator()(CWescortMngrWnd& manager)
{
    if (!entry_ && failed_)
        return nullptr;
    if (!entry_) {
        const BrowserModuleLoad loaded = load_();
        entry_ = loaded.entry;
        if (!entry_) {
            failed_ = true;
            prompter().messageBox(0, "The Web Escort's browser could not be loaded: " + loaded.failure, "kavuno",
                                  MB_OK | MB_ICONERROR);
            return nullptr;
        }
    }
    return std::unique_ptr<EscortWindow>(entry_(&manager));
}

std::unique_ptr<EscortWindow> loadBrowserWindow(CWescortMngrWnd& manager)
{
    // Loaded once and never unloaded: the windows it makes and the engine it starts live as long
    // as the process.
    static BrowserWindowLoader loader(loadBrowserModule);
    return loader(manager);
}

} // namespace kvo::wescort
