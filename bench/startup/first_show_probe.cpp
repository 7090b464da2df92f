// Preloaded into a program by the start-up benchmark (never shipped): when the program's first
// top-level window is shown, it writes the monotonic time, the count of shared objects loaded
// and whether the browser engine is among them to the descriptor KVO_FIRST_SHOW_FD, and ends
// the program at once.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <link.h>
#include <unistd.h>

namespace {

struct Loaded {
    int objects = 0;
    bool browserEngine = false;
};

int countObject(dl_phdr_info* info, size_t, void* data)
{
    auto* loaded = static_cast<Loaded*>(data);
    ++loaded->objects;
    if (info->dlpi_name && std::strstr(info->dlpi_name, "libQt6WebEngineCore"))
        loaded->browserEngine = true;
    return 0;
}

class FirstShow : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || (widget->windowFlags() & Qt::WindowType_Mask) == Qt::Popup ||
            (widget->windowFlags() & Qt::WindowType_Mask) == Qt::ToolTip)
            return false;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        Loaded loaded;
        dl_iterate_phdr(countObject, &loaded);
        char line[512];
        const int n = std::snprintf(line, sizeof line, "shown %lld %d %d %s\n",
                                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, loaded.objects,
                                    loaded.browserEngine ? 1 : 0, widget->metaObject()->className());
        const char* fd = std::getenv("KVO_FIRST_SHOW_FD");
        if (n > 0 && write(fd ? std::atoi(fd) : STDOUT_FILENO, line, size_t(n)) < 0)
            _exit(3);
        _exit(0);
    }
};

void install()
{
    static FirstShow filter;
    QCoreApplication::instance()->installEventFilter(&filter);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
