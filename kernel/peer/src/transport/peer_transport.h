#pragma once
// The kernel's sockets: the core window (the listeners and UDP sockets of the data and voice
// ports, and each slot's TCP connections with their readers) and the listeners of the sharing
// and board channels, with the writes that go out through them. Start-up opens the core window
// on the thread that runs the window loop before any worker thread starts, and clean-up closes
// everything once they have stopped; in between any thread may write. Before the core window is
// open, or after it closed, nothing goes out.
#include "core_window.h"
#include "channels/channel_acceptor.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvo::peer {

struct PeerSlot;

class PeerTransport {
public:
    PeerTransport();
    ~PeerTransport();
    PeerTransport(const PeerTransport&) = delete;
    PeerTransport& operator=(const PeerTransport&) = delete;

    // Makes the core window under parent with its sockets; false when the window could not be
    // made (Close then takes down what was made).
    bool Open(SocketHost& host, KvoHWnd parent);
    // Closes the channel listeners, then the core window with every socket.
    void Close();

    // Null while closed.
    CCoreWnd* core() { return core_.get(); }
    ChannelAcceptor& sharingAcceptor() { return sharingAcceptor_; }
    ChannelAcceptor& boardAcceptor() { return boardAcceptor_; }

    // One packet to the slot: over its TCP connection of that port when the slot is in TCP
    // mode, else as a datagram to its address. False when it could not go.
    bool sendToSlot(Port port, int slot, const PeerSlot& peer, const void* data, std::size_t length);
    // One datagram on the data port to an address that has no slot.
    bool sendAnswer(const std::string& address, const void* data, std::size_t length);
    // One packet on the slot's TCP connection of that port (bounded); false without one.
    bool writeTcp(Port port, int slot, const void* data, std::size_t length);
    // The connections a TCP-mode set-up opened become the slot's.
    bool attachTcp(int slot, net::Socket data, net::Socket voice);
    // Closes the slot's TCP voice connection, then its data connection when asked too.
    void closeTcp(int slot, bool alsoData);

private:
    ChannelAcceptor sharingAcceptor_;
    ChannelAcceptor boardAcceptor_;
    std::unique_ptr<CCoreWnd> core_;
};

} // namespace kvo::peer
