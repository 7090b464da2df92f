// The user settings record as it lies in kavuno_user.ini, the program folders, the server list
// file and the configured web addresses.
#include "settings/user_settings.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace kvo::app {
namespace {

// A secret store double: it keeps secrets in a map under the key the settings code builds, can be
// switched to fail, and reports each write or removal through a hook.
struct FakeSecrets : SecretStore {
    // What every call answers when not Ok: no service (Unavailable), none in time (NoAnswer), or a
    // service that would not keep it (Refused).
    Result down = Result::Ok;
    std::map<std::string, std::string> kept;
    // Called as a write or a removal is asked, before it answers.
    std::function<void()> asked;
    // The hook runs before down is checked, so it runs even when the write then fails.
    Result write(const std::string& key, std::string_view secret) override
    {
        if (asked)
            asked();
        if (down != Result::Ok)
            return down;
        kept[key] = std::string(secret);
        return Result::Ok;
    }
    // Reads skip the hook; a key never written gives NotFound, which is not the same as a store
    // that is down.
    Result read(const std::string& key, std::string& secret) override
    {
        if (down != Result::Ok)
            return down;
        auto it = kept.find(key);
        if (it == kept.end())
            return Result::NotFound;
        secret = it->second;
        return Result::Ok;
    }
    // Removal runs the hook, ignores down and always reports Ok.
    Result remove(const std::string& key) override
    {
        if (asked)
            asked();
        kept.erase(key);
        return Result::Ok;
    }
};

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Builds a path inside the temporary folder; userFile is the settings file every test here
    // reads and writes.
    std::string path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    std::string userFile() const { return path("kavuno_user.ini"); }

    // The file as another program would write it: the bytes in hex, then their sum.
    void writeByHand(const std::vector<uint8_t>& bytes, int checksumDelta = 0)
    {
        // Each byte becomes two uppercase hex digits, then two more digits hold the low byte of
        // their sum plus checksumDelta: {0x01, 0xFF} gives "01FF" and then "00", and with a delta
        // of 1 it ends in "01" instead.
        std::ostringstream hex;
        unsigned sum = 0;
        for (uint8_t b : bytes) {
            // Three chars hold the two digits and the terminator snprintf writes.
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", b);
            hex << digits;
            sum += b;
        }
        char check[3];
        std::snprintf(check, sizeof check, "%02X", (sum + static_cast<unsigned>(checksumDelta)) & 0xFF);
        // The section and key the loader reads, with CRLF line ends.
        std::ofstream(userFile()) << "[User Info-kavuno]\r\nValue=" << hex.str() << check << "\r\n";
    }

