// The mail record's bytes, the reading of server replies, and the mail box on a temporary
// folder: names, folders, moves with the overwrite question, fetching, placing received files.
#include "acsry_protocol.h"
#include "acsry_requests.h"
#include "acsry_test_support.h"
#include "mail_store.h"
#include "received_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kvo::acsry {
namespace {

using test::FakeServer;
using test::frameOf;
using test::payloadText;

// Writes text to path in binary mode, creating or truncating the file. The stream is a temporary,
// so it closes and flushes at the end of the statement, before the caller goes on to read the
// file.
void touch(const std::string& path, const std::string& text = "x")
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the file byte for byte into one string, so a record's embedded zero bytes survive the
    // comparison with an encoded record.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frames the fields under code 0x1D with sub 3 and parses them back, so ParseMailList receives a
// field list built the same way as one read from a server frame.
CReplyFieldList fieldsOf(const std::vector<std::string>& fields)
{
    CReplyFieldList list;
    list.Parse(frameOf(0x1D, 3, fields));
    return list;
}

// The offsets give the layout. mailId 0x01020304 sits little-endian in bytes 0 to 3, so byte 0 is
// 0x04. The date field runs 4 to 24 (20 bytes) and peerId 24 to 88 (64). titleLength is 88 to 92
// and the title 92 to 144 (52). bodyLength is 144 to 148 and the body 148 to 2196 (2048).
TEST(MailRecord, BytesAreTheFileLayout)
{
    const MailRecord r = makeMailRecord(0x01020304, "2026-12-13", "ben", "Hello", "Body text");
    const auto bytes = encodeMailRecord(r);
    ASSERT_EQ(bytes.size(), 2196u);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4]), 10), "2026-12-13");
    EXPECT_EQ(bytes[14], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24]), 3), "ben");
    EXPECT_EQ(bytes[88], 5); // titleLength, little-endian
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[92]), 5), "Hello");
    EXPECT_EQ(bytes[144], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[148]), 9), "Body text");
    const auto back = decodeMailRecord(bytes);
    ASSERT_TRUE(back);
    // memcmp covers the whole struct, padding included, so decoding must restore every byte of the
    // record, not only the named fields.
    EXPECT_EQ(std::memcmp(&*back, &r, sizeof r), 0);
}

TEST(MailRecord, TextsAreCutToTheirFieldsAndShortFilesRefused)
{
    // Each text is longer than its field: date 30 into 20, peerId 70 into 64, title 60 into 52,
    // body 3000 into 2048. The stored lengths must then report the cut sizes, not the given ones.
    const MailRecord r = makeMailRecord(1, std::string(30, 'd'), std::string(70, 'p'), std::string(60, 't'),
                                        std::string(3000, 'b'));
    EXPECT_EQ(fieldText(r.date).size(), 20u);
    EXPECT_EQ(fieldText(r.peerId).size(), 64u);
    EXPECT_EQ(r.titleLength, 52);
    EXPECT_EQ(fieldText(r.title).size(), 52u); // a full field has no terminator
    EXPECT_EQ(r.bodyLength, 2048);
    const auto bytes = encodeMailRecord(r);
    // Decoding needs exactly the record size. One byte short is refused here, and one byte extra
    // is refused just below.
    EXPECT_FALSE(decodeMailRecord(std::span(bytes.data(), bytes.size() - 1)));
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    EXPECT_FALSE(decodeMailRecord(longer));
}

