// The community state: lists filled from replies, lookups, and the settings file.
#include "comm_settings.h"
#include "comm_state.h"
#include "comm_test_support.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/prompter.h"
#include "kvo/secret_store.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/secret_service.h"
#include "kvo/testing/silent_prompter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kvo::comm::test {
namespace {

// The state's fill methods take parsed reply fields, so each test builds a sub-3 frame from plain
// strings and parses it.
CReplyFieldList parsed(const std::vector<std::string>& fields)
{
    CReplyFieldList list;
    list.Parse(fake::makeFrame(0x17, 3, fields));
    return list;
}

// Only the index and name vary. The other six fields are fixed, so a test can tell where each one
// lands in the RoomRecord.
std::vector<std::string> room(const std::string& index, const std::string& name)
{
    // kind, name, max, current, captain, index, option, creator
    return {"2", name, "10", "1", "cap", index, "0", "maker"};
}

// A reply carries its records back to back, so the parts are flattened into one field list.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(CommState, EnterRoomReplyDropsRoomZeroAndTakesTheRestAsUsers)
{
    CommState state;
    const auto alice = member("alice", "10.0.0.2", "203.0.113.2");
    const auto bob = member("bob", "10.0.0.3", "203.0.113.3");
    // The leading "2" counts two rooms, Tea and Lobby. Lobby has index 0 and is dropped. The
    // fields after the counted rooms are read as users, and the trailing three-field partial
    // record is too short to become a third user.
    state.fillEnterRoom(parsed(joined({{"2"}, room("4", "Tea"), room("0", "Lobby"), alice, bob, {"half", "a", "record"}})));
    ASSERT_EQ(state.rooms.size(), 1u);
    const RoomRecord& tea = state.rooms[0];
    EXPECT_EQ(tea.kind, "2");
    EXPECT_EQ(tea.name, "Tea");
    EXPECT_EQ(tea.maxUsers, "10");
    EXPECT_EQ(tea.currentUsers, "1");
    EXPECT_EQ(tea.captain, "cap");
    EXPECT_EQ(tea.index, 4);
    EXPECT_EQ(tea.option, "0");
    EXPECT_EQ(tea.creator, "maker");
    ASSERT_EQ(state.roomUsers.size(), 2u);
    EXPECT_EQ(state.roomUsers[0].userId(), "alice");
    EXPECT_EQ(state.roomUsers[1].publicAddress(), "203.0.113.3");
}

// The room count read from the first field never makes the parser read past the fields it was
// given, and a count that is not a number reads as 0.
TEST(CommState, CountsAreBoundedByTheFieldsPresent)
{
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::size_t rooms, users;
    };
    const auto user = member("u", "1.1.1.1", "1.1.1.1");
    const Case cases[] = {
        {"count past the end", joined({{"5"}, room("3", "A")}), 1, 0},
        {"negative count", joined({{"-4"}, user}), 0, 1},
        // Bounded to the two records the fields can hold; the second reads index 0 and goes.
        {"huge count", joined({{"99999999999"}, room("3", "A"), user}), 1, 0},
        {"no count", {"x"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommState state;
        state.fillEnterRoom(parsed(c.fields));
        EXPECT_EQ(state.rooms.size(), c.rooms);
        EXPECT_EQ(state.roomUsers.size(), c.users);
    }
}

// A top-room record takes four fields: index, name, a flag, then the user count. The second record
// lacks its count and is dropped. A zero count returns 0 and empties the list, and a negative
// count also returns 0.
TEST(CommState, TopRoomsAndRooms)
{
    CommState state;
    EXPECT_EQ(state.fillTopRooms(parsed({"2", "1", "Lobby", "N", "5", "2", "Members", "Y"})), 1);
    ASSERT_EQ(state.topRooms.size(), 1u) << "the incomplete second record is dropped";
    EXPECT_EQ(state.topRooms[0].userCount, 5);
    EXPECT_EQ(state.fillTopRooms(parsed({"0"})), 0);
    EXPECT_TRUE(state.topRooms.empty());
    EXPECT_EQ(state.fillTopRooms(parsed({"-3", "1", "Lobby", "N", "5"})), 0);

    state.rooms.push_back(RoomRecord{});
    // A zero count empties the room list, removing even the record pushed in by hand.
    EXPECT_EQ(state.fillRooms(parsed({"0"})), 0);
    EXPECT_TRUE(state.rooms.empty());
    // The room with index 0 is dropped, so only Nine remains. roomPosition gives its place in the
    // list (0), and -1 for an index not present.
    EXPECT_EQ(state.fillRooms(parsed(joined({{"2"}, room("0", "gone"), room("9", "Nine")}))), 1);
    ASSERT_EQ(state.rooms.size(), 1u);
    EXPECT_EQ(state.roomPosition(9), 0);
    EXPECT_EQ(state.roomPosition(0), -1);
}

TEST(CommState, FriendsAndOnlineFriends)
{
    CommState state;
    state.friends = {{"old", "kept"}};
    state.fillFriends(parsed({"{refused}"}), 4);
    EXPECT_EQ(state.friends.size(), 1u) << "status 4 leaves the friend list as it was";
    // The first field is the alarm flag. The second asks for three friends, but only two id and
    // comment pairs follow, so two are kept. friendPosition matches ids without regard to case, so
    // "CAROL" finds carol at position 1.
    state.fillFriends(parsed({"1", "3", "bob", "school", "carol", "work"}), 3);
    EXPECT_EQ(state.friendAlarmFlag, 1);
    ASSERT_EQ(state.friends.size(), 2u);
    EXPECT_EQ(state.friends[1].comment, "work");
    EXPECT_EQ(state.friendPosition("CAROL"), 1);

    state.loginAlarms = {"x"};
    // Sub 4 leaves the login alarms as they were. With sub 3, a first field of "0" empties the
    // list even though a name follows, and "1" takes every name after it.
    state.fillOnlineFriends(parsed({"1", "bob"}), 4);
    EXPECT_EQ(state.loginAlarms, std::vector<std::string>{"x"});
    state.fillOnlineFriends(parsed({"0", "bob"}), 3);
    EXPECT_TRUE(state.loginAlarms.empty());
    state.fillOnlineFriends(parsed({"1", "bob", "carol"}), 3);
    EXPECT_EQ(state.loginAlarms, (std::vector<std::string>{"bob", "carol"}));
}

// Builds a saved server with a fixed address and alias. id 7 is made the default. strcpy needs
// each text to fit its field, which the short test texts do.
ServerRecord saved(int id, const char* name, const char* user, const char* password, int keepPassword)
{
    ServerRecord record{};
    record.id = id;
    std::strcpy(record.name, name);
    std::strcpy(record.address, "old.example:4000");
    record.isDefault = id == 7;
    std::strcpy(record.userId, user);
    std::strcpy(record.password, password);
    std::strcpy(record.alias, "Al");
    record.savePassword = keepPassword;
    return record;
}

// The reply is read as id, name and address triples in reply order, and a trailing lone field is
// ignored. The saved server 8 is absent from the reply and goes. Server 7 is matched by id, so it
// takes the new name and address but keeps its user, password, alias, default mark and password
// choice.
TEST(CommState, ServerListMergeKeepsSavedCredentials)
{
    CommState state;
    state.servers = {saved(7, "Seven", "alice", "pw", 1), saved(8, "Eight", "bob", "pw2", 0)};
    state.mergeServerList(parsed({"1", "Main"}));
    EXPECT_EQ(state.servers.size(), 2u) << "no complete triple leaves the list untouched";

    state.mergeServerList(parsed({"9", "Nine", "nine.example", "7", "Seven new", "seven.example:4001", "3"}));
    ASSERT_EQ(state.servers.size(), 2u);
    EXPECT_EQ(fieldText(state.servers[0].name), "Nine");
    EXPECT_EQ(fieldText(state.servers[0].userId), "");
    const ServerRecord& seven = state.servers[1];
    EXPECT_EQ(fieldText(seven.name), "Seven new");
    EXPECT_EQ(fieldText(seven.address), "seven.example:4001");
    EXPECT_EQ(fieldText(seven.userId), "alice");
    EXPECT_EQ(fieldText(seven.password), "pw");
    EXPECT_EQ(fieldText(seven.alias), "Al");
    EXPECT_EQ(seven.isDefault, 1);
    EXPECT_EQ(seven.savePassword, 1);

    // Texts longer than their fields are cut with their terminator.
    state.mergeServerList(parsed({"1", std::string(300, 'n'), std::string(100, 'a')}));
    EXPECT_EQ(fieldText(state.servers[0].name).size(), 255u);
    EXPECT_EQ(fieldText(state.servers[0].address).size(), 63u);
}

// After the reset, flags 0 to 7 read 1, flags 8, 9 and 19 keep their value, and the rest read 0,
// for both the send and peer halves. For example, flag 3 goes from 7 to 1, flag 9 stays 7 and flag
// 10 drops to 0. The connected mark and user id are cleared.
TEST(CommState, StatusTableResetKeepsFlagsEightNineAndNineteen)
{
    CommState state;
    RemoteClientStatus& slot = state.peerStatus.slot[3];
    slot.connected = 1;
    std::strcpy(slot.userId, "bob");
    for (int k = 0; k < 20; ++k)
        slot.flags[kvoStatusSendFlag(k)] = slot.flags[kvoStatusPeerFlag(k)] = 7;
    state.resetStatusTable();
    EXPECT_EQ(slot.connected, 0);
    EXPECT_EQ(slot.userId[0], '\0');
    for (int k = 0; k < 20; ++k) {
        const int expected = k <= 7 ? 1 : (k == 8 || k == 9 || k == 19) ? 7 : 0;
        EXPECT_EQ(slot.flags[kvoStatusSendFlag(k)], expected) << k;
        EXPECT_EQ(slot.flags[kvoStatusPeerFlag(k)], expected) << k;
    }
}

// The prompter is a member that dies with the fixture, so the destructor removes it from the
// global slot before that happens.
class Settings : public ::testing::Test {
protected:
    Settings() { setPrompter(&prompter); }
    ~Settings() override { setPrompter(nullptr); }
    // The settings file lives under config/ in a per-test temporary directory, so no test sees
    // another's file.
    std::string path() const { return dir.filePath("config/kavuno_user.ini").toStdString(); }
    // Reads the raw record stored under Value_<index> of "Server List", failing the test when it
    // is missing.
    ServerRecord recordInFile(int index) const
    {
        ServerRecord record{};
        EXPECT_TRUE(getProfileStruct("Server List", "Value_" + std::to_string(index), &record, sizeof record, path()));
        return record;
    }
    // Checks every byte of the 64-byte field, not just the first, so no leftover password byte can
    // hide after a leading zero.
    static bool allZero(const char (&field)[64])
    {
        return std::all_of(std::begin(field), std::end(field), [](char c) { return c == 0; });
    }
    std::vector<std::string> toldTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& asked : prompter.asked())
            texts.push_back(asked.text);
        return texts;
    }
    QTemporaryDir dir;
    ScriptedPrompter prompter;
};

