#pragma once
// The application-sharing (10012) and board (10013) channels of the slots. A peer opens one by
// connecting and sending a first packet that names its user id; a short-lived first-packet
// thread waits for it and binds the connection to that user's slot, when the connection comes
// from the slot's address and the channel is not bound yet. The user's side opens a channel
// from the connect-request worker. Once bound, the exports move raw bytes over it.
//
// The first-packet wait is short and the waiting threads per channel are few, so connections
// that never speak cannot hold threads and sockets for long. CKernelWnd, a hidden window on
// the user-interface thread, collects ended first-packet threads and tells the community.
#include "channels/channel_socket.h"
#include "kvo/clock.h"
#include "kvo/net.h"
#include "kvo/window.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kvo::peer {

class ChannelAcceptor;
class PeerNotices;
class SlotTable;
struct PeerSlot;

enum class ChannelKind { Sharing = 0, Board = 1 };

inline constexpr int CHILD_ID_KERNEL_WND = 200012;
inline constexpr uint32_t WM_KERNELWND_AS_LINK_ENDED = 33139;
inline constexpr uint32_t WM_KERNELWND_BOARD_LINK_ENDED = 33140;

// Connections still waiting for their first packet, per channel; more are closed at once.
inline constexpr std::size_t CHANNEL_WAITING_MAX = 8;
inline constexpr Interval kChannelFirstPacketWait{"peer.channel_first_packet_wait", 10000};

// The user id that the first packet of a channel names (a control packet with the channel's
// command, 11 or 12, in the identity form), or nothing.
std::optional<std::string> ParseChannelFirstPacket(std::span<const uint8_t> packet, ChannelKind kind);
// How many bytes the first packet at the start of received takes: 0 while its head is not in
// yet, -1 when no first packet of a channel can start so.
int ChannelFirstPacketSize(std::span<const uint8_t> received);
// Whether the user's side may open a channel to the slot's peer: the slot is in use and was
// set up through the relay or at the user's request.
bool MayOpenChannel(const PeerSlot& slot);

class PeerChannels {
public:
    // The acceptors, when given, hand their connections over while the channels are started.
    PeerChannels(SlotTable& table, PeerNotices& notices, ChannelAcceptor* sharing, ChannelAcceptor* board);
    ~PeerChannels();
    PeerChannels(const PeerChannels&) = delete;
    PeerChannels& operator=(const PeerChannels&) = delete;

    // On the user-interface thread: makes CKernelWnd under parent and takes the accepted
    // connections of both listeners. False when the window cannot be made.
    bool Start(KvoHWnd parent);
    // Ends every first-packet wait, joins those threads and closes every channel.
    void Stop();

    // The user's side (connect-request worker): connects the slot's channel to the peer.
    void Connect(ChannelKind kind, int slot);
    // Any thread: the slot was reset; its channels close.
    void slotReset(int slot);

    // The exports' access; a slot outside 0 to 8 has no channel.
    CChannelSocket* channel(ChannelKind kind, int slot);
    // Closes the slot's channel (keeping its binding when asked); 1 when one was bound.
    int Close(ChannelKind kind, int slot, bool keepBinding);
    // CKernelWnd: a first-packet thread reported its end.
    void linkEnded(ChannelKind kind, uintptr_t waiter, bool bound);

private:
    struct Waiter {
        uintptr_t id = 0;
        std::shared_ptr<net::Socket> socket;
        std::thread thread;
    };
    struct Channel {
        explicit Channel(ChannelKind k);
        ChannelKind kind;
        std::array<std::unique_ptr<CChannelSocket>, 9> sockets;
        std::mutex lock;
        std::list<Waiter> waiters;
    };
    class KernelWnd;

    Channel& of(ChannelKind kind) { return kind == ChannelKind::Sharing ? sharing_ : board_; }
    void accepted(ChannelKind kind, net::Socket socket, const std::string& address);
    void awaitFirstPacket(ChannelKind kind, uintptr_t id, std::shared_ptr<net::Socket> socket, std::string address);
    // Binds the connection to the slot of userId when it came from that slot's address and
    // the channel is free; the slot, or -1.
    int bind(ChannelKind kind, const std::string& userId, const std::string& address,
             const std::shared_ptr<net::Socket>& socket);
    void storeField(ChannelKind kind, int slot, int fd);

    SlotTable& table_;
    PeerNotices& notices_;
    ChannelAcceptor* const sharingAcceptor_;
    ChannelAcceptor* const boardAcceptor_;
    Channel sharing_{ChannelKind::Sharing};
    Channel board_{ChannelKind::Board};
    net::WakeEvent stopping_;
    std::atomic<KvoHWnd> window_{0};
    std::unique_ptr<KernelWnd> kernelWnd_;
    std::atomic<uintptr_t> nextWaiter_{1};
    std::atomic<bool> started_{false};
};

} // namespace kvo::peer
