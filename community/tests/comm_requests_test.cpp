// The directory server requests: the bytes each one puts on the wire, the requests that are
// refused before they are sent, and the parsing of replies into fields.
#include "comm_protocol.h"
#include "comm_requests.h"
#include "comm_test_support.h"
#include "kvo/crc32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kvo::comm::test {
namespace {

// Every test in this fixture starts with the fake server marked connected, and requests() hands
// back the core's own request object, so each frame a test sends lands in server.sent.
class Requests : public CommFixture {
protected:
    Requests() { server.connected = true; }
    CCommRequests& requests() { return core.requests; }
};

// One request in the table: the call that sends it, and the code, sub and fields it must put on
// the wire.
struct RequestCase {
    const char* name;
    std::function<int(CCommRequests&)> send;
    uint8_t code;
    uint8_t sub;
    std::vector<std::string> fields; // empty: no payload at all
};

// Each case clears server.sent first, so the single-frame check counts only that case's frame. The
// call's return value is ignored because only the outgoing frame is compared.
TEST_F(Requests, EachRequestPutsItsFieldsOnTheWireInOrder)
{
    UserInfoRecord info;
    for (std::size_t i = 0; i < UserInfoRecord::kSlotCount; ++i)
        info.slot[i] = "s" + std::to_string(i);
    // The register request does not send the slots as they are: slots 2 and 3 give way to one
    // field of seventeen zeros, slots 13, 17 and 20 go out as "0", and a field of ten zeros ends
    // the list, for 24 fields in all.
    const std::vector<std::string> registerFields = {
        "s0",  "s1",  "00000000000000000", "s4",  "s5",  "s6",  "s7", "s8",  "s9",  "s10", "s11", "s12",
        "0",   "s14", "s15",               "s16", "0",   "s18", "s19", "0",  "s21", "s22", "s23", "0000000000"};
    // The self-info update sends 19 fields. Slots 1, 2, 3, 5 and 20 are left out, and slots 13 and
    // 17 go out as "0".
    const std::vector<std::string> selfInfoFields = {"s0",  "s4",  "s6",  "s7", "s8",  "s9",  "s10",
                                                     "s11", "s12", "0",   "s14", "s15", "s16", "0",
                                                     "s18", "s19", "s21", "s22", "s23"};
    // The booleans of userStatus become "Y" and "N". The server list and a public room creation
    // each add a trailing "0" the caller never passed. Connect-back and relay share SRV_CONNECT
    // and differ only in sub, 10 against 13.
    const RequestCase cases[] = {
        {"version", [](CCommRequests& r) { return r.versionCheck(); }, SRV_VERSION_CHECK, 1, {"3.219"}},
        {"login", [](CCommRequests& r) { return r.login("alice", "pw"); }, SRV_LOGIN, 1, {"alice", "pw"}},
        {"announcement", [](CCommRequests& r) { return r.announcement(); }, SRV_ANNOUNCEMENT, 1, {}},
        {"register", [&](CCommRequests& r) { return r.registerUser(info); }, SRV_REGISTER, 1, registerFields},
        {"user status", [](CCommRequests& r) { return r.userStatus(true, false, "alice", "10.0.0.2", "Al"); },
         SRV_USER_STATUS, 1, {"Y", "N", "alice", "10.0.0.2", "Al"}},
        {"enter room", [](CCommRequests& r) { return r.enterRoom(2, 7, "9999"); }, SRV_ENTER_ROOM, 1, {"2", "7", "9999"}},
        {"address info", [](CCommRequests& r) { return r.addressInfo("bob"); }, SRV_ADDRESS_INFO, 1, {"bob"}},
        {"mail list", [](CCommRequests& r) { return r.mailList(); }, SRV_MAIL_LIST, 1, {}},
        {"change password", [](CCommRequests& r) { return r.changePassword("alice", "old", "new"); },
         SRV_CHANGE_PASSWORD, 1, {"alice", "old", "new"}},
        {"self info", [&](CCommRequests& r) { return r.updateSelfInfo(info); }, SRV_UPDATE_SELF_INFO, 1, selfInfoFields},
        {"create public room", [](CCommRequests& r) { return r.createRoom(3, "2", "Tea", 10, "alice", "9999"); },
         SRV_CREATE_ROOM, 1, {"3", "2", "Tea", "10", "alice", "9999", "0"}},
        {"force out", [](CCommRequests& r) { return r.forceOut("bob", 1, 4); }, SRV_FORCE_OUT, 1, {"bob", "1", "4"}},
        {"user info", [](CCommRequests& r) { return r.userInfo("bob"); }, SRV_USER_INFO, 1, {"bob"}},
        {"room list", [](CCommRequests& r) { return r.roomList(5); }, SRV_ROOM_LIST, 1, {"5"}},
        {"hand over", [](CCommRequests& r) { return r.handOverOwner("bob"); }, SRV_HAND_OVER_OWNER, 1, {"bob"}},
        {"server list", [](CCommRequests& r) { return r.serverList(); }, SRV_SERVER_LIST, 1, {"0"}},
        {"top rooms", [](CCommRequests& r) { return r.topRoomList(); }, SRV_TOP_ROOM_LIST, 1, {}},
        {"countries", [](CCommRequests& r) { return r.countryList(); }, SRV_COUNTRY_LIST, 1, {}},
        {"languages", [](CCommRequests& r) { return r.languageList(); }, SRV_LANGUAGE_LIST, 1, {}},
        {"extras", [](CCommRequests& r) { return r.extraList(); }, SRV_EXTRA_LIST, 1, {}},
        {"connect back", [](CCommRequests& r) { return r.askConnectBack("bob"); }, SRV_CONNECT, 10, {"bob"}},
        {"relay", [](CCommRequests& r) { return r.relayConnect("bob"); }, SRV_CONNECT, 13, {"bob"}},
        {"invite", [](CCommRequests& r) { return r.invite("carol", 1, 4, "pw"); }, SRV_INVITE, 1, {"carol", "1", "4", "pw"}},
        {"update room", [](CCommRequests& r) { return r.updateRoom("D", 1, 4, "Tea", 10, "alice", "****", "0"); },
         SRV_UPDATE_ROOM, 1, {"D", "1", "4", "Tea", "10", "alice", "****", "0"}},
        {"invite on", [](CCommRequests& r) { return r.inviteOnOff(0, ""); }, SRV_INVITE_ON_OFF, 1, {"0", ""}},
        {"add friend", [](CCommRequests& r) { return r.addFriend("bob", "school"); }, SRV_ADD_FRIEND, 1, {"bob", "school"}},
        {"delete friend", [](CCommRequests& r) { return r.deleteFriend("bob"); }, SRV_DELETE_FRIEND, 1, {"bob"}},
        {"alarm", [](CCommRequests& r) { return r.alarmOnOff(1); }, SRV_ALARM_ON_OFF, 1, {"1"}},
        {"friends", [](CCommRequests& r) { return r.friendList(); }, SRV_FRIEND_LIST, 1, {}},
        {"online friends", [](CCommRequests& r) { return r.onlineFriends(); }, SRV_ONLINE_FRIENDS, 1, {}},
        {"logout", [](CCommRequests& r) { return r.logout(); }, SRV_LOGOUT, 1, {}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.sent.clear();
        c.send(requests());
        ASSERT_EQ(server.sent.size(), 1u);
        const ServerFrame& frame = server.sent.front();
        EXPECT_EQ(frame.code, c.code);
        EXPECT_EQ(frame.sub, c.sub);
        // An empty field list means no payload bytes at all. This is not the same as one empty
        // field, which the next test shows still carries its 0x03 end mark.
        EXPECT_EQ(payloadOf(frame), c.fields.empty() ? std::vector<uint8_t>{} : fieldsPayload(c.fields));
    }
}

// Fields are separated by 0x02 and the payload ends with 0x03. With an empty alias as the last
// field, the final byte is still 0x03.
TEST_F(Requests, UserStatusStartsWithTheTwoFlags)
{
    requests().userStatus(true, false, "alice", "10.0.0.2", "");
    const std::vector<uint8_t> head = {'Y', 0x02, 'N', 0x02};
    const std::vector<uint8_t> payload = payloadOf(server.sent.at(0));
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 4), head);
    EXPECT_EQ(payload.back(), 0x03) << "an empty last field still ends the payload";
}