// The secret store answers only while the thread has an application to run its loop.
struct Application {
    int argc = 1;
    char name[8] = "comm";
    char* argv[2] = {name, nullptr};
    // The members are built in declaration order, so argc and argv are ready before the
    // application starts. Qt requires them to stay valid for as long as the application lives.
    QCoreApplication app{argc, argv};
};

TEST_F(Settings, KeptPasswordsGoToTheSecretServiceAndTheFileHoldsZeros)
{
    kvo::test::PrivateSecretService service;
    ASSERT_EQ(service.start(), "");
    Application application;

    // A password an older version (or a machine without a service) left in the file moves to
    // the service with the next save.
    ensureDirectory(dir.filePath("config").toStdString());
    const ServerRecord legacy = saved(7, "Seven", "alice", "secret1", 1);
    writeProfileStruct("Server List", "Value_0", &legacy, sizeof legacy, path());
    CommState state;
    loadCommSettings(state, path());
    ASSERT_EQ(state.servers.size(), 1u);
    EXPECT_EQ(fieldText(state.servers[0].password), "secret1");

    state.servers.push_back(saved(8, "Eight", "bob", "secret2", 1));
    saveCommSettings(state, path());
    EXPECT_TRUE(allZero(recordInFile(0).password));
    EXPECT_TRUE(allZero(recordInFile(1).password));
    EXPECT_EQ(recordInFile(0).savePassword, 1);
    std::string secret;
    // The service keys a password by "server/" plus the user id, '@' and the server address.
    ASSERT_EQ(desktopSecretStore().read("server/alice@old.example:4000", secret), SecretStore::Result::Ok);
    EXPECT_EQ(secret, "secret1");
    // The service took every password, so nothing was shown to the user.
    EXPECT_TRUE(toldTexts().empty());

    CommState loaded;
    loadCommSettings(loaded, path());
    ASSERT_EQ(loaded.servers.size(), 2u);
    EXPECT_EQ(fieldText(loaded.servers[0].password), "secret1");
    EXPECT_EQ(fieldText(loaded.servers[1].password), "secret2");

    // The user no longer wants Bob's password kept: it leaves the service too.
    loaded.servers[1].savePassword = 0;
    saveCommSettings(loaded, path());
    EXPECT_EQ(desktopSecretStore().read("server/bob@old.example:4000", secret), SecretStore::Result::NotFound);
    CommState again;
    loadCommSettings(again, path());
    EXPECT_EQ(fieldText(again.servers[0].password), "secret1");
    EXPECT_EQ(fieldText(again.servers[1].password), "");
}

