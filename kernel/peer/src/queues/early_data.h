#pragma once
// Data that a peer sends right after accepting our request reaches the receive threads before
// the slot's window has taken his acceptance: the slot is not connected yet, and that data
// (his greeting, his board, his first frames) would be dropped as a stranger's. From the moment
// an acceptance is filed for a waiting slot, what comes from that slot's peer waits here, in
// order, and goes to the dispatcher once the window has taken the acceptance and told the
// managers, so that they know the peer before his data comes. Bounded per slot; what does not
// fit is lost as if on the way.
#include "wire/peer_protocol.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace kvo::peer {

class EarlyData {
public:
    // Within a slot's share of the received ring, which the held packets join at once.
    static constexpr std::size_t MAX_PACKETS = 48;
    static constexpr std::size_t MAX_BYTES = 256 * 1024;

    enum class Park { NotWaiting, Held, Dropped };

    // Receive thread: an acceptance for the slot in this taking was filed for its window.
    void Expect(int slot, uint32_t taking);
    // Receive thread: keeps the packet when the slot in this taking waits for its window to take
    // an acceptance; NotWaiting otherwise (the packet goes its usual way).
    Park Hold(int slot, uint32_t taking, std::span<const uint8_t> packet);
    // Window thread, once the acceptance is taken: hands what waited, in order, to deliver (while
    // no packet of the slot can be held anew, so that what comes next comes after it), and ends
    // the wait. Nothing for another taking.
    void Release(int slot, uint32_t taking, const std::function<void(std::span<const uint8_t>)>& deliver);
    // The slot was reset: what waited for it goes.
    void Forget(int slot);

    // Whether any slot waits: the receive threads look no further for a packet when none does.
    bool anyWaiting() const { return waiting_.load(std::memory_order_acquire) != 0; }

private:
    struct Waiting {
        bool expecting = false;
        uint32_t taking = 0;
        std::size_t bytes = 0;
        std::vector<std::vector<uint8_t>> packets;
    };
    void end(Waiting& w);

    std::mutex mutex_;
    std::array<Waiting, SLOT_COUNT> slots_{};
    std::atomic<int> waiting_{0};
};

} // namespace kvo::peer