// Each refused call returns 0 before anything reaches the server, so server.sent must stay empty
// after all seven.
TEST_F(Requests, NegativeIndexesSendNothing)
{
    const std::function<int(CCommRequests&)> refused[] = {
        [](CCommRequests& r) { return r.enterRoom(-1, 0, "9999"); },
        [](CCommRequests& r) { return r.enterRoom(0, -1, "9999"); },
        [](CCommRequests& r) { return r.createRoom(-1, "2", "x", 2, "a", "9999"); },
        [](CCommRequests& r) { return r.updateRoom("U", -1, 1, "x", 2, "a", "p", "2"); },
        [](CCommRequests& r) { return r.roomList(-1); },
        [](CCommRequests& r) { return r.invite("b", -1, 1, "p"); },
        [](CCommRequests& r) { return r.invite("b", 1, -1, "p"); },
    };
    for (const auto& send : refused)
        EXPECT_EQ(send(requests()), 0);
    EXPECT_TRUE(server.sent.empty());
}

// The address-info reply is registered so that any request which did go out would be answered.
// Only the forbidden bytes can explain a return of 0 and one message per bad id.
TEST_F(Requests, FieldsThatWouldBreakThePayloadAreRefusedWithAMessage)
{
    server.reply(SRV_ADDRESS_INFO, 1, 3, {"a"});
    // The literal is split as "bo\x02" "b" because "\x02b" would read as the single hex escape
    // 0x2b. The (ptr, 3) constructor is needed so the NUL in "b\0b" is kept rather than ending the
    // string.
    for (const std::string& bad : {std::string("bo\x02" "b"), std::string("bo\x03"), std::string("b\0b", 3)}) {
        EXPECT_EQ(requests().addressInfo(bad), 0);
    }
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(prompter.asked().size(), 3u);
}

