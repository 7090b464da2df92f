#pragma once
// The sockets of a benchmark's raw UDP path: one sender on 127.B.0.2 and n receivers on
// 127.B.0.3, .4, ..., each bound through the platform layer as the program's sockets are.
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

inline std::optional<RawUdpPath> bindRawUdpPath(int block, int receivers)
{
    auto address = [block](int host) { return "127." + std::to_string(block) + ".0." + std::to_string(host); };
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
