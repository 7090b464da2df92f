/*
 * Opens serial ports by number and runs the head link over one of them. SerialPortTable owns the
 * open ports keyed by number. SerialLink opens one port through that table and writes command
 * frames from the owner's thread, pausing between frames that follow closely. Its reader thread
 * turns incoming bytes into replies, queues them under a lock and posts a notice to the manager
 * window. stop wakes and joins the reader before the table closes the port, so the reader never
 * touches a closed port.
 */
#include "serial_link.h"

#include "head_protocol.h"
#include "kvo/debug.h"
#include "kvo/window.h"

#include <cstring>

namespace kvo::head {

int SerialPortTable::open(int port, int baud, std::string* error)
{
    if (port < 1 || port > 255)
        return -1;
    // A port already in the table is refused rather than reopened, so an open handle is never
    // replaced.
    if (ports_.count(port))
        return -3;
    auto opened = SerialPort::open(device_(port), baud, error);
    if (!opened)
        return 0;
    ports_[port] = std::move(opened);
    return port;
}

void SerialPortTable::close(int port)
{
    ports_.erase(port);
}

bool SerialPortTable::isOpen(int port) const
{
    return ports_.count(port) != 0;
}

SerialPort* SerialPortTable::port(int port) const
{
    const auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second.get();
}

int SerialPortTable::pending(int port) const
{
    SerialPort* p = this->port(port);
    return p ? p->pending() : 0;
}

bool SerialPortTable::read(int port, void* buffer, int n)
{
    if (n < 0 || n > 30000)
        return false;
    // The buffer is zeroed first, so a failed or short read leaves zeros rather than stale bytes.
    std::memset(buffer, 0, std::size_t(n));
    SerialPort* p = this->port(port);
    return p && p->read(buffer, std::size_t(n));
}

bool SerialPortTable::write(int port, const void* data, int n)
{
    if (n < 0 || n > 30000)
        return false;
    SerialPort* p = this->port(port);
    return p && p->write(data, std::size_t(n));
}

SerialLink::SerialLink(SerialPortTable& table, std::function<void()> pause, uint32_t pauseMs, const kvo::Clock& clock)
    : table_(table), pause_(std::move(pause)), pauseMs_(pauseMs), clock_(clock)
{
}

SerialLink::~SerialLink()
{
    stop();
}

int SerialLink::start(int port, KvoHWnd manager)
{
    // Any running link is stopped first, so one link uses at most one reader thread and one port.
    stop();
    std::string error;
    const int result = table_.open(port, kLinkBaud, &error);
    if (result <= 0) {
        debugOutput("camera head: port %d not opened: %s", port, error.c_str());
        return result;
    }
    port_ = port;
    open_ = true;
    {
        // Replies from an earlier run are dropped before the new reader starts filling the queue.
        std::lock_guard guard(lock_);
        queue_.clear();
    }
    running_ = true;
    // Reset before the thread starts, so a signal left from the last stop does not reach the new
    // reader.
    stop_.reset();
    reader_ = std::thread(&SerialLink::readLoop, this, table_.port(port), manager);
    return result;
}

void SerialLink::stop()
{
    // A second stop, or a stop before any start, does nothing; open_ guards the join and the
    // close.
    if (!open_)
        return;
    open_ = false;
    running_ = false;
    stop_.signal();
    if (reader_.joinable())
        reader_.join();
    table_.close(port_);
}

void SerialLink::sendHeadFrame(uint8_t command, uint8_t p1, uint8_t p2)
{
    if (!open_)
        return;
    const HeadFrameBytes frame = encodeHeadFrame(command, p1, p2);
    // For example, with pauseMs 50 a frame written 20 ms after the last one runs the pause first.
    // A frame written 60 ms after, or the very first frame, goes out at once.
    if (pause_ && sentAny_ && clock_.now() - lastSentAt_ < pauseMs_)
        pause_();
    table_.write(port_, frame.data(), int(frame.size()));
    sentAny_ = true;
    lastSentAt_ = clock_.now();
}

std::vector<HeadReply> SerialLink::takeReplies()
{
    std::lock_guard guard(lock_);
    // The queue is copied and cleared under the lock, so replies the reader adds meanwhile wait
    // for the next call.
    std::vector<HeadReply> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

std::size_t SerialLink::dropped() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

void SerialLink::readLoop(SerialPort* port, KvoHWnd manager)
{
    HeadFrameReader reader;
    uint8_t buffer[256];
    while (running_) {
        // Woken by close(): no periodic look at running_ while the line is quiet.
        if (!port->waitReadable(-1, stop_))
            continue;
        const std::size_t n = port->readSome(buffer, sizeof buffer);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto reply = reader.feed(buffer[i]);
            if (!reply)
                continue;
            std::lock_guard guard(lock_);
            // A full queue keeps the replies not yet handled: the newest is the one dropped.
            if (queue_.size() >= kQueueSlots) {
                ++dropped_;
                continue;
            }
            queue_.push_back(*reply);
            any = true;
        }
        // One notice is posted per read batch that queued at least one reply, not one per reply;
        // takeReplies drains them all at once.
        if (any)
            postMessage(manager, WM_RMTCONMNGR_HEAD_FRAME, 0, 0);
    }
}

} // namespace kvo::head
