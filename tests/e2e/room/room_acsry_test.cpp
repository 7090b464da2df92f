// The accessories between members of the room, worked as a user works them: a file chosen in
// the send dialog of a peer's pane menu crosses to that peer, who accepts the offer; a short
// message and a mail go through the directory server and the addressee's program shows them.
#include "room.h"
#include "room_menus.h"

#include "kvo/program_path.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace kvo::room {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialogs of that title in the answer to "dialog.state" whose boxes show those texts.
QJsonObject dialogShowing(const QJsonObject& state, const std::map<QString, QString>& fields)
{
    // Returns the first dialog whose fields all equal the texts given, or an empty object, which
    // callers test with isEmpty. The title is filtered by the dialog.state call, not here. An
    // empty map matches the first dialog.
    for (const QJsonValue& v : state.value("dialogs").toArray()) {
        const QJsonObject d = v.toObject();
        bool all = true;
        // A missing field reads as an empty string, so it matches only an expected empty text.
        for (const auto& [name, text] : fields)
            all = all && d.value("fields").toObject().value(name).toString() == text;
        if (all)
            return d;
    }
    return {};
}

TEST(RoomOfTenAccessories, AFileOfOneMebibyteSentFromOneToAnotherArrivesIdentical)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& sender = room.member(0);
    // The first member sends to the last one, member 9 in a room of ten.
    Member& receiver = room.member(room.size() - 1);
    const int slot = sender.slotOf(receiver.userId());
    // -1 means the sender's program shows no connected pane for the receiver.
    ASSERT_GE(slot, 0);

    // 1 << 20 is 1048576 bytes, filled from a generator with a fixed seed, so every run sends the
    // same content.
    std::string content(1 << 20, '\0');
    std::mt19937 random(31);
    for (char& c : content)
        c = static_cast<char>(random() & 0xFF);
    const std::string folder = sender.home() + "/outbox";
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/minutes.bin";
    // The temporary stream writes and closes at the end of the statement, so the file is whole
    // before the dialog picks it.
    std::ofstream(source, std::ios::binary) << content;

    // A snapshot of the receiver's boxes, to show at the end that the transfer left him no new
    // one.
    const QJsonObject boxesBefore = receiver.call("messageboxes");
    std::string why;
    ASSERT_TRUE(chooseFromMenu(sender, slot, "File Transfer...", &why)) << why;
    ASSERT_FALSE(waitForDialog(sender, "File Transfer", "select").isEmpty()) << "no file send dialog";
    ASSERT_TRUE(sender.call("dialog.click", {{"title", "File Transfer"}, {"button", "select"}}).value("ok").toBool());
    QJsonObject last;
    // file.choose is repeated until the chooser that select opened is there to take the path.
    ASSERT_TRUE(sender.callUntil("file.choose", {{"path", QString::fromStdString(source)}},
                                 [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
        << jsonLine(last);
    // Waits until the dialog shows the chosen path in its fileName box; only then is send pressed.
    ASSERT_TRUE(sender.callUntil("dialog.state", {{"title", "File Transfer"}, {"has", "select"}},
                                 [&](const QJsonObject& a) {
                                     return !dialogShowing(a, {{"fileName", QString::fromStdString(source)}}).isEmpty();
                                 },
                                 30000, &last))
        << "the send dialog does not show the chosen file: " << jsonLine(last);
    ASSERT_TRUE(sender.callUntil("dialog.click", {{"title", "File Transfer"}, {"button", "send"}},
                                 [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
        << jsonLine(last);

    // The receiver is asked and says yes.
    ASSERT_TRUE(receiver.callUntil("question.answer", {{"kind", "file-offer"}, {"button", "yes"}},
                                   [](const QJsonObject& a) { return a.value("ok").toBool(); }, 60000, &last))
        << jsonLine(last) << boxesOf(sender);
    // For member 0 this is "(Member 0) is sending a file(minutes.bin).".
    EXPECT_EQ(last.value("text").toString().toStdString(), "(" + sender.alias() + ") is sending a file(minutes.bin).");

    // Once the file is whole the program asks where to keep it: the receiver keeps it where it
    // came, in the download folder.
    ASSERT_TRUE(receiver.callUntil("file.choose", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); },
                                   180000, &last))
        << "the file never came whole: " << jsonLine(last);
    EXPECT_EQ(last.value("title").toString().toStdString(), "Save");
    const std::string received = GetProgramPathUnder(receiver.home() + "/", FOLDER_DOWNLOAD) + "minutes.bin";
    const std::string bytes = readFile(received);
    EXPECT_EQ(bytes.size(), content.size()) << received;
    // The sizes are compared first; this check says only that the bytes differ, so a mismatch does
    // not print a mebibyte.
    EXPECT_TRUE(bytes == content) << "the received file differs from the one sent";
    const QJsonObject boxes = receiver.call("messageboxes");
    // The same boxes as before the transfer: nothing was shown to the receiver beyond the question
    // and the chooser.
    EXPECT_EQ(boxes.value("boxes"), boxesBefore.value("boxes")) << "the receiver was told something";
}

TEST(RoomOfTenAccessories, AShortMessageGoesThroughTheServerAndTheAddresseeReadsIt)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    // Member 1 writes to member 0, the other way from the mail test below.
    Member& from = room.member(1);
    Member& to = room.member(0);
    const QString sender = QString::fromStdString(from.userId()), addressee = QString::fromStdString(to.userId());
    const QString text = "The minutes are in the shared folder.";

    std::string why;
    ASSERT_TRUE(chooseFromMenu(from, from.slotOf(to.userId()), "Send Message...", &why)) << why;
    const QJsonObject window = waitForDialog(from, "Send Message", "text");
    ASSERT_FALSE(window.isEmpty()) << "no message window";
    // The window opened from member 0's pane already names him as the addressee.
    EXPECT_EQ(window.value("fields").toObject().value("userId").toString(), addressee);
    EXPECT_EQ(window.value("buttons").toObject().value("send").toObject().value("text").toString(), "Send");
    // where picks, among open message windows, the one for this addressee.
    const QJsonObject mine{{"userId", addressee}};
    ASSERT_TRUE(from.call("dialog.type", {{"title", "Send Message"}, {"field", "text"}, {"text", text}, {"where", mine}})
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(from.call("dialog.click", {{"title", "Send Message"}, {"button", "send"}, {"where", mine}})
                    .value("ok")
                    .toBool());

    // The addressee's program opens a window in read mode with the sender and the text.
    QJsonObject state;
    // Polled until the addressee's program shows a window holding both the sender's id and the
    // same text.
    const bool shown = to.callUntil(
        "dialog.state", {{"title", "Send Message"}, {"has", "text"}},
        [&](const QJsonObject& a) { return !dialogShowing(a, {{"userId", sender}, {"text", text}}).isEmpty(); }, 60000,
        &state);
    ASSERT_TRUE(shown) << jsonLine(state);
    const QJsonObject read = dialogShowing(state, {{"userId", sender}, {"text", text}});
    // In read mode the send button reads Reply.
    EXPECT_EQ(read.value("buttons").toObject().value("send").toObject().value("text").toString(), "Reply");
    EXPECT_FALSE(read.value("fields").toObject().value("date").toString().isEmpty());

    bool stored = false;
    // The fake directory runs in this process, so its stored messages are read directly: one from
    // the sender whose text holds the message.
    for (const auto& m : room.directory().messagesFor(to.userId()))
        stored = stored || (m.from == from.userId() && m.kindAndText.find(text.toStdString()) != std::string::npos);
    EXPECT_TRUE(stored) << "the server did not carry the message";
    // The sender's window closed once sent; the reader closes the one that came.
    EXPECT_TRUE(dialogShowing(from.call("dialog.state", {{"title", "Send Message"}}), {{"userId", addressee}}).isEmpty());
    // The reader's window is found by the sender's id and closed, so the tests after this one do
    // not find it.
    EXPECT_TRUE(to.call("dialog.click", {{"title", "Send Message"}, {"button", "cancel"}, {"where", QJsonObject{{"userId", sender}}}})
                    .value("ok")
                    .toBool());
}

TEST(RoomOfTenAccessories, AMailGoesThroughTheServerIntoTheAddresseesMailBox)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& from = room.member(0);
    Member& to = room.member(1);
    const QString title = "Agenda", body = "Item one: the budget. Item two: the new room.";

    std::string why;
    ASSERT_TRUE(chooseFromMenu(from, from.slotOf(to.userId()), "Send Mail...", &why)) << why;
    const QJsonObject compose = waitForDialog(from, "Send Mail", "title");
    ASSERT_FALSE(compose.isEmpty()) << "no mail window";
    // Chosen from member 1's pane, the compose window already holds his id as recipient.
    EXPECT_EQ(compose.value("fields").toObject().value("recipient").toString().toStdString(), to.userId());
    ASSERT_TRUE(from.call("dialog.type", {{"title", "Send Mail"}, {"field", "title"}, {"text", title}}).value("ok").toBool());
    ASSERT_TRUE(from.call("dialog.type", {{"title", "Send Mail"}, {"field", "body"}, {"text", body}}).value("ok").toBool());
    ASSERT_TRUE(from.call("dialog.click", {{"title", "Send Mail"}, {"button", "send"}}).value("ok").toBool());

    // The server keeps it until the addressee fetches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(30000));
    auto onServer = [&] {
        for (const auto& mail : room.directory().mailsFor(to.userId()))
            if (mail.from == from.userId() && mail.title == title.toStdString() && mail.body == body.toStdString())
                return true;
        return false;
    };
    while (!onServer() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // onServer is asked once more after the loop, so the last state decides even when the deadline
    // ended the loop.
    ASSERT_TRUE(onServer()) << "the server did not get the mail";
    // A compose window still open after the send means it did not go out as the program expects.
    EXPECT_TRUE(from.callUntil("dialog.state", {{"title", "Send Mail"}},
                               [](const QJsonObject& a) { return a.value("dialogs").toArray().isEmpty(); }, 10000))
        << "the mail window stayed open";

    // The addressee opens the mail box from the panel's menu (it fetches the mail), picks its
    // mail box folder and there the mail.
    ASSERT_TRUE(chooseFromMenu(to, -1, "Mail Box...", &why)) << why;
    QJsonObject box;
    // Each row is an array: column 1 the title, column 2 the sender's id. A shorter row reads
    // empty there and does not match.
    const bool listed = to.callUntil(
        "mail.open", {{"folder", "mailbox"}},
        [&](const QJsonObject& a) {
            for (const QJsonValue& row : a.value("rows").toArray())
                if (row.toArray().at(1).toString() == title && row.toArray().at(2).toString().toStdString() == from.userId())
                    return true;
            return false;
        },
        60000, &box);
    ASSERT_TRUE(listed) << jsonLine(box) << boxesOf(to);
    // Opens the listed mail by its title.
    const QJsonObject opened = to.call("mail.open", {{"folder", "mailbox"}, {"title", title}});
    ASSERT_TRUE(opened.value("ok").toBool()) << jsonLine(opened);
    EXPECT_EQ(opened.value("fields").toObject().value("body").toString(), body);
    EXPECT_TRUE(opened.value("fields").toObject().value("header").toString().contains(QString::fromStdString(from.userId())))
        << jsonLine(opened);
    // Fetching removes the mail from the server's box for the addressee.
    EXPECT_TRUE(room.directory().mailsFor(to.userId()).empty()) << "the fetched mail stayed on the server";
}

} // namespace
} // namespace kvo::room
