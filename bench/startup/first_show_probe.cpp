// Preloaded into a program by the start-up benchmark (never shipped): once the program's first
// top-level window has painted, it writes the monotonic time of that paint, the count of shared
// objects loaded, whether the browser engine and OpenGL's driver are among them, the window's
// class, the resident memory (KiB) and the thread count to the descriptor KVO_FIRST_SHOW_FD, and
// ends the program at once. With KVO_FIRST_SHOW_SHARE_GL=1 it first asks Qt, before the program
// makes its application, for the OpenGL context shared by all windows: the preparation a browser
// drawing through OpenGL needs when it is set up at start, measured beside the program without it.
#include "kvo/testing/process_memory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <link.h>
#include <unistd.h>

namespace {

struct Loaded {
    int objects = 0;
    bool browserEngine = false;
    bool openGlDriver = false;
};

int countObject(dl_phdr_info* info, size_t, void* data)
{
    auto* loaded = static_cast<Loaded*>(data);
    ++loaded->objects;
    if (info->dlpi_name && std::strstr(info->dlpi_name, "libQt6WebEngineCore"))
        loaded->browserEngine = true;
    // Mesa's drivers load LLVM; a GL-less start loads neither.
    if (info->dlpi_name && (std::strstr(info->dlpi_name, "_dri.so") || std::strstr(info->dlpi_name, "libLLVM")))
        loaded->openGlDriver = true;
    return 0;
}

// The threads of this process now.
long threadCount()
{
    std::error_code error;
    long threads = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error))
        ++threads;
    return error ? -1 : threads;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (painted_ || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || (widget->windowFlags() & Qt::WindowType_Mask) == Qt::Popup ||
            (widget->windowFlags() & Qt::WindowType_Mask) == Qt::ToolTip)
            return false;
        painted_ = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long at = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        const std::string window = widget->metaObject()->className();
        // Read once the paint is on its way to the screen.
        QTimer::singleShot(0, [at, window] {
            Loaded loaded;
            dl_iterate_phdr(countObject, &loaded);
            char line[512];
            const int n = std::snprintf(line, sizeof line, "shown %lld %d %d %d %ld %ld %s\n", at, loaded.objects,
                                        loaded.browserEngine ? 1 : 0, loaded.openGlDriver ? 1 : 0,
                                        kvo::test::processMemory(::getpid()).residentKb, threadCount(), window.c_str());
            const char* fd = std::getenv("KVO_FIRST_SHOW_FD");
            if (n > 0 && write(fd ? std::atoi(fd) : STDOUT_FILENO, line, size_t(n)) < 0)
                _exit(3);
            _exit(0);
        });
        return false;
    }

private:
    bool painted_ = false;
};

void install()
{
    static FirstPaint filter;
    QCoreApplication::instance()->installEventFilter(&filter);
}

__attribute__((constructor)) void shareOpenGlAtStart()
{
    const char* share = std::getenv("KVO_FIRST_SHOW_SHARE_GL");
    if (share && std::strcmp(share, "1") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