TEST(ServerReplies, MailListTakesOnlyCompleteGroupsUpToTheCount)
{
    // The first field is the count and each mail takes four more (id, date, peer, title). Tracing
    // {"2", 7 fields}: one full group and a three-field remainder, so 1 record. A count of 1 over
    // two groups stops at 1. "5" with three trailing fields gives 0. Zero and negative counts give
    // 0 even with a full group present.
    struct Case {
        std::vector<std::string> fields;
        std::size_t records;
    } cases[] = {
        {{"0"}, 0},
        {{"0", "7", "d", "ben", "T"}, 0},
        {{"2", "7", "d", "ben", "T", "8", "d2", "cy", "U"}, 2},
        {{"1", "7", "d", "ben", "T", "8", "d2", "cy", "U"}, 1},
        {{"2", "7", "d", "ben", "T", "8", "d2"}, 1},
        {{"5", "7", "d", "ben"}, 0},
        {{"-3", "7", "d", "ben", "T"}, 0},
    };
    for (const Case& c : cases) {
        const auto list = ParseMailList(fieldsOf(c.fields));
        // Streams the case's field count so a failure can be traced back to its row.
        EXPECT_EQ(list.size(), c.records) << c.fields.size();
    }
    const auto list = ParseMailList(fieldsOf({"2", "7", "2026-01-02", "ben", "Title", "8", "d2", "cy", "U"}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mailId, 7);
    EXPECT_EQ(fieldText(list[0].date), "2026-01-02");
    EXPECT_EQ(fieldText(list[0].peerId), "ben");
    EXPECT_EQ(list[0].titleLength, 5);
    EXPECT_EQ(list[1].mailId, 8);
}

TEST(ServerReplies, PushedMessageFieldsAreCutToTheirBuffers)
{
    CReplyFieldList fields;
    // A 40-character date comes back as 19 characters and a 100-character sender as 63. The third
    // field's first letter becomes kind, and its remaining 700 characters are cut to 510.
    fields.Parse(frameOf(0x0D, 6, {std::string(40, '1'), std::string(100, 's'), "A" + std::string(700, 'x'), "more"}));
    const PushedMessage m = ParsePushedMessage(fields);
    EXPECT_EQ(m.date.size(), 19u);
    EXPECT_EQ(m.sender.size(), 63u);
    EXPECT_EQ(m.kind, 'A');
    EXPECT_EQ(m.text.size(), 510u); // 511 with the kind letter
    // With only two fields there is no third field to take a kind from, so kind stays 0.
    fields.Parse(frameOf(0x0D, 6, {"d", "ben"}));
    EXPECT_EQ(ParsePushedMessage(fields).kind, 0);
}

TEST(Requests, PayloadIsFieldsSeparatorsAndOneEnd)
{
    FakeServer server;
    CAcsryRequests requests(server);
    // An answer with sub 3 makes SendMessageRequest return 1. A failed exchange later makes
    // MailListRequest return 0.
    server.answer(SRV_MESSAGE, 3);
    ASSERT_EQ(requests.SendMessageRequest(makeMessageRecord("ben", 'A', "hi", true)), 1);
    const ServerFrame& f = server.requests.back();
    // Payload "ben", 0x02, "Ahi", 0x03 gives 3+1+3+1 = 8 bytes. The byte just past the length must
    // still be zero.
    EXPECT_EQ(f.length, 8);
    EXPECT_EQ(payloadText(f), std::string("ben\x02" "Ahi\x03"));
    EXPECT_EQ(f.payload[8], 0);
    server.fail(SRV_MAIL_LIST);
    EXPECT_EQ(requests.MailListRequest(), 0);
}

TEST(Requests, MailBodyFollowsOnlyAnAcceptedHeader)
{
    FakeServer server;
    CAcsryRequests requests(server);
    const MailRecord mail = makeMailRecord(0, {}, "ben", "Hi", "Body");
    // A header answered with sub 4 makes SendMail return false after recording only the header
    // request. The body is never sent, although an answer for it is queued.
    server.answer(SRV_MAIL_SEND, 4);
    server.answer(SRV_MAIL_BODY, 3);
    EXPECT_FALSE(requests.SendMail(mail));
    ASSERT_EQ(server.requests.size(), 1u);
    server.answer(SRV_MAIL_SEND, 3);
    // Once the header gets sub 3, the header and body both go, so the request count goes from 1 to
    // 3 and the body goes out with sub 2.
    EXPECT_TRUE(requests.SendMail(mail));
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[2].code, SRV_MAIL_BODY);
    EXPECT_EQ(server.requests[2].sub, 2);
    server.fail(SRV_MAIL_BODY);
    EXPECT_FALSE(requests.SendMail(mail));
}

