#pragma once
// The sockets of a benchmark's raw UDP path: one sender on 127.B.N.2 and n receivers on
// 127.B.N.3, .4, ..., each bound through the platform layer as the program's sockets are.
#include "loopback_blocks.h"

#include "kvo/net.h"
#include "kvo/testing/scoped_env.h"

#include <optional>
#include <string>
#include <vector>

struct RawUdpPath {
    kvo::net::Socket out;
    std::vector<kvo::net::Socket> in;
    std::vector<kvo::net::Address> to; // the receivers' addresses, in the order of in
};

inline std::optional<RawUdpPath> bindRawUdpPath(kvo::bench::LoopbackBlock block, int place, int receivers)
{
    auto address = [=](int host) { return kvo::bench::loopbackAddress(block, place, host); };
    RawUdpPath path;
    for (int i = 0; i < receivers; ++i) {
        kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", address(3 + i));
        path.in.push_back(kvo::net::Socket::udp());
        if (!path.in.back().bindLocal(0))
            return std::nullopt;
        path.to.push_back(*path.in.back().localAddress());
    }
    kvo::test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", address(2));
    path.out = kvo::net::Socket::udp();
    if (!path.out.bindLocal(0))
        return std::nullopt;
    return path;
}