// The session bus points at a socket that does not exist, so the secret store cannot reach any
// service.
TEST_F(Settings, WithoutASecretServiceThePasswordStaysInThePrivateFileAndTheNextStartTellsTheUserOnce)
{
    // A session bus that does not exist: a machine without a desktop session.
    kvo::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toStdString());
    Application application;
    CommState state;
    state.servers = {saved(7, "Seven", "alice", "secret1", 1), saved(8, "Eight", "bob", "secret2", 0)};
    // Saved at the program's end, which shows nothing: the notice is owed to the next start.
    saveCommSettings(state, path());
    // Saving twice still owes a single notice: once told, exactly one text has been shown.
    saveCommSettings(state, path());
    EXPECT_TRUE(toldTexts().empty());
    EXPECT_EQ(owedPasswordNotice(path()), kPasswordKeptNoServiceText);
    // A start whose box the user never closes (the program ended under it) leaves it owed.
    kvo::test::SilentPrompter unread;
    tellOwedPasswordNotice(path(), unread);
    EXPECT_EQ(owedPasswordNotice(path()), kPasswordKeptNoServiceText);
    // Only a box the user closed counts as told, and that clears the owed notice.
    tellOwedPasswordNotice(path(), prompter);
    EXPECT_EQ(toldTexts(), std::vector<std::string>{kPasswordKeptNoServiceText});
    EXPECT_EQ(owedPasswordNotice(path()), "");
    // A later save with the same settings owes no new notice, so the user is not told a second
    // time.
    saveCommSettings(state, path());
    tellOwedPasswordNotice(path(), prompter);
    EXPECT_EQ(toldTexts().size(), 1u) << "told again";
    struct stat info{};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // Since the kept password now sits in the file in plain text, the file must be readable by its
    // owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(fieldText(recordInFile(0).password), "secret1");
    EXPECT_TRUE(allZero(recordInFile(1).password));

    CommState loaded;
    loadCommSettings(loaded, path());
    EXPECT_EQ(fieldText(loaded.servers[0].password), "secret1");
    EXPECT_EQ(fieldText(loaded.servers[1].password), "");
}

