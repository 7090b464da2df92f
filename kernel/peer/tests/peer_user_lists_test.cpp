/*
 * Unit tests for the user lists on empty input, and for sameUserKey, which matches keys ignoring
 * case and leading or trailing blanks but not inner blanks; empty or all-blank keys never match,
 * not even each other.
 */
#include "slots/peer_user_lists.h"

#include <gtest/gtest.h>

#include <array>

using namespace kvo::peer;

TEST(RetryUserList, TakeFromTheEmptyListLeavesTheBufferAsItWas)
{
    RetryUserList list;
    std::array<char, 64> out;
    // Filling with 'x' means any byte takeFirst writes on failure shows up in the closing loop.
    out.fill('x');
    EXPECT_FALSE(list.takeFirst(out.data(), out.size()));
    list.clear();
    EXPECT_FALSE(list.takeFirst(out.data(), out.size()));
    for (char c : out)
        ASSERT_EQ(c, 'x');
}

TEST(BusyUserList, KeysMatchWithoutCaseAndBlanks)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"alice", "alice", true},
        {"Alice", "aLICE", true},
        {"  alice\t", "alice", true},
        {"10.0.0.7", " 10.0.0.7 ", true},
        {"alice", "alicia", false},
        {"al ice", "alice", false},
        {"", "", false},
        {"   ", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameUserKey(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
        // Each pair is also tried in reverse, so matching must not depend on argument order.
        EXPECT_EQ(sameUserKey(c.b, c.a), c.same) << '"' << c.b << "\" \"" << c.a << '"';
    }
}

TEST(BusyUserList, TakeFindsNothingInTheEmptyList)
{
    BusyUserList list;
    // Removing from an empty list must leave it usable for the takes below.
    list.remove("alice");
    EXPECT_EQ(list.take("alice"), nullptr);
    EXPECT_EQ(list.take(""), nullptr);
    list.clear();
    EXPECT_EQ(list.take("10.0.0.7"), nullptr);
}