class MailFolder : public ::testing::Test {
protected:
    // Every test gets a fresh temporary folder. path joins a name onto it.
    kvo::test::TempDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }
};

TEST_F(MailFolder, UniqueNamesGainCopyBeforeTheExtension)
{
    // A free name comes back unchanged. Each existing clash inserts one more "-Copy" before the
    // extension.
    EXPECT_EQ(MakeUniqueMailName(path("Hello.tml")), path("Hello.tml"));
    touch(path("Hello.tml"));
    EXPECT_EQ(MakeUniqueMailName(path("Hello.tml")), path("Hello-Copy.tml"));
    touch(path("Hello-Copy.tml"));
    EXPECT_EQ(MakeUniqueMailName(path("Hello.tml")), path("Hello-Copy-Copy.tml"));
}

TEST_F(MailFolder, TitlesThatCouldLeaveTheFolderBecomeTheMailsId)
{
    // Titles holding a slash, a backslash, "." or "..", a ".." anywhere in them ("x..y"), a
    // control character, or nothing at all become "mail-" plus the mail id. Colons and spaces are
    // kept as they are.
    struct Case {
        std::string title, file;
    } cases[] = {
        {"Hello", "Hello"},
        {"Re: plans", "Re: plans"},
        {"../../etc/passwd", "mail-42"},
        {"a/b", "mail-42"},
        {"a\\b", "mail-42"},
        {"..", "mail-42"},
        {".", "mail-42"},
        {"", "mail-42"},
        {"bell\x07", "mail-42"},
        {"x..y", "mail-42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailFileTitle(makeMailRecord(42, {}, "ben", c.title, "b")), c.file) << c.title;
}

TEST_F(MailFolder, NewFoldersRenameAndDelete)
{
    // Each call takes a fresh name by adding "-New" to the last one that was taken.
    EXPECT_EQ(CreateNewMailFolder(dir.path()), "New Folder");
    EXPECT_EQ(CreateNewMailFolder(dir.path()), "New Folder-New");
    EXPECT_EQ(CreateNewMailFolder(dir.path()), "New Folder-New-New");

    EXPECT_TRUE(RenameMailFolder(dir.path(), "New Folder", "Work"));
    EXPECT_TRUE(fs::is_directory(path("Work")));
    // A rename fails when the target exists, when it would leave the parent folder, or when it is
    // empty. An empty old name instead creates the new folder.
    EXPECT_FALSE(RenameMailFolder(dir.path(), "Work", "New Folder-New")); // taken
    EXPECT_FALSE(RenameMailFolder(dir.path(), "Work", "../out"));
    EXPECT_FALSE(RenameMailFolder(dir.path(), "Work", ""));
    EXPECT_TRUE(RenameMailFolder(dir.path(), "", "Fresh"));
    EXPECT_TRUE(fs::is_directory(path("Fresh")));

    fs::create_directories(path("Work/inner/deeper"));
    touch(path("Work/a.tml"));
    touch(path("Work/inner/b.tml"));
    // A no at the first sub-folder stops there; the folder's own files are gone already.
    EXPECT_FALSE(DeleteMailFolder(path("Work"), [](const std::string&) { return false; }));
    EXPECT_FALSE(fs::exists(path("Work/a.tml")));
    EXPECT_TRUE(fs::exists(path("Work/inner/b.tml")));
    std::vector<std::string> asked;
    EXPECT_TRUE(DeleteMailFolder(path("Work"), [&](const std::string& sub) {
        asked.push_back(fs::path(sub).filename().string());
        return true;
    }));
    EXPECT_FALSE(fs::exists(path("Work")));
    EXPECT_EQ(asked, (std::vector<std::string>{"inner", "deeper"}));
}

TEST_F(MailFolder, MovingAMailAsksBeforeOverwriting)
{
    fs::create_directories(path("a"));
    fs::create_directories(path("b"));
    ASSERT_TRUE(WriteMailFile(path("a/T.tml"), makeMailRecord(1, {}, "ben", "T", "first")));
    int asked = 0;
    // Moving into the same folder reports SameFolder, and moving to a free name reports Moved.
    // Neither asks, so asked is still 0 afterwards.
    EXPECT_EQ(MoveMail(path("a"), path("a"), "T", [&] { return ++asked, true; }), MoveResult::SameFolder);
    EXPECT_EQ(MoveMail(path("a"), path("b"), "T", [&] { return ++asked, true; }), MoveResult::Moved);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fs::exists(path("a/T.tml")));
    ASSERT_TRUE(WriteMailFile(path("a/T.tml"), makeMailRecord(2, {}, "cy", "T", "second")));
    // The destination already holds a T. A no answer keeps both files (b keeps mailId 1 and a
    // still has its file), and a yes replaces b's copy and removes the source.
    EXPECT_EQ(MoveMail(path("a"), path("b"), "T", [&] { return ++asked, false; }), MoveResult::KeptBoth);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadMailFile(path("b/T.tml"))->mailId, 1);
    EXPECT_TRUE(fs::exists(path("a/T.tml")));
    EXPECT_EQ(MoveMail(path("a"), path("b"), "T", [&] { return ++asked, true; }), MoveResult::Overwritten);
    EXPECT_EQ(ReadMailFile(path("b/T.tml"))->mailId, 2);
    EXPECT_FALSE(fs::exists(path("a/T.tml")));
}

