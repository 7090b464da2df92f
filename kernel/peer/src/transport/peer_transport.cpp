/*
 * Holds the two channel listeners and the core window, which owns the data and voice sockets.
 * Every write goes through the core window. Each write first checks that core_ is set, so nothing
 * is sent before Open or after Close. A slot in TCP mode is written through its connection's
 * reader. Any other slot gets a UDP datagram sent to the address stored in its slot record.
 */
#include "transport/peer_transport.h"

#include "peer_intervals.h"
#include "slots/slot_table.h"
#include "wire/fixed_text.h"

namespace kvo::peer {

// The listeners only have their ports set here; core_ stays empty until Open.
PeerTransport::PeerTransport() : sharingAcceptor_(PORT_SHARING), boardAcceptor_(PORT_BOARD) {}

PeerTransport::~PeerTransport() = default;

bool PeerTransport::Open(SocketHost& host, KvoHWnd parent)
{
    // Set before its sockets are: their readers may hand a packet over at once, and what the
    // dispatch answers goes out through it.
    core_ = std::make_unique<CCoreWnd>(host, parent);
    // core_ stays set even when Create fails, and Close takes it down later.
    return core_->Create();
}

void PeerTransport::Close()
{
    sharingAcceptor_.Close();
    boardAcceptor_.Close();
    // The listeners close first, and the core window with its sockets closes last.
    core_.reset();
}

bool PeerTransport::sendToSlot(Port port, int slot, const PeerSlot& peer, const void* data, std::size_t length)
{
    if (!core_)
        return false;
    if (peer.tcpMode)
        return writeTcp(port, slot, data, length);
    // The slot's address text is parsed with the data or voice port. Text that does not parse
    // sends nothing and returns false.
    const auto to = net::Address::parse(fieldText(peer.ipAddress), port == Port::Data ? PORT_DATA : PORT_VOICE);
    if (!to)
        return false;
    return (port == Port::Data ? core_->udpData() : core_->udpVoice()).sendTo(data, length, *to);
}

bool PeerTransport::sendAnswer(const std::string& address, const void* data, std::size_t length)
{
    const auto to = net::Address::parse(address, PORT_DATA);
    return to && core_ && core_->udpData().sendTo(data, length, *to);
}

bool PeerTransport::writeTcp(Port port, int slot, const void* data, std::size_t length)
{
    if (!core_)
        return false;
    CCoreWndReadTcp* reader = port == Port::Data ? core_->dataReader(slot) : core_->voiceReader(slot);
    // A slot with no connection on that port has no reader, so the write returns false. Otherwise
    // the send is bounded by kTcpSendBound.
    return reader && reader->send(data, length, intervalMs(kTcpSendBound));
}

bool PeerTransport::attachTcp(int slot, net::Socket data, net::Socket voice)
{
    if (!core_)
        return false;
    core_->AttachDataTcp(slot, std::move(data));
    core_->AttachVoiceTcp(slot, std::move(voice));
    return true;
}

void PeerTransport::closeTcp(int slot, bool alsoData)
{
    if (!core_)
        return;
    // The voice connection always closes first; the data connection closes only when alsoData is
    // set.
    core_->CloseVoiceTcp(slot);
    if (alsoData)
        core_->CloseDataTcp(slot);
}

} // namespace kvo::peer
