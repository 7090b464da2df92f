// Lanes of loopback blocks between processes: a second process gets another lane, a lane comes
// back when its holder ends, blocks do not share lanes, and a block with every lane held fails
// with its number rather than sharing.
#include "kvo/testing/loopback.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kvo::test {
namespace {

// Blocks no scenario uses.
constexpr int kBlock = 3;
// Used beside kBlock to show that one lane number can be held in two blocks at the same time.
constexpr int kOtherBlock = 4;
// Filled to every lane by the last test, so it stays apart from the blocks whose lanes the other
// tests keep holding.
constexpr int kFullBlock = 6;

// A process of its own that claims a lane of the block, reports it and holds it until end().
class LaneHolder {
public:
    // Two pipes link the parent and the child: "up" carries the claimed lane back (-1 when the
    // claim threw), and "down" is never written, so the child's read blocks until the parent
    // closes its end in end() and the read returns 0.
    explicit LaneHolder(int block)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            int lane = -1;
            try {
                // The lane is held for as long as `held` lives, which is until the blocking read
                // below returns.
                const LoopbackLane held = LoopbackLane::claim(block);
                lane = held.lane();
                (void)!::write(up[1], &lane, sizeof lane);
                char byte;
                (void)!::read(down[0], &byte, 1); // until the parent closes its end
            } catch (...) {
                (void)!::write(up[1], &lane, sizeof lane);
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        release_ = down[1];
        // A child that died before writing gives a short read and is treated like a refused claim,
        // with lane -1.
        if (::read(up[0], &lane_, sizeof lane_) != sizeof lane_)
            lane_ = -1;
        ::close(up[0]);
    }
    ~LaneHolder() { end(); }

    int lane() const { return lane_; }
    void end()
    {
        // Makes end() safe to call twice, and also after a failed fork left pid_ at -1.
        if (pid_ <= 0)
            return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Reset so the destructor does nothing after an explicit end().
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int lane_ = -1;
};

TEST(LoopbackLanes, AnotherProcessGetsAnotherLaneWhichComesBackWhenItEnds)
{
    // The process's own lane of the block; asking again gives the same one rather than claiming a
    // second lane.
    const int mine = loopbackLane(kBlock);
    EXPECT_EQ(loopbackLane(kBlock), mine) << "a process keeps the lane it claimed";

    LaneHolder other(kBlock);
    ASSERT_GE(other.lane(), 0);
    EXPECT_NE(other.lane(), mine);
    EXPECT_FALSE(LoopbackLane::tryClaim(kBlock, other.lane())) << "the other process holds its lane";

    other.end();
    // Only possible because waitpid in end() returned, so the child, and with it its claim, is
    // gone.
    EXPECT_TRUE(LoopbackLane::tryClaim(kBlock, other.lane())) << "the lane is free once its holder ended";
    EXPECT_FALSE(LoopbackLane::tryClaim(kBlock, mine)) << "this process still holds its own";
}

TEST(LoopbackLanes, BlocksHoldTheirLanesApart)
{
    const LoopbackLane held = LoopbackLane::claim(kBlock);
    EXPECT_FALSE(LoopbackLane::tryClaim(kBlock, held.lane()));
    EXPECT_TRUE(LoopbackLane::tryClaim(kOtherBlock, held.lane())) << "the same lane of another block is free";
}

TEST(LoopbackLanes, AddressesLieInTheLaneOfTheirBlock)
{
    struct Case {
        int block, host, place;
    };
    // The third octet is lane * 16 + place; with lane 2, host 12 and place 3 this gives
    // 127.3.35.12.
    for (const Case c : std::vector<Case>{{kBlock, 1, 0}, {kBlock, 12, 3}, {kBlock, 254, 15}, {kOtherBlock, 2, 0}}) {
        const std::string expected = "127." + std::to_string(c.block) + "." +
                                     std::to_string(loopbackLane(c.block) * 16 + c.place) + "." +
                                     std::to_string(c.host);
        EXPECT_EQ(loopbackAddress(c.block, c.host, c.place), expected);
    }
    EXPECT_FALSE(LoopbackLane::tryClaim(kBlock, loopbackLane(kBlock)));
    EXPECT_FALSE(LoopbackLane::tryClaim(kOtherBlock, loopbackLane(kOtherBlock)));
    // Place 16 of lane 2 would be 48, which is place 0 of lane 3.
    EXPECT_THROW(loopbackAddress(kBlock, 1, 16), std::out_of_range) << "a place would run into the next lane";
}

TEST(LoopbackLanes, ABlockWithEveryLaneHeldFailsNamingTheBlock)
{
    std::vector<LoopbackLane> held;
    std::string error;
    // One claim more than there are lanes, so the last claim has to fail; the loop stops at the
    // first error.
    for (int i = 0; i <= kLoopbackLanes && error.empty(); ++i) {
        try {
            held.push_back(LoopbackLane::claim(kFullBlock));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    ASSERT_FALSE(error.empty()) << "a seventeenth claim must fail, not share a lane";
    EXPECT_NE(error.find("block " + std::to_string(kFullBlock)), std::string::npos) << error;
    // The child's claim throws, so it writes the -1 it started with.
    EXPECT_EQ(LaneHolder(kFullBlock).lane(), -1) << "another process is refused too";

    const int freed = held.back().lane();
    held.pop_back();
    // The popped lane is the only free one, so the next claim must return it.
    EXPECT_EQ(LoopbackLane::claim(kFullBlock).lane(), freed);
}

} // namespace
} // namespace kvo::test