    // The file as on the disk once every save made so far is written.
    std::string fileText(const std::string& file) const
    {
        // Flushing first makes the file on disk hold every save made so far before it is read.
        EXPECT_TRUE(flushProfiles());
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QTemporaryDir dir_;
    FakeSecrets secrets_;
};

// Copies the value's bytes at offset in the machine's own byte order, as the record lies in
// memory.
template <typename T>
void put(std::vector<uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}
// Copies without the terminating zero, so the text ends only because the record is zero-filled
// around it.
void putText(std::vector<uint8_t>& bytes, std::size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

TEST_F(UserSettingsTest, ARecordWrittenByHandFromTheOffsetsReadsBackFieldByField)
{
    // A 4480-byte record filled at the offsets the loader uses: ints at 0 to 20, three doubles at
    // 24 to 40, a 64-bit value at 48, savePassword at 56, texts at 60, 124, 188, 252 and 380, and
    // a last int at 4476.
    std::vector<uint8_t> bytes(4480, 0);
    put<int32_t>(bytes, 0, 1);
    put<int32_t>(bytes, 4, 4);
    put<int32_t>(bytes, 8, 1);
    put<int32_t>(bytes, 12, 0x11223344);
    put<int32_t>(bytes, 16, 1);
    put<int32_t>(bytes, 20, 1);
    put<double>(bytes, 24, 0.75);
    put<double>(bytes, 32, 0.5);
    put<double>(bytes, 40, -20.5);
    put<uint64_t>(bytes, 48, 0x0102030405060708ull);
    put<int32_t>(bytes, 56, 1);
    putText(bytes, 60, "dir.example.org");
    putText(bytes, 124, "hana");
    putText(bytes, 188, "s3cret");
    putText(bytes, 252, "Hana K.");
    putText(bytes, 380, "Hello, everyone");
    put<int32_t>(bytes, 4476, 0x55667788);
    writeByHand(bytes);

    const UserSettingsRecord r = loadUserSettings(userFile(), secrets_);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.viewLayout, 4);
    EXPECT_EQ(r.autoConnect, 1);
    EXPECT_EQ(r.reserved1, 0x11223344);
    EXPECT_EQ(r.wirelessLan, 1);
    EXPECT_EQ(r.firewall, 1);
    EXPECT_EQ(r.waveOutVolume, 0.75);
    EXPECT_EQ(r.micVolume, 0.5);
    EXPECT_EQ(r.thresholdDb, -20.5);
    // A non-zero stored threshold is returned unchanged by voiceThresholdDb.
    EXPECT_EQ(voiceThresholdDb(r), -20.5);
    EXPECT_EQ(r.savePassword, 1);
    EXPECT_STREQ(r.serverAddress, "dir.example.org");
    EXPECT_STREQ(r.userId, "hana");
    EXPECT_STREQ(r.password, "s3cret");
    EXPECT_STREQ(r.alias, "Hana K.");
    EXPECT_STREQ(r.greeting, "Hello, everyone");
    EXPECT_EQ(r.reserved3, 0x55667788);

    // Saved again, the reserved areas and every other byte stay as they were (the password
    // moves to the secret store).
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    // Reads the saved bytes directly, without going through loadUserSettings.
    std::vector<uint8_t> stored(4480);
    ASSERT_TRUE(getProfileStruct("User Info-kavuno", "Value", stored.data(), stored.size(), userFile()));
    // The password field, 64 bytes at 188, holds zeros in the file because the store took the
    // password; every other byte must match the record written by hand.
    std::memset(bytes.data() + 188, 0, 64);
    EXPECT_EQ(stored, bytes);
    // The store key joins the user id and the server address.
    EXPECT_EQ(secrets_.kept["login/hana@dir.example.org"], "s3cret");
}

TEST_F(UserSettingsTest, MissingOrDamagedRecordsGiveTheDefaults)
{
    // A record that is sound in itself: valid 1, viewLayout 4, autoConnect 1; each case then
    // damages it one way.
    std::vector<uint8_t> record(4480, 0);
    put<int32_t>(record, 0, 1);
    put<int32_t>(record, 4, 4);
    put<int32_t>(record, 8, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int checksumDelta;
    } cases[] = {
        {"checksum damaged", record, 1},
        {"one byte short", std::vector<uint8_t>(record.begin(), record.end() - 1), 0},
        {"one byte long", [&] { auto b = record; b.push_back(0); return b; }(), 0},
        {"not valid", std::vector<uint8_t>(4480, 0), 0},
    };
    // Any damage gives the defaults rather than part of the record: valid 1, viewLayout 2 instead
    // of 4, autoConnect 0 and thresholdDb 0, which voiceThresholdDb turns into -30. The last case
    // fails only because its valid flag is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeByHand(c.bytes, c.checksumDelta);
        const UserSettingsRecord r = loadUserSettings(userFile(), secrets_);
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.viewLayout, 2);
        EXPECT_EQ(r.autoConnect, 0);
        EXPECT_EQ(r.thresholdDb, 0.0);
        EXPECT_EQ(voiceThresholdDb(r), -30.0);
    }
    // With the file gone the defaults come back as well.
    std::remove(userFile().c_str());
    EXPECT_EQ(loadUserSettings(userFile(), secrets_).viewLayout, 2);
}

