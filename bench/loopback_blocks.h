#pragma once
// The loopback addresses of the benchmark programs' processes and sockets: 127.B.N.host, with B
// a block of the program's own that no test and no other benchmark program binds, so that
// benchmarks run beside each other and beside the scenario tests (ctest -j) without meeting
// on an address or a fixed port, and N the place of one benchmark within its program.
#include <string>

namespace kvo::bench {

enum LoopbackBlock : int {
    kPeerNetworkBlock = 201,
    kFileTransferBlock = 202,
    kTextChatBlock = 203,
    kVoiceLatencyBlock = 204,
    kBoardCanvasBlock = 205,
    kVideoNetworkBlock = 206,
    kRoomBlock = 207, // 127.B.0.host, the room's own scheme
    kStartupBlock = 208,
    kTextFloodBlock = 209,
    kPushFloodBlock = 210,
    kPeerFloodBlock = 211,
};

inline std::string loopbackAddress(LoopbackBlock block, int place, int host)
{
    return "127." + std::to_string(int(block)) + "." + std::to_string(place) + "." + std::to_string(host);
}

} // namespace kvo::bench
