#include "wire/identity_record.h"
#include "wire/wire_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace kvo::peer;

namespace {

// The payload of an identity packet as a peer might send it, built byte by byte.
std::vector<uint8_t> identityPayload(int32_t code, const std::string& aliasField, const std::string& self)
{
    std::vector<uint8_t> payload(CONTROL_IDENTITY_MIN + self.size(), 0);
    kvo::BoundedWriter w(payload.data(), payload.size());
    w.i32(code);
    w.text(std::string_view(aliasField).substr(0, CONTROL_ALIAS_FIELD));
    w.zeros(CONTROL_ALIAS_FIELD - std::min(aliasField.size(), CONTROL_ALIAS_FIELD));
    w.text(self);
    return payload;
}

} // namespace

TEST(IdentityRecord, RoundTrip)
{
    struct Case {
        const char* what;
        std::string alias;
        std::string userId;
        std::string selfString;
        bool accepted;
        std::string expectAlias;
        std::string expectUserId;
    } cases[] = {
        {"plain", "Mina", "mina77", makeSelfString("mina77"), true, "Mina", "mina77"},
        {"128-character alias", std::string(128, 'a'), "u", makeSelfString("u"), true, std::string(128, 'a'), "u"},
        {"alias over 128 is cut", std::string(140, 'b'), "u", makeSelfString("u"), true, std::string(128, 'b'), "u"},
        {"empty alias", "", "u", makeSelfString("u"), true, "", "u"},
        {"no ** pair", "A", "", "mina77", true, "A", ""},
        {"only one **", "A", "", "**mina77", true, "A", ""},
        {"empty self string", "A", "", "", true, "A", ""},
        {"63-character user id fits", "A", "", makeSelfString(std::string(63, 'x')), true, "A", std::string(63, 'x')},
        {"over-long user id", "A", "", makeSelfString(std::string(64, 'x')), false, "", ""},
        {"text after the closing marker", "A", "", "**id**trailing", true, "A", "id"},
    };
    std::array<uint8_t, PACKET_MAX_SIZE> buf{};
    for (const Case& c : cases) {
        const std::size_t size = buildIdentityCommand(buf, 0, CTRL_CONNECT_REQUEST, c.alias, c.selfString);
        ASSERT_EQ(size, PACKET_HEAD_SIZE + CONTROL_IDENTITY_MIN + c.selfString.size()) << c.what;
        auto view = parsePacket(std::span<const uint8_t>(buf.data(), size));
        ASSERT_TRUE(view) << c.what;
        // The self string starts at payload offset 133 whatever the alias.
        EXPECT_EQ(std::string(view->payload.begin() + 133, view->payload.end()), c.selfString) << c.what;
        auto record = parseIdentity(view->payload);
        ASSERT_EQ(record.has_value(), c.accepted) << c.what;
        if (record) {
            EXPECT_EQ(std::string(record->alias), c.expectAlias) << c.what;
            EXPECT_EQ(std::string(record->userId), c.expectUserId) << c.what;
        }
    }
}

TEST(IdentityRecord, HostilePayloadsAreBoundedOrDropped)
{
    // An alias field without its terminating zero: the alias ends at the field's 128 characters
    // and never runs into the self string.
    auto payload = identityPayload(2, std::string(129, 'z'), "**peer**");
    auto record = parseIdentity(payload);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::string(record->alias), std::string(128, 'z'));
    EXPECT_STREQ(record->userId, "peer");

    // Shorter than the alias field: no record.
    payload.resize(CONTROL_IDENTITY_MIN - 1);
    EXPECT_FALSE(parseIdentity(payload));

    // A zero byte ends the self string as text: markers behind it are not seen.
    std::string self = "**ab";
    self.push_back('\0');
    self += "cd**";
    record = parseIdentity(identityPayload(2, "A", self));
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->userId, "");

    // A user id far beyond its field, as long as a packet allows, is refused.
    record = parseIdentity(identityPayload(2, "A", makeSelfString(std::string(PACKET_MAX_PAYLOAD - 133 - 4, 'q'))));
    EXPECT_FALSE(record);
}

TEST(IdentityRecord, SelfStringTooLongForAPacketIsNotBuilt)
{
    std::vector<uint8_t> buf(PACKET_MAX_SIZE * 2);
    const std::string self(PACKET_MAX_PAYLOAD - CONTROL_IDENTITY_MIN + 1, '*');
    EXPECT_EQ(buildIdentityCommand(buf, 0, CTRL_ACCEPT, "a", self), 0u);
    const std::string fits(PACKET_MAX_PAYLOAD - CONTROL_IDENTITY_MIN, 'x');
    EXPECT_EQ(buildIdentityCommand(buf, 0, CTRL_ACCEPT, "a", fits), PACKET_MAX_SIZE);
}