TEST_F(Requests, ARequestTooLongIsRefusedWholeNeverCut)
{
    server.reply(SRV_ADD_FRIEND, 1, 3);
    // Two fields and their two terminators fill exactly 1023 bytes.
    const std::string id(500, 'i');
    EXPECT_EQ(requests().addFriend(id, std::string(521, 'c')), 1);
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].length, 1023);
    // The last of the 1023 bytes is the 0x03 that ends the payload, so the second field's
    // terminator sits at index 1022.
    EXPECT_EQ(server.sent[0].payload[1022], 0x03);

    // One more comment byte makes 1024 bytes. The whole request is refused with a message under
    // the "kavuno" caption instead of being trimmed to fit.
    EXPECT_EQ(requests().addFriend(id, std::string(522, 'c')), 0);
    EXPECT_EQ(server.sent.size(), 1u) << "a request over the bound went out";
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].caption, "kavuno");
}

// The mail list has no registered answer, so it returns 0. The fields parsed from the earlier
// top-room reply must survive, with field 2 still "Lobby".
TEST_F(Requests, AFailedExchangeKeepsThePreviousReplyFields)
{
    server.reply(SRV_TOP_ROOM_LIST, 1, 3, {"1", "7", "Lobby", "N", "3"});
    ASSERT_EQ(requests().topRoomList(), 1);
    EXPECT_EQ(requests().mailList(), 0); // no answer for it
    EXPECT_EQ(requests().fields().Field(2), "Lobby");
    // The connect-back request is never parsed, even when answered.
    server.reply(SRV_CONNECT, 10, 3, {"other"});
    EXPECT_EQ(requests().askConnectBack("bob"), 1);
    EXPECT_EQ(requests().fields().Field(2), "Lobby");
}

