// Fuzzes what the community reads from the directory server's replies: the field list, the
// braced reasons, numbers, every list the state fills from a reply, photos and relay numbers.
// The input is a frame: code, sub, a 16-bit length in host order (any value) and the payload.
#include "comm_protocol.h"
#include "comm_requests.h"
#include "comm_state.h"
#include "connect_decision.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kvo::comm;
    ServerFrame frame{};
    if (size < 4)
        return 0;
    frame.code = data[0];
    frame.sub = data[1];
    std::memcpy(&frame.length, data + 2, 2);
    const std::size_t payload = std::min(size - 4, sizeof frame.payload);
    std::memcpy(frame.payload, data + 4, payload);

    CReplyFieldList fields;
    fields.Parse(frame);
    if (fields.Count() == 0)
        __builtin_trap();
    (void)fields.ExtractBracedText(true);
    (void)fields.ExtractBracedText(false);
    for (std::size_t i = 0; i <= fields.Count(); ++i) {
        (void)fields.Number(i);
        (void)fields.WideNumber(i);
    }
    (void)boundedRelayNumber(fields, 0);

    CommState state;
    state.reset();
    state.fillTopRooms(fields);
    state.fillRooms(fields);
    state.fillEnterRoom(fields);
    state.fillRoomUsers(fields);
    state.fillFriends(fields, frame.sub);
    state.fillOnlineFriends(fields, frame.sub);
    CommState::fillTextList(state.countries, fields);
    state.keepUpgradeList(fields);
    state.mergeServerList(fields);
    for (const ServerRecord& server : state.servers)
        if (fieldText(server.name).size() > 255 || fieldText(server.address).size() > 63)
            __builtin_trap();
    for (const RoomRecord& room : state.rooms)
        if (room.index == 0)
            __builtin_trap();

    std::vector<uint8_t> photo;
    photoFromPayload(std::span<const uint8_t>(frame.payload, payload), photo);
    if (!photo.empty() && (photo.size() < kMinPhotoSize || photo.size() > kMaxPhotoSize))
        __builtin_trap();
    return 0;
}
