#pragma once
// The serial link to the head: the table of open ports (numbers 1..255, each mapped to a
// device file) and the link that writes command frames and reads replies on a reader thread.
// Complete replies wait in a bounded queue; the manager window is told by a posted
// WM_RMTCONMNGR_HEAD_FRAME and takes them on its own thread, so stopping the link from that
// thread never waits on a delivery to itself.
// Owner: the manager window's thread (start, stop, send, takeReplies); the reader thread only
// fills the queue.
#include "kvo/clock.h"
#include "head_frame.h"
#include "kvo/serial_port.h"
#include "kvo/window_handle.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvo::head {

// Maps a port number to its device file (the setting's override, else /dev/ttyS{n-1}).
using DeviceForPort = std::function<std::string(int port)>;

class SerialPortTable {
public:
    explicit SerialPortTable(DeviceForPort device) : device_(std::move(device)) {}
    // -1 for a number outside 1..255, -3 when this table already has it open, 0 when the device
    // cannot be opened (or another program holds it), else the port number.
    int open(int port, int baud, std::string* error = nullptr);
    void close(int port);
    bool isOpen(int port) const;
    int pending(int port) const;
    // n from 0 to 30000: exactly n bytes when at least n are waiting (zero-filled otherwise).
    bool read(int port, void* buffer, int n);
    bool write(int port, const void* data, int n);
    SerialPort* port(int port) const;

private:
    DeviceForPort device_;
    std::map<int, std::unique_ptr<SerialPort>> ports_;
};

class SerialLink {
public:
    static constexpr std::size_t kQueueSlots = 30;

    // The head needs pauseMs between two frames: pause runs before a frame that follows the last
    // one sooner than that (tests pass none). A lone frame, such as the probe at start-up, is
    // written at once and holds up no one.
    SerialLink(SerialPortTable& table, std::function<void()> pause, uint32_t pauseMs = 0,
               const kvo::Clock& clock = kvo::systemClock());
    ~SerialLink();

    // Opens the port and starts the reader; the open result as SerialPortTable::open gives it.
    int start(int port, KvoHWnd manager);
    void stop();
    bool isOpen() const { return open_; }
    int port() const { return port_; }

    // Writes one command frame when the link is open, after the pause when the last frame was
    // written within it.
    void sendHeadFrame(uint8_t command, uint8_t p1, uint8_t p2);
    // The replies read since the last call, oldest first.
    std::vector<HeadReply> takeReplies();
    // Replies dropped because the queue was full.
    std::size_t dropped() const;

private:
    void readLoop(SerialPort* port, KvoHWnd manager);

    SerialPortTable& table_;
    std::function<void()> pause_;
    uint32_t pauseMs_;
    const kvo::Clock& clock_;
    bool sentAny_ = false;
    uint32_t lastSentAt_ = 0;
    bool open_ = false;
    int port_ = 0;
    std::atomic<bool> running_{false};
    net::WakeEvent stop_; // signalled to end the reader thread
    std::thread reader_;
    mutable std::mutex lock_;
    std::deque<HeadReply> queue_;
    std::size_t dropped_ = 0;
};

} // namespace kvo::head
