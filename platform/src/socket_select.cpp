// Socket notices as window messages. A notifier watches the socket on the window's owner
// thread; after each notice it stays quiet until the window has handled that notice, so a
// notice the window has not acted on yet is not repeated, and one it did not act on (data
// left unread, a connection left waiting) is told again.
#include "socket_select.h"

#include "kvo/net.h"
#include "kvo/window.h"
#include "window_registry.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <sys/socket.h>

namespace kvo::net {
namespace {

struct Selection {
    int fd = -1;
    KvoHWnd window = 0;
    uint32_t message = 0;
    unsigned events = 0;
    bool listening = false;
    bool datagram = false;
    bool connectPending = false;
    QSocketNotifier* readNotifier = nullptr;  // lives on the window's owner thread
    QSocketNotifier* writeNotifier = nullptr; // likewise
    bool alive = true;                        // guarded by the table mutex
};

struct SelectionTable {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Selection>> byFd;
};

SelectionTable& table()
{
    static SelectionTable* instance = new SelectionTable; // sockets may close during exit
    return *instance;
}

bool alive(const Selection& selection)
{
    std::lock_guard lock(table().mutex);
    return selection.alive;
}

// Under the table mutex; any thread.
void retire(Selection& selection)
{
    selection.alive = false;
    for (QSocketNotifier* notifier : {selection.readNotifier, selection.writeNotifier}) {
        if (!notifier)
            continue;
        if (notifier->thread() == QThread::currentThread())
            notifier->setEnabled(false);
        notifier->deleteLater();
    }
}

void drop(const std::shared_ptr<Selection>& selection)
{
    std::lock_guard lock(table().mutex);
    auto it = table().byFd.find(selection->fd);
    if (it != table().byFd.end() && it->second == selection)
        table().byFd.erase(it);
    if (selection->alive)
        retire(*selection);
}

bool notify(const Selection& selection, unsigned event, int error)
{
    if (!(selection.events & event))
        return true;
    return postMessage(selection.window, selection.message, static_cast<uintptr_t>(selection.fd),
                       static_cast<intptr_t>(event | (static_cast<unsigned>(error) << 16)));
}

// Re-arms the notifier once the notice just posted has been handled: both go through the
// owner thread's event queue, in order.
void rearmAfterNotice(const std::shared_ptr<Selection>& selection, QSocketNotifier* notifier)
{
    QMetaObject::invokeMethod(
        notifier,
        [selection, notifier] {
            if (alive(*selection))
                notifier->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void onReadable(const std::shared_ptr<Selection>& selection)
{
    if (!alive(*selection))
        return;
    QSocketNotifier* notifier = selection->readNotifier;
    notifier->setEnabled(false);
    unsigned event = FD_READ;
    int error = 0;
    if (selection->listening) {
        event = FD_ACCEPT;
    } else if (!selection->datagram) {
        // A stream that is readable but has nothing to read was closed by the peer (or failed).
        char byte;
        const ssize_t n = ::recv(selection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            event = FD_CLOSE;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            notifier->setEnabled(true);
            return;
        } else if (n < 0) {
            event = FD_CLOSE;
            error = errno;
        }
    }
    if (!notify(*selection, event, error)) {
        drop(selection); // the window is gone
        return;
    }
    // The close is told once; a notice the window did not ask for is not repeated, so that
    // unread data it never asked about does not keep the thread busy.
    if (event == FD_CLOSE || !(selection->events & event))
        return;
    rearmAfterNotice(selection, notifier);
}

void onWritable(const std::shared_ptr<Selection>& selection)
{
    if (!alive(*selection))
        return;
    selection->writeNotifier->setEnabled(false); // told once per registration
    bool posted = true;
    int error = 0;
    if (selection->connectPending) {
        selection->connectPending = false;
        socklen_t length = sizeof error;
        ::getsockopt(selection->fd, SOL_SOCKET, SO_ERROR, &error, &length);
        posted = notify(*selection, FD_CONNECT, error);
    }
    if (posted && error == 0)
        posted = notify(*selection, FD_WRITE, 0);
    if (!posted)
        drop(selection);
}

int socketOption(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : 0;
}

} // namespace

namespace detail {

void cancelSelections(int fd)
{
    std::lock_guard lock(table().mutex);
    auto it = table().byFd.find(fd);
    if (it == table().byFd.end())
        return;
    retire(*it->second);
    table().byFd.erase(it);
}

} // namespace detail

bool selectToWindow(const Socket& socket, KvoHWnd window, uint32_t message, unsigned events)
{
    if (!socket.valid())
        return false;
    const int fd = socket.fd();
    if (events != 0 && !kvo::detail::ownedByCurrentThread(window))
        return false;
    detail::cancelSelections(fd);
    if (events == 0)
        return true;

    auto selection = std::make_shared<Selection>();
    selection->fd = fd;
    selection->window = window;
    selection->message = message;
    selection->events = events;
    selection->listening = socketOption(fd, SO_ACCEPTCONN) != 0;
    selection->datagram = socketOption(fd, SO_TYPE) == SOCK_DGRAM;
    if (events & FD_CONNECT) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        selection->connectPending = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0;
    }
    if (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) {
        selection->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(selection->readNotifier, &QSocketNotifier::activated, selection->readNotifier,
                         [selection] { onReadable(selection); });
    }
    if (events & (FD_WRITE | FD_CONNECT)) {
        selection->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
        QObject::connect(selection->writeNotifier, &QSocketNotifier::activated, selection->writeNotifier,
                         [selection] { onWritable(selection); });
    }
    std::lock_guard lock(table().mutex);
    table().byFd[fd] = std::move(selection);
    return true;
}

} // namespace kvo::net