// The upload payload is the photo followed by its four-byte CRC32 check value, least significant
// byte first. Byte 100 holds the low byte and byte 103 the high byte.
TEST_F(Requests, PhotosTravelWithTheirCheckValueLeastSignificantByteFirst)
{
    std::vector<uint8_t> photo(100);
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<uint8_t>(i * 13);
    server.reply(SRV_UPLOAD_PHOTO, 1, 3);
    ASSERT_EQ(requests().uploadPhoto(photo), 1);
    const std::vector<uint8_t> sent = payloadOf(server.sent.at(0));
    ASSERT_EQ(sent.size(), photo.size() + 4);
    const uint32_t check = CCrc32::Compute(photo.data(), static_cast<std::ptrdiff_t>(photo.size()));
    EXPECT_EQ(sent[100], check & 0xFF);
    EXPECT_EQ(sent[103], check >> 24);

    // An upload that would not fit one payload is refused before anything is sent.
    EXPECT_EQ(requests().uploadPhoto(std::vector<uint8_t>(4093, 1)), 0);
    EXPECT_EQ(requests().uploadPhoto({}), 0);
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(requests().uploadPhoto(std::vector<uint8_t>(4092, 1)), 1);
}

// A download is kept only when its trailing check value matches the bytes before it. A flipped
// photo bit, a flipped check bit, a payload too short to hold a check value, or an empty payload
// all leave nothing.
TEST_F(Requests, ADownloadedPhotoIsUsedOnlyWithinBoundsAndWithAMatchingCheckValue)
{
    std::vector<uint8_t> photo(64, 0x5A);
    photo[10] = 1;
    std::vector<uint8_t> payload = photoWithCheckValue(photo);
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool accepted;
    };
    std::vector<uint8_t> damaged = payload;
    damaged[20] ^= 0x40;
    std::vector<uint8_t> wrongCheck = payload;
    wrongCheck.back() ^= 1;
    const Case cases[] = {
        {"whole", payload, true},
        {"damaged", damaged, false},
        {"wrong check", wrongCheck, false},
        {"no room for a check value", {1, 2, 3}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case answers the photo request with a raw frame of sub 3 carrying its payload, so
        // the bytes reach the photo reader unchanged.
        server.answer(SRV_USER_PHOTO, 1, [&](const ServerFrame&) {
            return std::optional<ServerFrame>(fake::makeRawFrame(SRV_USER_PHOTO, 3, c.payload));
        });
        // received starts non-empty, so a rejected download must be seen to empty it rather than
        // leave the old bytes.
        std::vector<uint8_t> received{9};
        // The exchange itself returns 1 in every case; only the contents of received tell an
        // accepted photo from a rejected one.
        EXPECT_EQ(requests().userPhoto("bob", received), 1);
        EXPECT_EQ(received, c.accepted ? photo : std::vector<uint8_t>{});
    }
}

// Apostrophe, backslash, 0x02, 0x03 and NUL each give 1. Blanks and an empty text give 0.
TEST(ForbiddenCharacters, ApostropheBackslashAndFramingBytesAreRefused)
{
    struct Case {
        std::string text;
        int refused;
    };
    const Case cases[] = {{"plain text", 0},     {"with blanks  ", 0}, {"it's", 1},      {"back\\slash", 1},
                          {"sep\x02", 1},        {"end\x03", 1},       {std::string("zero\0", 5), 1}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckForbiddenCharacters(c.text, "room name", false), c.refused) << c.text;
}

TEST_F(Requests, ForbiddenCharactersAreToldWithTheFieldsLabel)
{
    // With the last argument true the user is told, and the message names only the apostrophe and
    // backslash, not the framing bytes.
    EXPECT_EQ(CheckForbiddenCharacters("o'neil", "User ID", true), 1);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "A User ID cannot contain any of the following characters.\n' \\\n");
    EXPECT_EQ(prompter.asked()[0].style, MB_OK | MB_ICONINFORMATION);
}