TEST_F(UserSettingsTest, LoadedTextsEndInsideTheirFields)
{
    // Every byte is 'A', so no text field holds a terminator; only valid at 0 and savePassword at
    // 56 are set to 1.
    std::vector<uint8_t> bytes(4480, 'A');
    put<int32_t>(bytes, 0, 1);
    put<int32_t>(bytes, 56, 1);
    writeByHand(bytes);
    const UserSettingsRecord r = loadUserSettings(userFile(), secrets_);
    // Each text is cut one short of its field so that it ends in a zero: the 64-byte fields give
    // 63, the alias 127 and the greeting 4095.
    EXPECT_EQ(std::strlen(r.serverAddress), 63u);
    EXPECT_EQ(std::strlen(r.userId), 63u);
    EXPECT_EQ(std::strlen(r.password), 63u);
    EXPECT_EQ(std::strlen(r.alias), 127u);
    EXPECT_EQ(std::strlen(r.greeting), 4095u);
}

TEST_F(UserSettingsTest, ThePasswordIsKeptOnlyWhenAskedAndNeverInTheFileWhereAStoreRuns)
{
    // Zero-initialised record with only the fields the password rules need.
    UserSettingsRecord r{};
    r.valid = 1;
    std::strcpy(r.serverAddress, "dir.example.org");
    std::strcpy(r.userId, "hana");
    std::strcpy(r.password, "s3cret");

    // Not asked: zeros in the file, nothing in the store.
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    // The hex of the password appearing in the file would mean it was stored there.
    EXPECT_EQ(fileText(userFile()).find("733363726574"), std::string::npos); // "s3cret" in hex
    EXPECT_TRUE(secrets_.kept.empty());
    // Not saved, so the next load gets an empty password.
    EXPECT_STREQ(loadUserSettings(userFile(), secrets_).password, "");

    // Asked, with a store: the store keeps it and the next start finds it.
    r.savePassword = 1;
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    EXPECT_EQ(fileText(userFile()).find("733363726574"), std::string::npos);
    EXPECT_STREQ(loadUserSettings(userFile(), secrets_).password, "s3cret");
    // The store took it, so no notice is owed.
    EXPECT_EQ(owedPasswordNotice(userFile()), "");

    // Asked, without a store: the file keeps it.
    secrets_.down = SecretStore::Result::Unavailable;
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    EXPECT_NE(fileText(userFile()).find("733363726574"), std::string::npos);
    EXPECT_STREQ(loadUserSettings(userFile(), secrets_).password, "s3cret");

    // Unticked again: the password leaves the file.
    r.savePassword = 0;
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    // Turning savePassword off takes the password out of the file as well.
    EXPECT_EQ(fileText(userFile()).find("733363726574"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(userFile().c_str(), &st), 0);
    // The file is readable and writable by its owner only, checked after the password has passed
    // through it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The end that keeps the password in the file shows no box: it leaves the notice owed, in words
// that say why the secret service did not take it, until the user has read it, and then never
// again.
TEST_F(UserSettingsTest, APasswordKeptInTheFileLeavesTheNoticeOwedUntilRead)
{
    // Each way the store can fail has its own notice text.
    struct Case {
        const char* what;
        SecretStore::Result service;
        const char* words;
    } cases[] = {
        {"no service", SecretStore::Result::Unavailable, kPasswordKeptNoServiceText},
        {"no answer in time", SecretStore::Result::NoAnswer, kPasswordKeptNoAnswerText},
        {"refused or locked", SecretStore::Result::Refused, kPasswordKeptRefusedText},
    };
    UserSettingsRecord r{};
    r.valid = 1;
    r.savePassword = 1;
    std::strcpy(r.serverAddress, "dir.example.org");
    std::strcpy(r.userId, "hana");
    std::strcpy(r.password, "s3cret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's saves written before its file goes.
        ASSERT_TRUE(flushProfiles());
        std::remove(userFile().c_str());
        secrets_.down = c.service;
        ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
        // The save shows nothing itself; the notice waits for owedPasswordNotice to return it.
        EXPECT_EQ(owedPasswordNotice(userFile()), c.words);
        // Ends before the next start leave it owed, once.
        ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
        EXPECT_EQ(owedPasswordNotice(userFile()), c.words);

        // Once read, later saves with the same failure owe nothing, while the password stays in
        // the file.
        passwordNoticeRead(userFile());
        EXPECT_EQ(owedPasswordNotice(userFile()), "");
        ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
        EXPECT_EQ(owedPasswordNotice(userFile()), "") << "told again";
        EXPECT_STREQ(loadUserSettings(userFile(), secrets_).password, "s3cret");
    }
    // A password the service took is owed nothing.
    std::remove(userFile().c_str());
    secrets_.down = SecretStore::Result::Ok;
    ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
    EXPECT_EQ(owedPasswordNotice(userFile()), "");
}

// The secret service may be slow to answer, or never answer while the program ends: the
// settings are in the file before it is asked, whether the password is kept or given up.
TEST_F(UserSettingsTest, TheSettingsAreWrittenBeforeTheSecretServiceIsAsked)
{
    UserSettingsRecord r{};
    r.valid = 1;
    std::strcpy(r.userId, "hana");
    std::strcpy(r.password, "s3cret");
    // With 1 the save writes the password to the store, with 0 it removes it; either way the hook
    // must run exactly once.
    for (int save : {1, 0}) {
        const std::string server = save ? "kept.example.org" : "given-up.example.org";
        std::strcpy(r.serverAddress, server.c_str());
        r.savePassword = save;
        std::string inFile;
        int asks = 0;
        // The hook runs while the store is being asked and loads the file with an empty store,
        // keeping the server address found there; an older address would mean the file was written
        // after the store was asked.
        secrets_.asked = [&] {
            ++asks;
            FakeSecrets none;
            inFile = loadUserSettings(userFile(), none).serverAddress;
        };
        ASSERT_TRUE(saveUserSettings(r, userFile(), secrets_));
        secrets_.asked = nullptr;
        EXPECT_EQ(asks, 1) << server;
        EXPECT_EQ(inFile, server) << "the settings waited for the secret service";
    }
}

TEST_F(UserSettingsTest, AFirstStartCreatesEveryProgramFolder)
{
    const std::string root = dir_.path().toStdString() + "/home";
    // createUserDirectories builds the whole tree under a root that does not exist yet.
    ASSERT_TRUE(createUserDirectories(root));
    const char* folders[] = {"system/skin", "system/config", "system/voice", "system/midi", "system/image",
                             "system/bell", "user/character", "user/record", "user/remotecon", "user/download",
                             "user/presentation", "user/~send", "user/whiteboard", "user/captext",
                             "user/mail/mailbox"};
    for (const char* folder : folders) {
        struct stat st {};
        EXPECT_EQ(::stat((root + "/" + folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    }
    // ProgramFolderNames must have as many names as this list checks.
    EXPECT_EQ(ProgramFolderNames().size(), std::size(folders));
}

TEST_F(UserSettingsTest, ServerListValuesSplitAtTheFirstComma)
{
    struct Case {
        const char* value;
        const char* name;
        const char* address;
    } cases[] = {
        {"Home,dir.example.org", "Home", "dir.example.org"},
        {"dir.example.org", "", "dir.example.org"},
        {"A,b,c", "A", "b,c"},
        {",10.0.0.1", "", "10.0.0.1"},
    };
    // Only the first comma splits: "A,b,c" gives name "A" and address "b,c"; with no comma the
    // name is empty and the whole value is the address.
    for (const Case& c : cases) {
        const ServerEntry e = splitServerValue(c.value);
        EXPECT_EQ(e.name, c.name) << c.value;
        EXPECT_EQ(e.address, c.address) << c.value;
    }
}

TEST_F(UserSettingsTest, AShrinkingServerListLeavesTheOlderKeysThatTheReaderStillOffers)
{
    std::vector<ServerEntry> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back({"S" + std::to_string(i), "10.0.0." + std::to_string(i)});
    // The source reads the list live, so resizing the vector changes what the next save sees.
    ServerListSource source{[&] { return static_cast<int>(list.size()); },
                            [&](int i, std::string& name, std::string& address) {
                                name = list[static_cast<std::size_t>(i)].name;
                                address = list[static_cast<std::size_t>(i)].address;
                                return true;
                            }};
    const std::string file = path("kavuno_server.ini");
    // Five entries go to the keys "server 1" to "server 5".
    saveServerList(source, file);
    list.resize(3);
    list[0].name = "First";
    // Three entries overwrite keys 1 to 3 only; keys 4 and 5 still hold S4 and S5, so the reader
    // returns five entries.
    saveServerList(source, file);
    const std::vector<ServerEntry> read = readServerList(file);
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].name, "First");
    EXPECT_EQ(read[3].name, "S4");
    EXPECT_EQ(read[4].address, "10.0.0.5");

    // Reading stops at the first missing key.
    writeProfileString("Init", "server 2", std::nullopt, file);
    EXPECT_EQ(readServerList(file).size(), 1u);
}

TEST_F(UserSettingsTest, SavingTheServerListIsBoundedByEntriesAndByItsTimeBudget)
{
    // Each count asks the server again; a slow server takes msPerRequest for it.
    struct Case {
        const char* name;
        int entries;
        uint32_t msPerRequest;
        int saved;
        int requests;
    } cases[] = {
        {"a short list", 3, 0, 3, 4},
        {"a long list stops at the hundredth entry", 150, 0, 100, 101},
        {"a slow server is cut at the budget, a started step finished", 100, 1500, 4, 4},
        {"a server at the budget's pace", 100, 5000, 1, 1},
    };
    // The count is asked once for each step and once more to find the end: 3 entries cost 4
    // requests, and 150 stop at 100 saves after 101 requests. At 1500 ms per request the clock
    // stands at 4500 after three steps, under the 5000 budget, so a fourth step asks, reaching
    // 6000, and still saves; the fifth stops without asking. At 5000 ms the first request uses the
    // whole budget.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("kavuno_server.ini");
        // A key beyond a short save shows that keys not reached are left as they were.
        writeProfileString("Init", "server 5", "Old,10.9.9.5", file);
        // Starts 4096 ticks before the 32-bit counter wraps, so the slow cases measure elapsed
        // time across the wrap.
        uint32_t now = 0xFFFFF000; // the tick count wraps during the save
        int requests = 0;
        ServerListSource source{[&] {
                                    ++requests;
                                    now += c.msPerRequest;
                                    return c.entries;
                                },
                                [&](int i, std::string& name, std::string& address) {
                                    name = "S" + std::to_string(i + 1);
                                    address = "10.0.0." + std::to_string(i + 1);
                                    return true;
                                }};
        // 5000 is the budget in the clock's units; the lambda supplies the fake clock.
        ServerListSave save(source, file, 5000, [&] { return now; });
        int steps = 0;
        while (save.step())
            ++steps;
        // Once finished, step keeps returning false.
        EXPECT_FALSE(save.step());
        EXPECT_EQ(steps, c.saved);
        EXPECT_EQ(save.saved(), c.saved);
        EXPECT_EQ(requests, c.requests);
        // What came is kept, and the keys past it stay as they were.
        const std::vector<ServerEntry> read = readServerList(file);
        // At least min(saved, 4) entries, because key 5 may still hold its old value.
        ASSERT_GE(read.size(), static_cast<std::size_t>(std::min(c.saved, 4)));
        EXPECT_EQ(read[0].name, "S1");
        // Key 5 is replaced only when a fifth entry was saved.
        EXPECT_EQ(getProfileString("Init", "server 5", "", file), c.saved >= 5 ? "S5,10.0.0.5" : "Old,10.9.9.5");
        // Each case starts from a new file.
        std::filesystem::remove(file);
    }
}

TEST_F(UserSettingsTest, ConfiguredAddressesAreHandedToTheDesktopAsTheyStand)
{
    const std::string main = path("kavuno.ini");
    writeProfileString("Init", "Help URL", "https://help.example.org/kavuno", main);
    // A 300-character value, longer than what reaches the callback.
    writeProfileString("Init", "FAQ URL", std::string(300, 'x'), main);
    std::vector<std::string> opened;
    auto open = [&](const std::string& value) { opened.push_back(value); };
    openConfiguredUrl("Init", "Help URL", open, main);
    openConfiguredUrl("Init", "QNA URL", open, main);
    openConfiguredUrl("Init", "FAQ URL", open, main);
    // The missing "QNA URL" opens nothing; the other two reach the callback unchanged, except that
    // the long one arrives cut to 259 characters.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://help.example.org/kavuno");
    EXPECT_EQ(opened[1].size(), 259u);
}

} // namespace
} // namespace kvo::app
