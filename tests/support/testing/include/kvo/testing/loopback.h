#pragma once
// Loopback addresses that no other test process on the machine uses at the same time.
//
// Scenarios bind their programs to fixed ports on addresses of their own block, 127.<block>.x.x,
// which keeps one run's scenarios apart. Two runs at once (two clones, a hand run beside the test
// command) would bind the same addresses, so each process claims a lane of each block it uses the
// first time it asks for one of its addresses, and holds it until it exits:
//
//     127.<block>.<lane * 16 + place>.<host>
//
// A lane is held by binding an abstract unix socket named after it: the kernel frees the name
// when the process ends, however it ends, nothing is left in the file system, and the name is
// scoped to the network namespace exactly as loopback is. The socket is closed on exec, so the
// programs a test starts do not hold its lanes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kvo::test {

constexpr int kLoopbackLanes = 16;
constexpr int kLoopbackPlaces = 16;

// One lane of one block, held while this object lives.
class LoopbackLane {
public:
    // The lane if no other socket holds it.
    static std::optional<LoopbackLane> tryClaim(int block, int lane)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        const std::string name = "kvo-test-lane/" + std::to_string(block) + "/" + std::to_string(lane);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        // Abstract namespace: a leading zero byte, then the name (no terminator).
        std::memcpy(at.sun_path + 1, name.data(), name.size());
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), size) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return LoopbackLane(fd, block, lane);
    }

    // The first free lane of the block; when every lane is held, an error that names the block.
    static LoopbackLane claim(int block)
    {
        for (int lane = 0; lane < kLoopbackLanes; ++lane)
            if (auto held = tryClaim(block, lane))
                return std::move(*held);
        throw std::runtime_error("every one of the " + std::to_string(kLoopbackLanes) + " lanes of loopback block " +
                                 std::to_string(block) + " (127." + std::to_string(block) +
                                 ".x.x) is held by other test processes on this machine");
    }

    LoopbackLane(LoopbackLane&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), block_(other.block_), lane_(other.lane_)
    {
    }
    LoopbackLane& operator=(LoopbackLane&& other) noexcept
    {
        if (this != &other) {
            release();
            fd_ = std::exchange(other.fd_, -1);
            block_ = other.block_;
            lane_ = other.lane_;
        }
        return *this;
    }
    LoopbackLane(const LoopbackLane&) = delete;
    LoopbackLane& operator=(const LoopbackLane&) = delete;
    ~LoopbackLane() { release(); }

    int block() const { return block_; }
    int lane() const { return lane_; }

private:
    LoopbackLane(int fd, int block, int lane) : fd_(fd), block_(block), lane_(lane) {}
    void release()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

    int fd_ = -1;
    int block_ = 0;
    int lane_ = 0;
};

// The lane this process holds in the block, claimed on the first call and held until the process
// exits.
inline int loopbackLane(int block)
{
    static std::mutex lock;
    // Never destroyed: the lanes stay held through the static destructors of the process's end.
    static auto* held = new std::map<int, LoopbackLane>;
    const std::lock_guard guard(lock);
    auto found = held->find(block);
    if (found == held->end())
        found = held->emplace(block, LoopbackLane::claim(block)).first;
    return found->second.lane();
}

// 127.<block>.<lane * 16 + place>.<host>, in this process's lane of the block.
inline std::string loopbackAddress(int block, int host, int place = 0)
{
    if (block < 0 || block > 255 || host < 0 || host > 255 || place < 0 || place >= kLoopbackPlaces)
        throw std::out_of_range("loopback address 127." + std::to_string(block) + ", place " + std::to_string(place) +
                                ", host " + std::to_string(host) + " is out of range");
    return "127." + std::to_string(block) + "." + std::to_string(loopbackLane(block) * kLoopbackPlaces + place) + "." +
           std::to_string(host);
}

} // namespace kvo::test