TEST_F(MailFolder, ListingReadsEveryMailFileInNameOrder)
{
    ASSERT_TRUE(WriteMailFile(path("b.tml"), makeMailRecord(2, "d2", "cy", "b", "x")));
    ASSERT_TRUE(WriteMailFile(path("a.tml"), makeMailRecord(1, "d1", "ben", "a", "x")));
    touch(path("note.txt"));
    // A text file and a directory named like a mail file are both skipped. Rows come back sorted
    // by file name, so a comes first although b was written first.
    fs::create_directories(path("folder.tml"));
    const auto rows = ListMailFolder(dir.path());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "a");
    EXPECT_EQ(rows[0].peerId, "ben");
    EXPECT_EQ(rows[1].date, "d2");
    // A truncated file, sorted first and between the others, leaves out only itself.
    touch(path("0broken.tml"), "short");
    std::string cut(MAIL_RECORD_SIZE - 1, '\0');
    touch(path("ab.tml"), cut);
    const auto after = ListMailFolder(dir.path());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].title, "a");
    EXPECT_EQ(after[1].date, "d2");
}

// The fetch against a server that lists two mails of one title and a third whose body does not
// come: both stored whole and deleted, the third kept on the server.
TEST_F(MailFolder, FetchStoresWholeRecordsAndDeletesOnlyWhatWasStored)
{
    struct BodyServer : FakeServer {
        // Mail-get requests are answered here. The id is the payload minus its final byte. Id 9
        // gets a failed exchange, and every other id gets a reply whose body is "body of" plus the
        // id. All other codes go to the base fake.
        int exchange(const ServerFrame& request, ServerFrame& reply) override
        {
            if (request.code == SRV_MAIL_GET) {
                const std::string id = payloadText(request).substr(0, request.length - 1);
                requests.push_back(request);
                if (id == "9")
                    return 0;
                reply = frameOf(SRV_MAIL_GET, 3, {id, "x", "body of " + id});
                return 1;
            }
            return FakeServer::exchange(request, reply);
        }
    } bodies;
    // Three mails are listed: 7 and 8 share the title T, and 9 is titled X.
    bodies.answer(SRV_MAIL_LIST, 3, {"3", "7", "2026-12-01", "ben", "T", "8", "2026-12-02", "cy", "T", "9", "d", "di", "X"});
    bodies.answer(SRV_MAIL_DELETE, 3);
    CAcsryRequests fetch(bodies);
    // 7 and 8 are stored, with 8 becoming T-Copy.tml because T.tml is taken. The failed body of 9
    // writes no file and sends no delete, so it is listed but neither stored nor deleted.
    const FetchResult result = GetMail(fetch, dir.path());
    EXPECT_EQ(result.listed, 3);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    const MailRecord first = makeMailRecord(7, "2026-12-01", "ben", "T", "body of 7");
    const auto bytes = encodeMailRecord(first);
    // The stored file must equal the encoded record built from the listed fields plus the fetched
    // body, byte for byte.
    EXPECT_EQ(readAll(path("T.tml")), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(ReadMailFile(path("T-Copy.tml"))->mailId, 8);
    EXPECT_FALSE(fs::exists(path("X.tml")));
    std::vector<std::string> deleted;
    for (const ServerFrame& f : bodies.requests)
        if (f.code == SRV_MAIL_DELETE)
            deleted.push_back(payloadText(f));
    // Each delete payload is the id followed by 0x03.
    EXPECT_EQ(deleted, (std::vector<std::string>{"7\x03", "8\x03"}));
}

TEST_F(MailFolder, AnEmptyListFetchesWritesAndDeletesNothing)
{
    FakeServer server;
    CAcsryRequests requests(server);
    server.answer(SRV_MAIL_LIST, 3, {"0"});
    // A count of 0 sends only the list request and leaves the folder empty.
    EXPECT_EQ(GetMail(requests, dir.path()).listed, 0);
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(MailFolder, AReceivedFileGoesWhereItsModeSays)
{
    const std::string download = path("download"), presentation = path("presentation");
    fs::create_directories(download);
    // The chooser returning nullopt stands for a cancelled Save dialog.
    auto cancel = [](const std::string&) { return std::optional<std::string>(); };
    // A file whose save dialog is cancelled stays.
    touch(download + "/a.txt", "A");
    // Mode 0 asks the chooser. A cancel returns nothing and leaves the download in place.
    EXPECT_FALSE(PlaceReceivedFile(0, download, "a.txt", presentation, cancel));
    EXPECT_TRUE(fs::exists(download + "/a.txt"));
    // Saved: moved, replacing what was there.
    touch(path("saved.txt"), "old");
    // The chosen path replaces the existing "old" content with the download, and the download is
    // removed.
    const auto saved = PlaceReceivedFile(0, download, "a.txt", presentation,
                                         [&](const std::string&) { return std::optional(path("saved.txt")); });
    EXPECT_EQ(saved, path("saved.txt"));
    EXPECT_EQ(readAll(path("saved.txt")), "A");
    EXPECT_FALSE(fs::exists(download + "/a.txt"));
    // Saved where it already is: kept whole, nothing replaced.
    touch(download + "/b.txt", "B");
    // "/./" names the download itself under another spelling, so the file keeps its content
    // instead of being deleted.
    EXPECT_EQ(PlaceReceivedFile(0, download, "b.txt", presentation,
                                [&](const std::string&) { return std::optional(download + "/./b.txt"); }),
              download + "/./b.txt");
    EXPECT_EQ(readAll(download + "/b.txt"), "B");
    // The dialog proposes the name in the desktop folder, or in the home folder without one.
    EXPECT_EQ(SaveSuggestion("b.txt", download, path("home")), download + "/b.txt");
    EXPECT_EQ(SaveSuggestion("b.txt", path("missing"), path("home")), path("home") + "/b.txt");
    EXPECT_EQ(SaveSuggestion("b.txt", "", path("home")), path("home") + "/b.txt");
    // A presentation goes to its folder, made when missing, unless the name is taken there.
    touch(download + "/p.ppt", "P");
    // Mode 1 skips the chooser and creates the presentation folder. On a second arrival under a
    // taken name it returns nothing, and both files keep their content.
    EXPECT_EQ(PlaceReceivedFile(1, download, "p.ppt", presentation, cancel), presentation + "/p.ppt");
    touch(download + "/p.ppt", "P2");
    EXPECT_FALSE(PlaceReceivedFile(1, download, "p.ppt", presentation, cancel));
    EXPECT_EQ(readAll(download + "/p.ppt"), "P2");
    EXPECT_EQ(readAll(presentation + "/p.ppt"), "P");
    // Names that are not plain base names move nothing.
    for (const char* bad : {"", ".", "..", "../saved.txt", "sub/x", "a\\b"})
        EXPECT_FALSE(PlaceReceivedFile(1, download, bad, presentation, cancel)) << bad;
}

} // namespace
} // namespace kvo::acsry