// Replies.

ServerFrame rawReply(const std::vector<uint8_t>& payload, uint16_t length)
{
    // The length is set after the frame is built, so a test can claim more or fewer bytes than the
    // payload actually holds.
    ServerFrame frame = fake::makeRawFrame(0x47, 3, payload);
    frame.length = length;
    return frame;
}

// Parsing follows the frame's length, not the buffer. For {'a',2,2,'b',3,'c'} the 0x02 separators
// give "a", "" and "b", and the 'c' after the 0x03 end mark is dropped. A length of 65535 over
// 4096 bytes reads only the 4096 present, and an empty reply still yields one empty field.
TEST(ReplyFieldList, ParsesExactlyTheReplysLength)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        uint16_t length;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"fields", {'a', 2, 2, 'b', 3, 'c'}, 6, {"a", "", "b"}},
        {"no end mark", {'a', 2, 'b'}, 3, {"a", "b"}},
        {"zero bytes skipped", {'a', 0, 'b', 3}, 4, {"ab"}},
        {"bytes past the length ignored", {'a', 2, 'b', 'X', 'Y'}, 3, {"a", "b"}},
        {"empty", {}, 0, {""}},
        {"length beyond the buffer", std::vector<uint8_t>(4096, 'x'), 65535, {std::string(4096, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReplyFieldList list;
        list.Parse(rawReply(c.payload, c.length));
        EXPECT_EQ(list.Fields(), c.fields);
    }
}

// The fields are joined with nothing between them before searching, so "xx{Room" and "is full}yy"
// give "Roomis full". Empty braces fall back to parentheses. A second '{' inside braces is
// skipped, and a '}' before any '{' gives an empty reason even though "{b}" follows it.
TEST(ReplyFieldList, ReasonsBetweenBracesOrParentheses)
{
    struct Case {
        std::vector<std::string> fields;
        std::string braced, whole;
    };
    const Case cases[] = {
        {{"xx{Room", "is full}yy"}, "Roomis full", "xx{Roomis full}yy"},
        {{"(wrong password)"}, "wrong password", "(wrong password)"},
        {{"no reason"}, "", "no reason"},
        {{"{}(fallback)"}, "fallback", "{}(fallback)"},
        {{"{a{b}c"}, "ab", "{a{b}c"},
        {{"a}{b}"}, "", "a}{b}"},
        {{"{SUPER}"}, "SUPER", "{SUPER}"},
    };
    for (const Case& c : cases) {
        CReplyFieldList list;
        list.Parse(fake::makeFrame(0x0B, 3, c.fields));
        EXPECT_EQ(list.ExtractBracedText(true), c.braced);
        EXPECT_EQ(list.ExtractBracedText(false), c.whole);
    }
}

// Leading blanks and a sign are accepted, reading stops at the first non-digit, and values past
// the int range stop at INT_MAX or INT_MIN.
TEST(ReplyFieldList, NumbersReadTheirLeadingDigits)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"42", 42},     {"-7", -7},        {"+3x", 3},         {" 12", 12},
                          {"abc", 0},     {"", 0},           {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}, {"12.9", 12}};
    for (const Case& c : cases)
        EXPECT_EQ(CReplyFieldList::ReadNumber(c.text), c.value) << c.text;
    EXPECT_EQ(CReplyFieldList::ReadWideNumber("2000000000"), 2000000000LL);
    // Forty nines must stay above 2^61 and their negative below -2^61, so a wide read that wrapped
    // around would fail here.
    EXPECT_GT(CReplyFieldList::ReadWideNumber(std::string(40, '9')), 1LL << 61) << "a long number wrapped around";
    EXPECT_LT(CReplyFieldList::ReadWideNumber("-" + std::string(40, '9')), -(1LL << 61));
}

} // namespace
} // namespace kvo::comm::test
