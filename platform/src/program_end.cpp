#include "kvo/program_end.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace kvo {
namespace {

std::atomic<bool> ending{false};

} // namespace

void endProgram()
{
    ending.store(true);
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued, so that it runs on the application's thread whichever loop it is in: exit()
    // returns every loop running there (a box's too) and keeps new ones from starting.
    QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool programEnding() { return ending.load(); }

} // namespace kvo