// A secret service that keeps nothing, answering every call as it was made to.
class NotTaking final : public SecretStore {
public:
    explicit NotTaking(Result answer) : answer_(answer) {}
    Result write(const std::string&, std::string_view) override { return answer_; }
    Result read(const std::string&, std::string&) override { return answer_; }
    Result remove(const std::string&) override { return answer_; }

private:
    Result answer_;
};

// Whatever kept the secret service from taking the password, the next start names it.
TEST_F(Settings, APasswordTheServiceDidNotTakeIsToldWithWhy)
{
    const struct Case {
        const char* what;
        SecretStore::Result service;
        const char* words;
    } cases[] = {
        {"no service", SecretStore::Result::Unavailable, kPasswordKeptNoServiceText},
        {"no answer in time", SecretStore::Result::NoAnswer, kPasswordKeptNoAnswerText},
        {"refused or locked", SecretStore::Result::Refused, kPasswordKeptRefusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed first, so a notice owed by the previous case cannot carry over.
        std::remove(path().c_str());
        NotTaking secrets(c.service);
        CommState state;
        state.servers = {saved(7, "Seven", "alice", "secret1", 1)};
        // The store is passed in here, so the service's answer comes from NotTaking rather than
        // the desktop.
        saveCommSettings(state, path(), secrets);
        EXPECT_EQ(fieldText(recordInFile(0).password), "secret1");
        EXPECT_EQ(owedPasswordNotice(path()), c.words);
    }
}

TEST_F(Settings, RoundTripWritesThePasswordOnlyWhenAskedAndKeepsTheFilePrivate)
{
    CommState state;
    CommSettingsRecord settings{};
    settings.friendLoginAudio = 1;
    std::strcpy(settings.refuseMessage, "busy now");
    state.settings = settings;
    state.servers = {saved(7, "Seven", "alice", "secret1", 1), saved(8, "Eight", "bob", "secret2", 0)};
    saveCommSettings(state, path());

    struct stat info{};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    CommState loaded;
    loadCommSettings(loaded, path());
    ASSERT_TRUE(loaded.settings);
    EXPECT_EQ(loaded.settings->friendLoginAudio, 1);
    EXPECT_EQ(fieldText(loaded.settings->refuseMessage), "busy now");
    ASSERT_EQ(loaded.servers.size(), 2u);
    EXPECT_EQ(fieldText(loaded.servers[0].password), "secret1");
    // With savePassword 0 the password is left out of the file, but the user id and the choice
    // itself are saved.
    EXPECT_EQ(fieldText(loaded.servers[1].password), "") << "a password the user did not ask to keep was saved";
    EXPECT_EQ(fieldText(loaded.servers[1].userId), "bob");
    EXPECT_EQ(loaded.servers[1].savePassword, 0);
}

TEST_F(Settings, EntriesWithoutNameAreSkippedAndOnlyTwentyAreSaved)
{
    ensureDirectory(dir.filePath("config").toStdString());
    const ServerRecord zero{};
    const ServerRecord first = saved(1, "First", "a", "", 0), third = saved(3, "Third", "c", "", 0);
    writeProfileStruct("Server List", "Value_0", &first, sizeof first, path());
    writeProfileStruct("Server List", "Value_1", &zero, sizeof zero, path());
    // Value_1 holds an all-zero record with no name, so loading skips it and Third becomes the
    // second server.
    writeProfileStruct("Server List", "Value_2", &third, sizeof third, path());
    CommState state;
    loadCommSettings(state, path());
    ASSERT_EQ(state.servers.size(), 2u);
    EXPECT_EQ(fieldText(state.servers[1].name), "Third");
    // No "User Info-Comm" record was written, yet settings are present and read as zeros.
    EXPECT_EQ(state.settings->friendLoginAudio, 0) << "a missing record reads as zeros";

    for (int i = 0; i < 21; ++i)
        state.servers.push_back(saved(100 + i, ("S" + std::to_string(i)).c_str(), "u", "", 0));
    saveCommSettings(state, path());
    ServerRecord record{};
    ASSERT_TRUE(getProfileStruct("Server List", "Value_1", &record, sizeof record, path()));
    EXPECT_EQ(fieldText(record.name), "Third") << "the second server moved up to key 1";
    ASSERT_TRUE(getProfileStruct("Server List", "Value_19", &record, sizeof record, path()));
    EXPECT_EQ(record.id, 117);
    EXPECT_FALSE(getProfileStruct("Server List", "Value_20", &record, sizeof record, path()));
}

// Records filled with 'x' and 'y' carry no terminators. Loading cuts each text so that its
// terminator fits inside its field; for the 64-byte password that leaves 63 characters.
TEST_F(Settings, TextsReadFromTheFileEndInsideTheirFields)
{
    ensureDirectory(dir.filePath("config").toStdString());
    CommSettingsRecord settings;
    std::memset(&settings, 'x', sizeof settings);
    ServerRecord server;
    std::memset(&server, 'y', sizeof server);
    writeProfileStruct("User Info-Comm", "Value", &settings, sizeof settings, path());
    writeProfileStruct("Server List", "Value_0", &server, sizeof server, path());
    CommState state;
    loadCommSettings(state, path());
    EXPECT_EQ(fieldText(state.settings->refuseMessage).size(), 99u);
    EXPECT_EQ(fieldText(state.settings->friendAlarmSound).size(), 259u);
    ASSERT_EQ(state.servers.size(), 1u);
    EXPECT_EQ(fieldText(state.servers[0].password).size(), 63u);
    EXPECT_EQ(fieldText(state.servers[0].alias).size(), 127u);
}

} // namespace
} // namespace kvo::comm::test
