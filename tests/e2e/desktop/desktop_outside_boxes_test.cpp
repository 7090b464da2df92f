// Boxes that others cause (invitations, file offers, refusals, the server's word) met by a user
// who is busy with something of his own, on a real X server (Xvfb under evilwm, whose focus
// follows the pointer; the installed programs run as an ordinary user). Every key and click goes
// through the X server: the user types his chat line with the pointer resting where the boxes
// appear, or names the file in his own Save dialog while a flood of invitations comes. What he
// types reaches what he typed it into and answers no box; each box is answered only by a click on
// it once it counts clicks, and what he said yes to happens. No box covers another, or the window
// he works in; none is dropped, and the server's loss ends the program whatever boxes stand.
// Pictures of the screens are left in <build>/screenshots/desktop/.
#include "desktop_room.h"

#include "kvo/server_protocol.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 244;
// A quick typist's pace.
constexpr std::chrono::milliseconds kKeyPace{70};
// The top room the scenarios' other rooms stand in (the directory's "Lobby").
constexpr int kLobby = 1;

using Clock = std::chrono::steady_clock;

// A thread of the scenario's that has ended before the scenario does, however it ends.
struct JoinedAtEnd {
    std::thread thread;
    ~JoinedAtEnd()
    {
        if (thread.joinable())
            thread.join();
    }
};

// An invitation into the room of that index, as the server pushes it on the inviter's behalf.
ServerFrame invitationFrom(const std::string& inviter, int room)
{
    using kvo::server::PUSH_INVITATION;
    return fake::makeFrame(PUSH_INVITATION.code, PUSH_INVITATION.sub, {inviter, std::to_string(kLobby), std::to_string(room), ""});
}

// A refusal of a message the user sent, as the server relays the refuser's answer.
ServerFrame refusalFrom(const std::string& refuser)
{
    using kvo::server::PUSH_MESSAGE;
    return fake::makeFrame(PUSH_MESSAGE.code, PUSH_MESSAGE.sub, {"2026-12-13", refuser, "Rno"});
}

QString invitationText(const std::string& inviter)
{
    return QString::fromStdString("(" + inviter + ") invites you. Will you accept?");
}

QString refusalText(const std::string& refuser)
{
    return QString::fromStdString("[" + refuser + "] rejects to receive your message.");
}

// A room of the lobby the inviter leads, for his invitations to name.
void addRoomOf(DesktopRoom& room, const std::string& captain, int index)
{
    fake::CommunityDirectory::Room r;
    r.topRoom = kLobby;
    r.index = index;
    r.name = captain + "'s room";
    r.captain = captain;
    r.maxUsers = 10;
    room.directory().addRoom(r);
}

bool memberOf(DesktopRoom& room, int index, const std::string& userId)
{
    const auto r = room.directory().room(kLobby, index);
    return r && std::find(r->members.begin(), r->members.end(), userId) != r->members.end();
}

// The boxes standing, as {text: box}.
std::map<QString, QJsonObject> standing(Member& m)
{
    std::map<QString, QJsonObject> boxes;
    for (const QJsonValue& b : m.client->call("messageboxes").value("boxes").toArray())
        boxes[b.toObject().value("text").toString()] = b.toObject();
    return boxes;
}

// The texts of those boxes (as standing() gives them) that the X server stacks over the window
// and that overlap it; nullopt when the window is not on the screen.
std::optional<std::vector<QString>> boxesOver(Member& m, qint64 window, const std::map<QString, QJsonObject>& boxes)
{
    const auto above = windowsAbove(m.display, static_cast<uint32_t>(window));
    if (!above)
        return std::nullopt;
    std::vector<QString> over;
    for (const auto& [text, box] : boxes)
        if (std::find(above->begin(), above->end(), topLevelOf(m.display, static_cast<uint32_t>(box.value("id").toInteger()))) !=
            above->end())
            over.push_back(text);
    return over;
}

// Whether the notice of what waits names the sender on a line of its own.
bool namedIn(const QString& notice, const std::string& sender)
{
    const QString name = QString::fromStdString(sender);
    const QStringList lines = notice.split('\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l == name || l.startsWith(name + " ("); });
}

std::string textsOf(const std::map<QString, QJsonObject>& boxes)
{
    std::string text;
    for (const auto& [said, box] : boxes)
        text += " \"" + said.toStdString() + "\"";
    return text.empty() ? " none" : text;
}

// The box that says text, where a click answers it: once it counts clicks, which it must say.
// Empty (with a failure that says why) when it never stood or never took a click.
QJsonObject answerable(Member& m, const QString& text, const char* button)
{
    const QJsonObject where = boxOnScreen(m, {{"text", text}}, button);
    EXPECT_FALSE(where.isEmpty()) << "no box \"" << text.toStdString() << "\" took a click on its " << button
                                  << ": " << jsonLine(m.client->call("box.where", {{"text", text}, {"button", button}}))
                                  << "; standing:" << textsOf(standing(m));
    EXPECT_TRUE(where.isEmpty() || where.contains("clicksCount"))
        << "the box \"" << text.toStdString() << "\" does not say whether a click counts on it: " << jsonLine(where);
    return where;
}

// Answers the box with a click on the button where the screen shows it, once the box counts
// clicks; the box is then gone.
void clickAnswer(Member& m, const QString& text, const char* button)
{
    const QJsonObject where = answerable(m, text, button);
    ASSERT_FALSE(where.isEmpty());
    inSight(m, where);
    ASSERT_TRUE(clickedAway(m, where, button)) << "the click on " << button << " did not answer \"" << text.toStdString()
                                               << "\"; standing:" << textsOf(standing(m));
}

// X keysyms of the keys a user answers a dialog with.
constexpr uint32_t kReturn = 0xff0d, kSpace = 0x20, kTab = 0xff09;

// Answers the box from the keyboard: once it counts clicks, a click into it away from its
// buttons (button names one it has) gives it the keys, and the keys are pressed one after
// another through the X server; the box is then gone.
void keyAnswer(Member& m, const QString& text, const char* button, const std::vector<uint32_t>& keys)
{
    const QJsonObject where = answerable(m, text, button);
    ASSERT_FALSE(where.isEmpty());
    inSight(m, where);
    QJsonObject box;
    for (const QJsonValue& w : lookedAt(m))
        if (w.toObject().value("id").toInteger() == where.value("id").toInteger())
            box = w.toObject();
    ASSERT_FALSE(box.isEmpty()) << "the box \"" << text.toStdString() << "\" is not on the screen";
    // The box's top margin, above its text and its buttons.
    ASSERT_TRUE(clickOnScreen(m.display, box.value("x").toInt() + box.value("w").toInt() / 2, box.value("y").toInt() + 6));
    const uint32_t frame = topLevelOf(m.display, static_cast<uint32_t>(where.value("id").toInteger()));
    QJsonObject clicked;
    ASSERT_TRUE(m.client->until("box.where", {{"text", text}, {"button", button}}, [&](const QJsonObject& a) {
        return a.value("keysCount").toBool() && focusedTopLevel(m.display) == frame;
    }, 10000, &clicked)) << "the click into \"" << text.toStdString() << "\" gave it no keys: " << jsonLine(clicked)
                         << "; the keyboard is with window " << focusedTopLevel(m.display) << ", the box's is " << frame;
    for (const uint32_t key : keys)
        ASSERT_TRUE(chordOnScreen(m.display, {key}));
    ASSERT_TRUE(m.client->until("box.where", {{"text", text}, {"button", button}},
                                [](const QJsonObject& a) { return !a.value("ok").toBool(); }, 10000))
        << "the keys did not answer \"" << text.toStdString() << "\"";
}

// The chat's line box put where the pointer rests in the middle of the screen, where the boxes
// from outside appear, and clicked into: the keys the user types go there. The chat's state.
QJsonObject typingInTheMiddle(Member& m)
{
    QJsonObject chat;
    EXPECT_TRUE(m.client->until("chat.state", {}, [](const QJsonObject& a) { return a.contains("input"); }, 30000, &chat))
        << "no chat line to type in: " << jsonLine(chat);
    const QJsonObject screen = m.client->call("windows.look");
    QJsonObject window;
    for (const QJsonValue& w : screen.value("windows").toArray())
        if (w.toObject().value("class").toString() == "CTextBoxDlg")
            window = w.toObject();
    EXPECT_FALSE(window.isEmpty()) << "the chat does not show:" << names(screen.value("windows").toArray());
    if (window.isEmpty() || !chat.contains("input"))
        return {};
    // The pointer rests in the middle of the screen; the chat is moved so that its line is there.
    constexpr int kMiddleX = 640, kMiddleY = 512;
    const QJsonObject input = chat.value("input").toObject();
    const int x = window.value("x").toInt() + kMiddleX - input.value("x").toInt();
    const int y = window.value("y").toInt() + kMiddleY - input.value("y").toInt();
    EXPECT_TRUE(m.client->call("window.move", {{"class", "CTextBoxDlg"}, {"x", x}, {"y", y}}).value("ok").toBool());
    QJsonObject moved;
    EXPECT_TRUE(m.client->until("chat.state", {}, [](const QJsonObject& a) {
        const QJsonObject at = a.value("input").toObject();
        return std::abs(at.value("x").toInt() - kMiddleX) < 40 && std::abs(at.value("y").toInt() - kMiddleY) < 40;
    }, 30000, &moved)) << "the chat's line is not in the middle of the screen: " << jsonLine(moved);
    const QJsonObject at = moved.value("input").toObject();
    EXPECT_TRUE(clickOnScreen(m.display, at.value("x").toInt(), at.value("y").toInt()));
    QJsonObject focused;
    EXPECT_TRUE(m.client->until("chat.state", {}, [](const QJsonObject& a) {
        return a.value("input").toObject().value("focus").toBool();
    }, 30000, &focused)) << "the click did not put the keys into the chat's line: " << jsonLine(focused);
    return focused;
}

// While m0 types a long chat line into the room's chat, with the pointer resting over the middle
// of the screen where boxes appear, 5 invitations, 5 file offers and 2 refusals arrive from
// others. Every character he typed reaches the others' chats, and all 12 boxes still stand: the
// typing answered none. Then he answers each once it counts clicks, with a click on a button or,
// having clicked into it, with its keys: the refusals are read (Return, Space), each file is
// taken (the first with Return) and arrives whole, four invitations are declined (one with Tab
// and Space), and the fifth's Yes (Return) takes him into its inviter's room.
TEST(DesktopOutsideBoxes, TypingAChatLineWhileBoxesArriveAnswersNoneAndEachClickedAnswerLands)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    // The offers wait for their answers while the user types and answers the others first.
    DesktopRoom room(user, 6, kBlock, false, {},
                     "peer.file_offer_dialog_timeout=600000,peer.file_offer_answer_timeout=600000");
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    for (Member* m : all)
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();
    everyListHolds(all, {"m0", "m1", "m2", "m3", "m4", "m5"}, 60000);
    ASSERT_FALSE(HasFailure());
    Member& typist = room.member(0);

    const std::vector<std::string> inviters{"ivy", "ian", "ida", "ike", "isa"};
    for (std::size_t i = 0; i < inviters.size(); ++i)
        addRoomOf(room, inviters[i], 21 + static_cast<int>(i));
    const std::vector<std::string> refusers{"rex", "ray"};
    // Each other member has a file ready to send to m0.
    std::vector<std::string> files;
    for (int i = 1; i <= 5; ++i) {
        files.push_back(readyOffer(user, room.member(i), typist, "notes" + std::to_string(i) + ".bin", 70u + i));
        ASSERT_FALSE(files.back().empty()) << room.member(i).userId << " has no file ready";
    }
    const auto offerText = [](int i) {
        return QString::fromStdString("(m" + std::to_string(i) + ") is sending a file(notes" + std::to_string(i) + ".bin).");
    };

    ASSERT_FALSE(typingInTheMiddle(typist).isEmpty());
    keepScreen(typist, "outside-boxes-typing-before");

    // Typed through the X server at a person's pace; the boxes come one after another meanwhile.
    const std::string line = "see you all at nine; yes, Nora and Yann bring the notes, no one else needs to - "
                             "any objections? say no now, or say Yes by noon! ok?";
    std::atomic<bool> typed{false};
    JoinedAtEnd typing{std::thread([&] { typed = typeOnScreen(typist.display, line + "\n", kKeyPace); })};
    const auto invite = [&](std::size_t i) {
        return [&room, &inviters, i] { return room.directory().pushTo("m0", invitationFrom(inviters[i], 21 + static_cast<int>(i))); };
    };
    const auto refuse = [&](std::size_t i) {
        return [&room, &refusers, i] { return room.directory().pushTo("m0", refusalFrom(refusers[i])); };
    };
    const auto offer = [&](int i) { return [&room, i] { return sendOffer(room.member(i)); }; };
    const std::vector<std::function<bool()>> arrivals{invite(0), offer(1), refuse(0), invite(1), offer(2), invite(2),
                                                      offer(3),  refuse(1), invite(3), offer(4),  invite(4), offer(5)};
    const auto start = Clock::now();
    int arrived = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(700 + 700 * static_cast<int>(i)));
        arrived += arrivals[i]() ? 1 : 0;
    }
    typing.thread.join();
    ASSERT_TRUE(typed) << "the display took no keys";
    EXPECT_EQ(arrived, static_cast<int>(arrivals.size())) << "not everything was sent";

    // Every box still stands: the typing answered none.
    std::set<QString> expected;
    for (const std::string& inviter : inviters)
        expected.insert(invitationText(inviter));
    for (const std::string& refuser : refusers)
        expected.insert(refusalText(refuser));
    for (int i = 1; i <= 5; ++i)
        expected.insert(offerText(i));
    std::map<QString, QJsonObject> boxes;
    const bool allStand = typist.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(typist);
        return std::all_of(expected.begin(), expected.end(), [&](const QString& t) { return boxes.count(t) > 0; });
    }, 30000);
    keepScreen(typist, "outside-boxes-typing-after");
    std::string missing;
    for (const QString& t : expected)
        if (!boxes.count(t))
            missing += " \"" + t.toStdString() + "\"";
    EXPECT_TRUE(allStand) << "answered by the typing, or never shown:" << missing << "; standing:" << textsOf(boxes);

    // Every character reached the others' chat, the line exactly as typed.
    QJsonObject chat;
    QString received;
    const bool arrivedWhole = room.member(1).client->until("chat.find", {{"text", "m0 says [ "}}, [&](const QJsonObject& a) {
        for (const QJsonValue& p : a.value("found").toArray()) {
            const QString text = p.toObject().value("text").toString();
            if (text.startsWith("m0 says [ ")) {
                received = text.mid(text.indexOf(']') + 1);
                return true;
            }
        }
        return false;
    }, 30000, &chat);
    const auto ownChat = [&] {
        QString own;
        for (const QJsonValue& p : typist.client->call("chat.find", {{"text", "m0 says [ "}}).value("found").toArray())
            own += " \"" + p.toObject().value("text").toString() + "\"";
        return own.toStdString();
    };
    EXPECT_TRUE(arrivedWhole) << "m1's chat shows no line of m0; m0's own chat shows" << ownChat() << "; his line box "
                              << jsonLine(typist.client->call("chat.state"));
    EXPECT_EQ(received.toStdString(), line) << "what m1 read is not what m0 typed";
    EXPECT_TRUE(memberOf(room, 5, "m0")) << "m0 left his room while typing: " << jsonLine(typist.client->call("status"))
                                         << "; his chat shows" << ownChat();
    ASSERT_FALSE(HasFailure()) << "the typing went astray: what the clicks find is not what came";
    // None of the boxes lies over the chat he types in.
    qint64 chatWindow = 0;
    for (const QJsonValue& w : lookedAt(typist))
        if (w.toObject().value("class").toString() == "CTextBoxDlg")
            chatWindow = w.toObject().value("id").toInteger();
    const auto overChat = boxesOver(typist, chatWindow, boxes);
    EXPECT_TRUE(overChat.has_value()) << "the chat is not on the screen:" << names(lookedAt(typist));
    for (const QString& over : overChat.value_or(std::vector<QString>{}))
        ADD_FAILURE() << "the box \"" << over.toStdString() << "\" lies over the chat m0 types in";

    // The refusals are read and closed, from the keyboard.
    ASSERT_NO_FATAL_FAILURE(keyAnswer(typist, refusalText(refusers[0]), "ok", {kReturn}));
    ASSERT_NO_FATAL_FAILURE(keyAnswer(typist, refusalText(refusers[1]), "ok", {kSpace}));
    // Each offer's OK takes its file, which arrives whole; one at a time, as a receiver takes them.
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE("the offer of m" + std::to_string(i));
        if (i == 1)
            ASSERT_NO_FATAL_FAILURE(keyAnswer(typist, offerText(i), "yes", {kReturn}));
        else
            ASSERT_NO_FATAL_FAILURE(clickAnswer(typist, offerText(i), "yes"));
        ASSERT_NO_FATAL_FAILURE(arrivesWhole(typist, room.member(i), files[static_cast<std::size_t>(i - 1)]));
    }
    // Four invitations declined; the last one's Yes takes m0 into its inviter's room.
    ASSERT_NO_FATAL_FAILURE(keyAnswer(typist, invitationText(inviters[0]), "yes", {kTab, kSpace}));
    for (std::size_t i = 1; i + 1 < inviters.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(clickAnswer(typist, invitationText(inviters[i]), "no"));
    keepScreen(typist, "outside-boxes-last-invitation");
    ASSERT_NO_FATAL_FAILURE(keyAnswer(typist, invitationText(inviters.back()), "yes", {kReturn}));
    const int accepted = 21 + static_cast<int>(inviters.size()) - 1;
    QJsonObject status;
    EXPECT_TRUE(typist.client->until("status", {}, [&](const QJsonObject& a) {
        return a.value("comm").toInt() == 2 && memberOf(room, accepted, "m0");
    }, 60000, &status)) << "m0 did not enter " << inviters.back() << "'s room: " << jsonLine(status);
    for (int declined = 21; declined < accepted; ++declined)
        EXPECT_FALSE(memberOf(room, declined, "m0")) << "m0 entered a declined inviter's room " << declined;

    exitAll(all);
}

// m0's board is drawn and his File -> Save As... dialog open when 1,000 invitations from as many
// senders flood in. His click into the dialog's name box, the name typed there and his click on
// Save, where the screen shows them, save the board; no box stands over the dialog, and no
// invitation is answered: he stays in his room.
TEST(DesktopOutsideBoxes, TheUsersOwnSaveAsTakesHisClickAndNameWhileInvitationsFlood)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock + 1);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();
    constexpr int kHostileRoom = 66;
    addRoomOf(room, "h0", kHostileRoom);

    ASSERT_TRUE(m.client->call("board.open").value("ok").toBool());
    ASSERT_TRUE(m.client->call("board.tool", {{"tool", "Draw Line"}}).value("ok").toBool());
    ASSERT_TRUE(m.client->call("board.drag", {{"points", QJsonArray{QJsonArray{40, 40}, QJsonArray{200, 120}}}}).value("ok").toBool());
    ASSERT_FALSE(shown(m, "CDlgClbrBoard").isEmpty()) << "the board does not show:" << names(lookedAt(m));
    QJsonObject answer = m.client->call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << jsonLine(answer);
    QJsonObject dialog;
    ASSERT_TRUE(m.client->until("file.where", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &dialog))
        << "the Save dialog did not open: " << jsonLine(dialog);
    ASSERT_FALSE(shown(m, "QFileDialog").isEmpty()) << "the Save dialog does not show:" << names(lookedAt(m));

    constexpr int kFlood = 1000;
    std::atomic<int> sent{0};
    JoinedAtEnd flood{std::thread([&] {
        const auto start = Clock::now();
        for (int i = 0; i < kFlood; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * i));
            if (!room.directory().pushTo("m0", invitationFrom("h" + std::to_string(i), kHostileRoom)))
                return;
            ++sent;
        }
    })};

    // Once the flood's boxes stand, the user names the file and saves it, by the screen.
    std::map<QString, QJsonObject> boxes;
    EXPECT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        return std::any_of(boxes.begin(), boxes.end(), [](const auto& b) { return b.second.value("kind") == "invitation"; });
    }, 30000)) << "no invitation stands: " << sent << " sent;" << textsOf(boxes);
    keepScreen(m, "outside-boxes-save-as-flood");
    ASSERT_TRUE(m.client->until("file.where", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &dialog))
        << "the Save dialog went: " << jsonLine(dialog);
    EXPECT_EQ(whatCovers(m, dialog.value("id").toInteger()), "") << "covers the Save dialog";
    const QJsonObject name = dialog.value("name").toObject(), save = dialog.value("accept").toObject();
    ASSERT_TRUE(clickOnScreen(m.display, name.value("x").toInt(), name.value("y").toInt()));
    ASSERT_TRUE(chordOnScreen(m.display, {0xffe3 /* Control_L */, 'a'}));
    ASSERT_TRUE(typeOnScreen(m.display, "abc", kKeyPace));
    ASSERT_TRUE(clickOnScreen(m.display, save.value("x").toInt(), save.value("y").toInt()));

    const std::string path = dialog.value("folder").toString().toStdString() + "/abc.wbd";
    QJsonObject after;
    EXPECT_TRUE(m.client->until("file.where", {}, [&](const QJsonObject& a) {
        return !a.value("ok").toBool() && std::filesystem::exists(path);
    }, 30000, &after)) << "the click on Save saved no " << path << "; the dialog " << jsonLine(after) << "; standing:"
                       << textsOf(standing(m));
    keepScreen(m, "outside-boxes-save-as-saved");
    flood.thread.join();
    EXPECT_EQ(sent.load(), kFlood) << "the flood was cut short";

    // No invitation was answered: m0 is still in his room, not in the inviters'.
    const QJsonObject status = m.client->call("status");
    EXPECT_EQ(status.value("comm").toInt(), 2) << jsonLine(status);
    EXPECT_TRUE(memberOf(room, 5, "m0")) << "m0 left his room";
    EXPECT_FALSE(memberOf(room, kHostileRoom, "m0")) << "m0 entered the inviters' room";

    exitAll({&m});
}

// The request that reads the room again (the one that enters it), and the status of a refusal.
constexpr std::pair<uint8_t, uint8_t> kRoomRequest{0x17, 1};
constexpr uint8_t kRefused = 4;

// The pushes of that code the community has taken so far, as the control channel saw them.
std::vector<QJsonArray> takenPushes(Member& m, uint8_t code)
{
    std::vector<QJsonArray> fields;
    for (const QJsonValue& p : m.client->call("pushes.taken").value("pushes").toArray())
        if (p.toObject().value("code").toInt() == code)
            fields.push_back(p.toObject().value("fields").toArray());
    return fields;
}

// m0 sits in his room while 13 others' refusals come: 13 senders' boxes stand (or wait to be
// shown). Then the server stops. "Disconnected from server." is shown all the same, and the
// program ends as on any loss of the server, once the user has read it.
TEST(DesktopOutsideBoxes, TheServersLossWhileThirteenSendersBoxesStandIsToldAndEndsTheProgram)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock + 2);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();

    constexpr int kSenders = 13;
    for (int i = 0; i < kSenders; ++i)
        ASSERT_TRUE(room.directory().pushTo("m0", refusalFrom("rex" + std::to_string(i))));
    // Each sender's refusal stands, or the notice of what waits names him.
    std::map<QString, QJsonObject> boxes;
    const bool taken = m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        QString waiting;
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "not-shown")
                waiting = text;
        for (int i = 0; i < kSenders; ++i) {
            const std::string id = "rex" + std::to_string(i);
            if (!boxes.count(refusalText(id)) && !namedIn(waiting, id))
                return false;
        }
        return true;
    }, 30000);
    ASSERT_TRUE(taken) << "not every refusal stands or waits:" << textsOf(boxes);
    keepScreen(m, "outside-boxes-before-the-server-stops");

    room.stopServer();
    const QString lost = "Disconnected from server.";
    QJsonObject where;
    const bool told = m.client->until("box.where", {{"text", lost}, {"button", "ok"}}, [&](const QJsonObject& a) {
        return a.value("ok").toBool() || !howItEnded(*m.process).empty();
    }, 30000, &where);
    // Shown, whether it still stands when asked or the program ended right after showing it (it
    // ends as on every loss of the server, and the notice goes with it).
    const bool shownOnce = !m.process->linesMatching([&](const QJsonObject& line) {
        return line.value("event").toString() == "box shown" && line.value("text").toString() == lost;
    }).empty();
    EXPECT_TRUE(told && (where.value("ok").toBool() || shownOnce))
        << "\"" << lost.toStdString() << "\" was never shown: " << jsonLine(where) << "; standing:" << textsOf(standing(m))
        << howItEnded(*m.process);
    keepScreen(m, "outside-boxes-server-lost");
    // The user reads it and closes it, as he does on any loss of the server; a program that has
    // ended already has nothing left to read.
    if (where.value("ok").toBool() && howItEnded(*m.process).empty()) {
        const QJsonObject notice = boxOnScreen(m, {{"text", lost}}, "ok");
        if (!notice.isEmpty() && howItEnded(*m.process).empty()) {
            inSight(m, notice);
            clickOnScreen(m.display, notice.value("x").toInt(), notice.value("y").toInt());
        }
    }
    const std::string before = howItEnded(*m.process).empty() ? textsOf(standing(m)) : " (ended)";
    EXPECT_EQ(m.process->waitForExit(30000), 0) << "the program did not end after the server's loss; standing before:"
                                                << before;
}

// m0 stands at the Top Rooms window when 12 guests' invitations come, and then his friend m1's,
// from m1's Friend List. m1's invitation is shown once m0 declines some of the others (by clicks,
// once they count them); its Yes takes m0 into m1's room, where each sees the other.
TEST(DesktopOutsideBoxes, AFriendsInvitationAfterTwelveOthersIsShownOnceSomeAreAnsweredAndEntersHisRoom)
{
    constexpr const char* kFriendPanel = "16054";
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 2, kBlock + 3, false, {{1, 0}});
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    Member& invited = room.member(0);
    Member& pal = room.member(1);
    ASSERT_TRUE(room.intoRoom(pal)) << room.problem();
    ASSERT_FALSE(shown(invited, "CTopRoomListDlg").isEmpty()) << "m0 is not at the Top Rooms:" << names(lookedAt(invited));
    constexpr int kGuestsRoom = 70;
    addRoomOf(room, "g0", kGuestsRoom);

    constexpr int kGuests = 12;
    const uint8_t invitation = kvo::server::PUSH_INVITATION.code;
    for (int i = 0; i < kGuests; ++i)
        ASSERT_TRUE(room.directory().pushTo("m0", invitationFrom("g" + std::to_string(i), kGuestsRoom)));
    ASSERT_TRUE(invited.client->until("pushes.taken", {}, [&](const QJsonObject&) {
        return takenPushes(invited, invitation).size() >= kGuests;
    }, 30000)) << "m0 took " << takenPushes(invited, invitation).size() << " of the guests' invitations";

    // m1 invites his friend, as a user does.
    ASSERT_EQ(test::chooseFromMenu(*pal.client, "menu.open", {{"panel", true}}, {"Friend List..."}), "")
        << jsonLine(pal.client->call("messageboxes"));
    ASSERT_EQ(test::chooseFromMenu(*pal.client, "list.menu", {{"panel", kFriendPanel}, {"text", "m0"}}, {"Invite..."}), "")
        << jsonLine(pal.client->call("list.rows", {{"panel", kFriendPanel}}));
    ASSERT_TRUE(pal.client->until("box.answer", {{"text", "Will you invite (m0) to your room?"}, {"button", "yes"}},
                                  [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
        << "m1 was not asked: " << jsonLine(pal.client->call("messageboxes"));
    ASSERT_TRUE(invited.client->until("pushes.taken", {}, [&](const QJsonObject&) {
        const auto pushes = takenPushes(invited, invitation);
        return std::any_of(pushes.begin(), pushes.end(), [](const QJsonArray& f) { return f.at(0).toString() == "m1"; });
    }, 30000)) << "m1's invitation never reached m0";
    keepScreen(invited, "outside-boxes-friend-after-twelve");

    // m0 declines guests' invitations until his friend's shows. He reads and closes the notice of
    // what waits when it stands over the box he would answer.
    const QString friendly = invitationText("m1");
    int declined = 0;
    for (int step = 0;; ++step) {
        std::map<QString, QJsonObject> boxes;
        QString guest, notice;
        invited.client->until("messageboxes", {}, [&](const QJsonObject&) {
            boxes = standing(invited);
            // A guest's box the user sees whole, if there is one.
            guest.clear();
            notice.clear();
            for (const auto& [text, box] : boxes) {
                if (box.value("kind") == "not-shown")
                    notice = text;
                if (box.value("kind") == "invitation" && text != friendly &&
                    (guest.isEmpty() || whatCovers(invited, box.value("id").toInteger()).empty()))
                    guest = text;
            }
            return boxes.count(friendly) > 0 || !guest.isEmpty();
        }, 10000);
        if (boxes.count(friendly))
            break;
        ASSERT_FALSE(guest.isEmpty() || declined >= kGuests || step > 2 * kGuests)
            << "m1's invitation is not shown after m0 declined " << declined << " of the " << kGuests
            << " others; standing:" << textsOf(boxes);
        if (!notice.isEmpty() && !whatCovers(invited, boxes[guest].value("id").toInteger()).empty()) {
            ASSERT_NO_FATAL_FAILURE(clickAnswer(invited, notice, "ok"));
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(clickAnswer(invited, guest, "no"));
        ++declined;
    }
    std::cout << "m1's invitation shown after m0 declined " << declined << " others" << std::endl;
    ASSERT_NO_FATAL_FAILURE(clickAnswer(invited, friendly, "yes"));
    everyListHolds(all, {"m0", "m1"}, 60000);
    EXPECT_TRUE(memberOf(room, 5, "m0")) << "m0 is not in m1's room";
    EXPECT_FALSE(memberOf(room, kGuestsRoom, "m0")) << "m0 entered the guests' room";
    exitAll(all);
}

// m0 sits in his room with m1 while 13 guests' invitations come: they stand, or wait named in the
// notice of what waits. Then m1 offers him a file. The offer waits for none of the invitations:
// it stands at once over no other box, m0 clicks its OK through the X server within the offer's
// own time, and the file arrives whole; every invitation still stands or waits, unanswered.
TEST(DesktopOutsideBoxes, AFileOfferAfterThirteenInvitationsStandsAtOnceAndItsClickedOkTakesTheFile)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 2, kBlock + 5);
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    for (Member* m : all)
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();
    everyListHolds(all, {"m0", "m1"}, 60000);
    ASSERT_FALSE(HasFailure());
    Member& m = room.member(0);
    Member& sender = room.member(1);
    constexpr int kGuestsRoom = 90;
    addRoomOf(room, "g0", kGuestsRoom);
    const std::string file = readyOffer(user, sender, m, "report.bin", 91u);
    ASSERT_FALSE(file.empty()) << "m1 has no file ready";

    constexpr int kGuests = 13;
    for (int i = 0; i < kGuests; ++i)
        ASSERT_TRUE(room.directory().pushTo("m0", invitationFrom("g" + std::to_string(i), kGuestsRoom)));
    // Each guest's invitation stands, or the notice of what waits names him.
    const auto everyGuestTold = [&](std::map<QString, QJsonObject>& boxes) {
        boxes = standing(m);
        QString waiting;
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "not-shown")
                waiting = text;
        for (int i = 0; i < kGuests; ++i) {
            const std::string id = "g" + std::to_string(i);
            if (!boxes.count(invitationText(id)) && !namedIn(waiting, id))
                return false;
        }
        return true;
    };
    std::map<QString, QJsonObject> boxes;
    ASSERT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) { return everyGuestTold(boxes); }, 30000))
        << "not every invitation stands or waits:" << textsOf(boxes);
    keepScreen(m, "outside-boxes-thirteen-before-the-offer");

    ASSERT_TRUE(sendOffer(sender));
    const QString offer = "(m1) is sending a file(report.bin).";
    ASSERT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        return boxes.count(offer) > 0;
    }, 30000)) << "the offer is not shown:" << textsOf(boxes);
    keepScreen(m, "outside-boxes-offer-after-thirteen");
    // No other box lies over the offer, nor the offer over another.
    const auto over = boxesOver(m, boxes[offer].value("id").toInteger(), boxes);
    EXPECT_TRUE(over.has_value()) << "the offer is not on the screen";
    for (const QString& other : over.value_or(std::vector<QString>{}))
        ADD_FAILURE() << "the box \"" << other.toStdString() << "\" stands over the offer";
    for (const auto& [text, box] : boxes)
        if (text != offer)
            for (const QString& under : boxesOver(m, box.value("id").toInteger(), {{offer, boxes[offer]}}).value_or(std::vector<QString>{}))
                ADD_FAILURE() << "the offer stands over the box \"" << text.toStdString() << "\"";

    ASSERT_NO_FATAL_FAILURE(clickAnswer(m, offer, "yes"));
    ASSERT_NO_FATAL_FAILURE(arrivesWhole(m, sender, file));
    // The invitations are still there to answer: none was answered or dropped for the offer.
    EXPECT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) { return everyGuestTold(boxes); }, 30000))
        << "an invitation went:" << textsOf(boxes);
    EXPECT_FALSE(memberOf(room, kGuestsRoom, "m0")) << "m0 entered the guests' room";
    exitAll(all);
}

// A burst of 15 boxes of mixed sizes: invitations and refusals from senders with short and long
// names, the room's ownership and three long notices of the server's. No two stand over one
// another, as the X server stacks and places them; what does not fit waits, named in the notice
// of what waits. The screen is kept for people to look at.
TEST(DesktopOutsideBoxes, ABurstOfFifteenBoxesOfMixedSizesStandsWithNoneOverAnother)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock + 4);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();
    constexpr int kTheirRoom = 80;
    addRoomOf(room, "al", kTheirRoom);

    // What the server says when the room it handed over cannot be read again: long texts, each
    // a box of its own beside the ownership's.
    const std::vector<std::string> notices{
        "The directory is going down for maintenance at midnight. The rooms stay open until then; whatever is drawn "
        "on a board after that is not kept, so save your boards before, and tell the others in your room.",
        "Your room could not be read again:\nthe directory is busy.\nIt tries again on its own in a while.\n"
        "Nothing of your room is lost.\nYou need not do anything.",
        "Notice of the directory: the room list of the lobby is being rebuilt, and for a few minutes new rooms may "
        "not show in it; a room you make now is kept and shows in the list as soon as it is rebuilt again."};
    const std::string ownership = "Now, You are the owner of this room.";
    std::set<QString> expected{QString::fromStdString(ownership)};
    for (const std::string& notice : notices) {
        // The room's own request to read the room again, refused with the notice as its reason.
        room.server().setReply(kRoomRequest.first, kRoomRequest.second, kRefused, {"{" + notice + "}"});
        ASSERT_TRUE(room.directory().pushTo("m0", fake::makeFrame(kvo::server::PUSH_OWNER_HANDED.code,
                                                                  kvo::server::PUSH_OWNER_HANDED.sub)));
        ASSERT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) {
            return hasBox(m, QString::fromStdString(notice));
        }, 30000)) << "the server's notice was not shown: " << notice << "; standing:" << textsOf(standing(m));
        expected.insert(QString::fromStdString(notice));
    }
    // Then, at once, invitations and refusals from senders with names short and long.
    const std::vector<std::string> inviters{"al", "beatrix", "cornelius-of-the-north-gate", "dee",
                                            "evangelina-maria-da-costa", "fo"};
    const std::vector<std::string> refusers{"gus", "hildegard-von-bingen-the-younger", "ivo", "josephine-baker", "kai"};
    std::map<QString, std::string> senders;
    for (std::size_t i = 0; i < std::max(inviters.size(), refusers.size()); ++i) {
        if (i < inviters.size()) {
            ASSERT_TRUE(room.directory().pushTo("m0", invitationFrom(inviters[i], kTheirRoom)));
            senders[invitationText(inviters[i])] = inviters[i];
        }
        if (i < refusers.size()) {
            ASSERT_TRUE(room.directory().pushTo("m0", refusalFrom(refusers[i])));
            senders[refusalText(refusers[i])] = refusers[i];
        }
    }
    for (const auto& [text, sender] : senders)
        expected.insert(text);
    ASSERT_EQ(expected.size(), 15u);

    // Each box stands and shows on the screen, or waits and the notice of what waits names its
    // sender.
    std::map<QString, QJsonObject> boxes;
    std::string missing;
    const bool settled = m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        QString waiting;
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "not-shown")
                waiting = text;
        std::set<qint64> showing;
        for (const QJsonValue& w : lookedAt(m))
            if (w.toObject().value("colours").toInt() > 1)
                showing.insert(w.toObject().value("id").toInteger());
        missing.clear();
        for (const QString& text : expected) {
            const auto box = boxes.find(text);
            if (box != boxes.end() && showing.count(box->second.value("id").toInteger()))
                continue;
            const auto sender = senders.find(text);
            if (box == boxes.end() && sender != senders.end() && namedIn(waiting, sender->second))
                continue;
            missing += " \"" + text.toStdString() + "\"";
        }
        return missing.empty();
    }, 30000);
    keepScreen(m, "outside-boxes-burst-of-fifteen");
    EXPECT_TRUE(settled) << "neither shown nor waiting:" << missing << "; standing:" << textsOf(boxes);

    // No box stands over another where the X server has them.
    int overlaps = 0;
    for (const auto& [text, box] : boxes) {
        const std::optional<std::vector<QString>> over = boxesOver(m, box.value("id").toInteger(), boxes);
        EXPECT_TRUE(over.has_value()) << "the box \"" << text.toStdString() << "\" is not on the screen";
        for (const QString& other : over.value_or(std::vector<QString>{})) {
            ++overlaps;
            ADD_FAILURE() << "the box \"" << other.toStdString() << "\" stands over the box \"" << text.toStdString() << "\"";
        }
    }
    std::cout << boxes.size() << " boxes standing, " << overlaps << " standing over another" << std::endl;
    exitAll({&m});
}

// When the user's File -> Save As... opens: before the invitations come, or once they stand.
enum class SaveAsOpens { BeforeTheInvitations, OnceTheyStand };

struct ReOfferCase {
    const char* name;
    SaveAsOpens saveAs;
    int block;
    // He drags his Save dialog over the boxes and back before he answers an offer: what his
    // answer brings into sight is then whatever the dialog's passing left out of sight.
    bool drags = false;
};

class ALaptopUserNamingHisBoardWhileEightMembersReOffer : public ::testing::TestWithParam<ReOfferCase> {};

// The board drawn on and its File -> Save As... open: the Save dialog as file.where tells it.
QJsonObject saveAsOpen(Member& m)
{
    QJsonObject answer = m.client->call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}});
    EXPECT_TRUE(answer.value("ok").toBool()) << jsonLine(answer);
    QJsonObject dialog;
    EXPECT_TRUE(m.client->until("file.where", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &dialog))
        << "the Save dialog did not open: " << jsonLine(dialog);
    EXPECT_FALSE(shown(m, "QFileDialog").isEmpty()) << "the Save dialog does not show:" << names(lookedAt(m));
    return dialog.value("ok").toBool() ? dialog : QJsonObject();
}

// On a laptop's screen m0 has drawn on his board and opens File -> Save As... (before 12
// invitations come, his friend pal's the last of them, or once they stand). Then 8 members
// connect to him, and each offers a file, takes it back and offers another every half second for
// 30 s, as a member who keeps changing his mind. Beside the dialog the screen has little room to
// spare: at every look (each half second) pal's invitation stands, or the notice of what waits
// names him, and each invitation stands on the screen or the notice names it (also when he drags
// his Save dialog over the boxes and back). He begins the name, and declines one member's offer
// with a click: the invitation first in turn (the first the notice names as he clicks; pal's when
// he is first, or when nothing waits) then stands in sight and stays so at every look while they
// all go on re-offering (unless his dialog's passing left others out of sight), and the keys he
// types on at once, his pointer still where he clicked, all reach the name box. He clicks back
// into the dialog's name box
// and types a 41-character name at a person's pace through the X server, then Return: every key
// reaches the name box, in order, and the board is saved under that name in the dialog's folder;
// the keyboard stays with the dialog while he types, and no window stands over the dialog at any
// look while it is open. The figures (how often the keyboard moved, the looks with pal's
// invitation in sight) are told for people.
TEST_P(ALaptopUserNamingHisBoardWhileEightMembersReOffer,
       EveryKeyReachesTheDialogNoBoxCoversItAndTheInvitationHisAnswerBringsIntoSightStays)
{
    const ReOfferCase& c = GetParam();
    // A laptop's screen, where the Save dialog leaves little room for boxes beside it.
    DesktopUser user(1366, 768);
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    // Room for the eight members the test seats there beside him.
    DesktopRoom room(user, 1, c.block, false, {}, {}, 9);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    // The layout of eight panes: he lets eight peers in.
    ASSERT_TRUE(room.toPanel(m, {{"layout", 3}})) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();
    constexpr int kGuestsRoom = 92;
    addRoomOf(room, "g0", kGuestsRoom);

    ASSERT_TRUE(m.client->call("board.open").value("ok").toBool());
    ASSERT_TRUE(m.client->call("board.tool", {{"tool", "Draw Line"}}).value("ok").toBool());
    ASSERT_TRUE(m.client->call("board.drag", {{"points", QJsonArray{QJsonArray{40, 40}, QJsonArray{200, 120}}}}).value("ok").toBool());
    ASSERT_FALSE(shown(m, "CDlgClbrBoard").isEmpty()) << "the board does not show:" << names(lookedAt(m));
    QJsonObject dialog;
    if (c.saveAs == SaveAsOpens::BeforeTheInvitations) {
        dialog = saveAsOpen(m);
        ASSERT_FALSE(dialog.isEmpty());
    }

    std::vector<std::string> inviters;
    for (int i = 0; i < 11; ++i)
        inviters.push_back("g" + std::to_string(i));
    inviters.push_back("pal");
    for (const std::string& inviter : inviters)
        ASSERT_TRUE(room.directory().pushTo("m0", invitationFrom(inviter, kGuestsRoom)));
    const QString friendly = invitationText("pal");
    // The notice of what waits, among the boxes standing; empty when none stands.
    const auto waitingNotice = [](const std::map<QString, QJsonObject>& boxes) {
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "not-shown")
                return text;
        return QString();
    };
    std::map<QString, QJsonObject> boxes;
    ASSERT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        return std::all_of(inviters.begin(), inviters.end(), [&](const std::string& inviter) {
            return boxes.count(invitationText(inviter)) > 0 || namedIn(waitingNotice(boxes), inviter);
        });
    }, 30000)) << "not every invitation stands or waits:" << textsOf(boxes);
    if (c.saveAs == SaveAsOpens::OnceTheyStand) {
        dialog = saveAsOpen(m);
        ASSERT_FALSE(dialog.isEmpty());
    }
    const qint64 dialogWindow = dialog.value("id").toInteger();
    const uint32_t dialogFrame = topLevelOf(m.display, static_cast<uint32_t>(dialogWindow));

    // The members: peer kernels of their own, each connected to m0, with two files to offer.
    constexpr int kMembers = 8;
    kvo::test::TempDir files;
    std::vector<std::unique_ptr<kvo::test::TempDir>> homes;
    std::vector<std::unique_ptr<kvo::test::ChildProcess>> members;
    for (int i = 0; i < kMembers; ++i) {
        const std::string id = "p" + std::to_string(i);
        for (const char* which : {"a", "b"}) {
            std::ofstream(files.path() + "/" + which + std::to_string(i) + ".bin") << "offered by " << id << '\n';
        }
        homes.push_back(std::make_unique<kvo::test::TempDir>());
        members.push_back(std::make_unique<kvo::test::ChildProcess>(
            "peer_driver", std::vector<std::string>{"--bind", room.address(30 + i), "--user", id},
            std::map<std::string, std::string>{{"KAVUNO_HOME", homes.back()->path()},
                                               {"KAVUNO_INTERVALS", kvo::test::scaledIntervals("peer.heartbeat_period=500")}}));
        ASSERT_TRUE(members.back()->waitFor(kvo::test::isEvent("ready"))) << id << " did not start";
        // He enters the room as a member does before asking anyone: the server lists him there.
        ASSERT_TRUE(room.directory().seat(id, id, room.address(30 + i), 1, 5)) << id << " was not seated";
        members.back()->send("connect 1 " + m.address + " m0");
    }
    for (int i = 0; i < kMembers; ++i)
        ASSERT_TRUE(members[static_cast<std::size_t>(i)]->waitFor(kvo::test::isNotice("COMMMNGR_REQUEST_ANSWERED"), 30000))
            << "p" << i << " is not connected to m0";
    for (int i = 0; i < kMembers; ++i) {
        members[static_cast<std::size_t>(i)]->send("sendfile 0 " + files.path() + "/a" + std::to_string(i) + ".bin");
        const auto sent = members[static_cast<std::size_t>(i)]->waitFor(kvo::test::isEvent("sendfile"));
        ASSERT_TRUE(sent && sent->value("result").toInt() == 0) << "p" << i << " could not offer: " << jsonLine(sent.value_or(QJsonObject{}));
    }

    FocusWatch focus(m.display);
    ASSERT_TRUE(focus.watching()) << "the keyboard focus cannot be watched on " << m.display;
    constexpr auto kFlood = std::chrono::seconds(30);
    constexpr auto kPace = std::chrono::milliseconds(500);
    std::atomic<bool> flooding{true};
    // The member who waits for m0's answer to his offer instead of taking it back; -1 for none.
    std::atomic<int> waitsForAnswer{-1};
    const auto start = Clock::now();
    JoinedAtEnd flood{std::thread([&] {
        for (int round = 1; Clock::now() - start < kFlood; ++round) {
            std::this_thread::sleep_until(start + round * kPace);
            for (int i = 0; i < kMembers; ++i) {
                if (i == waitsForAnswer)
                    continue;
                auto& member = *members[static_cast<std::size_t>(i)];
                member.send("sendcancel 0");
                member.send("sendfile 0 " + files.path() + "/" + (round % 2 ? "b" : "a") + std::to_string(i) + ".bin");
            }
        }
        flooding = false;
    })};

    // Whether the box that says text stands with no window over it.
    const auto inSightNow = [&](const QString& text) {
        const auto box = boxes.find(text);
        const auto over = box == boxes.end() ? std::nullopt : windowsAbove(m.display, static_cast<uint32_t>(box->second.value("id").toInteger()));
        return over && over->empty();
    };
    // The inviters whose invitations neither stand on the screen, with no window over them but
    // the notice of what waits (which stands over boxes where no place is left for it), nor are
    // named by that notice.
    const auto unnamed = [&] {
        uint32_t notice = 0;
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "not-shown")
                notice = topLevelOf(m.display, static_cast<uint32_t>(box.value("id").toInteger()));
        std::set<std::string> out;
        for (const std::string& inviter : inviters) {
            const auto box = boxes.find(invitationText(inviter));
            const auto over = box == boxes.end() ? std::nullopt
                                                 : windowsAbove(m.display, static_cast<uint32_t>(box->second.value("id").toInteger()));
            const bool onTheScreen = over && std::all_of(over->begin(), over->end(), [&](uint32_t w) { return w == notice; });
            if (!onTheScreen && !namedIn(waitingNotice(boxes), inviter))
                out.insert(inviter);
        }
        return out;
    };
    // The invitation his answer to an offer brings into sight; empty until he answers.
    QString brought;
    // One look at the screen, each half second: whether a window stands over the Save dialog
    // while it is open, whether pal's invitation stands in sight, or else is named as waiting,
    // whether every invitation stands in sight or is named (the notice's words given their pace to
    // follow), and whether the invitation his answer brought into sight stands in sight.
    struct Looks {
        int count = 0, palInSight = 0, palUntold = 0, broughtInSight = 0, offersSeen = 0, untold = 0;
        std::string whenOut, whenUntold, whenUnnamed;
    };
    Looks beforeAnswer, afterAnswer;
    int looksWhileOpen = 0, covered = 0;
    std::string whatCovered;
    bool dialogOpen = true;
    int nextLook = 1;
    const auto lookAt = [&](Looks& looks) {
        std::this_thread::sleep_until(start + nextLook++ * kPace + kPace / 2);
        boxes = standing(m);
        ++looks.count;
        looks.offersSeen += static_cast<int>(std::count_if(boxes.begin(), boxes.end(),
                                                           [](const auto& b) { return b.second.value("kind") == "file-offer"; }));
        if (inSightNow(friendly)) {
            ++looks.palInSight;
        } else if (!boxes.count(friendly) && !namedIn(waitingNotice(boxes), "pal")) {
            ++looks.palUntold;
            if (looks.whenUntold.empty())
                looks.whenUntold = textsOf(boxes);
        }
        if (!brought.isEmpty()) {
            if (inSightNow(brought)) {
                ++looks.broughtInSight;
            } else if (looks.whenOut.empty()) {
                looks.whenOut = "look " + std::to_string(looks.count) + ":" + textsOf(boxes);
                keepScreen(m, c.saveAs == SaveAsOpens::BeforeTheInvitations ? "outside-boxes-laptop-out-of-sight-before"
                                                                            : "outside-boxes-laptop-out-of-sight-after");
            }
        }
        if (std::set<std::string> out = unnamed(); !out.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            boxes = standing(m);
            std::string still;
            for (const std::string& inviter : unnamed())
                if (out.count(inviter)) {
                    const auto box = boxes.find(invitationText(inviter));
                    still += " " + inviter +
                             (box == boxes.end() ? std::string(" (not shown)")
                                                 : " (under" + whatCovers(m, box->second.value("id").toInteger()) + ")");
                }
            if (!still.empty()) {
                ++looks.untold;
                if (looks.whenUnnamed.empty())
                    looks.whenUnnamed = "look " + std::to_string(looks.count) + ", out of sight:" + still + "; standing:" + textsOf(boxes);
            }
        }
        if (dialogOpen) {
            ++looksWhileOpen;
            const auto over = windowsAbove(m.display, static_cast<uint32_t>(dialogWindow));
            if (!over || !over->empty()) {
                ++covered;
                if (whatCovered.empty()) {
                    const auto byBoxes = boxesOver(m, dialogWindow, boxes);
                    whatCovered = !over ? " (the dialog is not on the screen)" : byBoxes && !byBoxes->empty() ? "" : " " + whatCovers(m, dialogWindow);
                    for (const QString& text : byBoxes.value_or(std::vector<QString>{}))
                        whatCovered += " \"" + text.toStdString() + "\"";
                }
            }
        }
    };
    // The first round of offers makes its room.
    lookAt(beforeAnswer);
    lookAt(beforeAnswer);

    // He drags his Save dialog over the boxes (by any point of it, with Alt held, as evilwm moves
    // windows) and, once it rests there and the boxes left it, back; looks meanwhile.
    const auto areaOf = [&](uint32_t window) {
        int x = 0, y = 0, w = 0, h = 0;
        std::sscanf(whereIs(m.display, window).c_str(), "%d,%d %dx%d", &x, &y, &w, &h);
        return std::array<int, 4>{x, y, w, h};
    };
    if (c.drags) {
        const auto [dialogX, dialogY, dialogW, dialogH] = areaOf(dialogFrame);
        int towardsX = 0, towardsY = 0, invitationsSeen = 0;
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "invitation") {
                const auto [x, y, w, h] = areaOf(topLevelOf(m.display, static_cast<uint32_t>(box.value("id").toInteger())));
                towardsX += x + w / 2;
                towardsY += y + h / 2;
                ++invitationsSeen;
            }
        ASSERT_GT(invitationsSeen, 0) << "no invitation stands to drag the dialog over:" << textsOf(boxes);
        const std::pair<int, int> grip{dialog.value("name").toObject().value("x").toInt(), dialog.value("name").toObject().value("y").toInt()};
        const int byX = towardsX / invitationsSeen - (dialogX + dialogW / 2), byY = towardsY / invitationsSeen - (dialogY + dialogH / 2);
        std::vector<std::pair<int, int>> over, back;
        for (int step = 0; step <= 12; ++step) {
            over.emplace_back(grip.first + byX * step / 12, grip.second + byY * step / 12);
            back.emplace_back(grip.first + byX * (12 - step) / 12, grip.second + byY * (12 - step) / 12);
        }
        for (const auto* path : {&over, &back}) {
            ASSERT_TRUE(dragOnScreen(m.display, *path, {0xffe9 /* Alt_L */}));
            EXPECT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) { return whatCovers(m, dialogWindow).empty(); }, 5000))
                << "boxes stay over the dialog he dragged:" << whatCovers(m, dialogWindow);
            keepScreen(m, path == &over ? "outside-boxes-laptop-dragged-over" : "outside-boxes-laptop-dragged-back");
            nextLook = static_cast<int>((Clock::now() - start) / kPace) + 1;
            for (int look = 0; look < 3; ++look)
                lookAt(beforeAnswer);
        }
        const auto [movedX, movedY, movedW, movedH] = areaOf(dialogFrame);
        EXPECT_TRUE(movedX == dialogX && movedY == dialogY) << "the dialog did not come back where it stood: " << whereIs(m.display, dialogFrame);
        ASSERT_TRUE(m.client->until("file.where", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 10000, &dialog))
            << "the Save dialog went: " << jsonLine(dialog);
    }

    // He begins the name in the dialog's name box.
    {
        const QJsonObject nameBox = dialog.value("name").toObject();
        ASSERT_TRUE(clickOnScreen(m.display, nameBox.value("x").toInt(), nameBox.value("y").toInt()));
        ASSERT_TRUE(m.client->until("file.where", {}, [&](const QJsonObject&) { return focusedTopLevel(m.display) == dialogFrame; }, 5000))
            << "his click did not give the Save dialog the keys";
        ASSERT_TRUE(chordOnScreen(m.display, {0xffe3 /* Control_L */, 'a'}));
        ASSERT_TRUE(typeOnScreen(m.display, "Notes", kKeyPace));
    }

    // He declines one member's offer with a click, one that stands as he looks; that member waits
    // for the answer meanwhile, and offers anew once he has it, as the others go on doing.
    QString offer;
    for (int attempt = 0; attempt < 10 && offer.isEmpty(); ++attempt) {
        boxes = standing(m);
        for (const auto& [text, box] : boxes)
            if (box.value("kind") == "file-offer" && text.startsWith("(p"))
                waitsForAnswer = text.mid(2, text.indexOf(')') - 2).toInt();
        std::this_thread::sleep_for(2 * kPace);
        boxes = standing(m);
        for (const auto& [text, box] : boxes)
            if (text.startsWith("(p" + QString::number(waitsForAnswer.load()) + ") is sending a file("))
                offer = text;
    }
    ASSERT_FALSE(offer.isEmpty()) << "no member's offer stands:" << textsOf(boxes);
    // What his answer frees is for the invitation first in turn, as the notice names them.
    brought = friendly;
    for (const QString& line : waitingNotice(boxes).split('\n')) {
        const auto inviter = std::find_if(inviters.begin(), inviters.end(), [&](const std::string& i) { return namedIn(line, i); });
        if (inviter != inviters.end() && !boxes.count(invitationText(*inviter))) {
            brought = invitationText(*inviter);
            break;
        }
    }
    if (c.drags)
        brought.clear();
    ASSERT_NO_FATAL_FAILURE(clickAnswer(m, offer, "no"));
    waitsForAnswer = -1;
    keepScreen(m, c.saveAs == SaveAsOpens::BeforeTheInvitations ? "outside-boxes-laptop-answered-before"
                                                                : "outside-boxes-laptop-answered-after");
    EXPECT_TRUE(brought.isEmpty() || m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        return inSightNow(brought);
    }, 5000)) << "\"" << brought.toStdString() << "\" is not in sight once m0 answered an offer:" << textsOf(boxes);
    // He goes on with the name at once, his pointer still where he clicked, over what his answer
    // brought into sight there, if anything (which a window manager whose focus follows the
    // pointer gives the keyboard): every key reaches the name box.
    {
        ASSERT_TRUE(typeOnScreen(m.display, " for nine", kKeyPace));
        QString begun;
        EXPECT_TRUE(m.client->until("file.where", {}, [&](const QJsonObject& a) {
            begun = a.value("ok").toBool() ? a.value("text").toString() : begun;
            return begun == "Notes for nine";
        }, 5000)) << "the keys typed at once after his answer did not all reach the name box, which holds \"" << begun.toStdString()
                  << "\"; the keyboard is with " << windowClassOf(m.display, focusedTopLevel(m.display));
    }
    nextLook = static_cast<int>((Clock::now() - start) / kPace) + 1;

    // He goes back to his dialog and names the file where the screen shows its name box, at a
    // person's pace.
    const std::string name = "Minutes of the North Gate meeting at nine";
    const QJsonObject nameBox = dialog.value("name").toObject();
    ASSERT_TRUE(clickOnScreen(m.display, nameBox.value("x").toInt(), nameBox.value("y").toInt()));
    // He looks at the dialog's title before he types: the window manager has given it the keys.
    const auto clicked = Clock::now();
    while (focusedTopLevel(m.display) != dialogFrame && Clock::now() - clicked < kvo::test::scaledWait(5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(focusedTopLevel(m.display), dialogFrame)
        << "his click did not give the Save dialog the keys; they are with " << windowClassOf(m.display, focusedTopLevel(m.display));
    ASSERT_TRUE(chordOnScreen(m.display, {0xffe3 /* Control_L */, 'a'}));
    const auto typingFrom = Clock::now();
    std::atomic<bool> typed{false}, typing{true};
    {
        JoinedAtEnd typist{std::thread([&] {
            typed = typeOnScreen(m.display, name, std::chrono::milliseconds(120));
            typing = false;
        })};
        while (typing)
            lookAt(afterAnswer);
    }
    // Until his Return: it closes the dialog, and the keyboard goes with it.
    const auto typingTo = Clock::now();
    ASSERT_TRUE(typed) << "the display took no keys";
    QJsonObject named;
    m.client->until("file.where", {}, [&](const QJsonObject& a) { return a.value("text").toString() == QString::fromStdString(name); },
                    2000, &named);
    ASSERT_TRUE(typeOnScreen(m.display, "\n", kKeyPace));
    const std::string path = dialog.value("folder").toString().toStdString() + "/" + name + ".wbd";
    QJsonObject after;
    const bool saved = m.client->until("file.where", {}, [&](const QJsonObject& a) {
        return !a.value("ok").toBool() && std::filesystem::exists(path);
    }, 10000, &after);
    dialogOpen = after.value("ok").toBool();
    keepScreen(m, c.saveAs == SaveAsOpens::BeforeTheInvitations ? "outside-boxes-laptop-saved-before"
                                                                : "outside-boxes-laptop-saved-after");

    // The keyboard's way while he typed: which windows of the screen took it from the dialog.
    int awayWhileTyping = 0;
    std::string tookIt;
    for (const FocusWatch::Change& move : focus.changes()) {
        if (move.at <= typingFrom || move.at > typingTo || move.window == dialogFrame)
            continue;
        ++awayWhileTyping;
        if (tookIt.size() < 200)
            tookIt += " " + move.what;
    }
    EXPECT_EQ(named.value("text").toString().toStdString(), name) << "the name box does not hold what he typed";
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(dialog.value("folder").toString().toStdString()))
        there.push_back(" \"" + entry.path().filename().string() + "\"");
    EXPECT_TRUE(saved) << "his Return saved no " << path << "; the dialog " << jsonLine(after) << "; the folder holds"
                       << testing::PrintToString(there);
    EXPECT_EQ(awayWhileTyping, 0) << "the keyboard left the Save dialog while he typed, to" << tookIt;

    nextLook = static_cast<int>((Clock::now() - start) / kPace) + 1;
    while (flooding)
        lookAt(afterAnswer);
    flood.thread.join();

    int focusMoves = 0;
    for (const FocusWatch::Change& move : focus.changes())
        focusMoves += move.at > start ? 1 : 0;
    std::cout << c.name << ": the keyboard moved " << focusMoves << " times in the flood, " << awayWhileTyping
              << " times away from the Save dialog while he typed; the Save dialog covered at " << covered << " of "
              << looksWhileOpen << " looks while open; pal's invitation in sight at " << beforeAnswer.palInSight << " of "
              << beforeAnswer.count << " looks before he answered an offer, at " << afterAnswer.palInSight << " of "
              << afterAnswer.count << " after; \"" << brought.toStdString() << "\", first in turn as he answered, in sight at "
              << afterAnswer.broughtInSight << " of " << afterAnswer.count << " looks after" << std::endl;
    EXPECT_GT(beforeAnswer.offersSeen + afterAnswer.offersSeen, 0) << "no member's offer was ever shown";
    EXPECT_EQ(covered, 0) << "the Save dialog was covered by" << whatCovered;
    for (const Looks* looks : {&beforeAnswer, &afterAnswer}) {
        EXPECT_EQ(looks->palUntold, 0) << "pal's invitation neither stood nor was named as waiting:" << looks->whenUntold;
        EXPECT_EQ(looks->untold, 0) << "invitations neither in sight nor named by the notice, first at " << looks->whenUnnamed;
    }
    EXPECT_GT(afterAnswer.count, 10) << "too few looks after the answer to tell whether what it brought into sight stays";
    EXPECT_TRUE(brought.isEmpty() || afterAnswer.broughtInSight == afterAnswer.count)
        << "\"" << brought.toStdString() << "\" went out of sight while the others re-offered, first at " << afterAnswer.whenOut;

    for (auto& member : members) {
        member->send("sendcancel 0");
        member->send("quit");
    }
    for (auto& member : members)
        EXPECT_EQ(member->finish(), 0);
    EXPECT_FALSE(memberOf(room, kGuestsRoom, "m0")) << "m0 entered the guests' room";
    exitAll({&m});
}

// Opened once they stand, the Save dialog leaves less room: the place his answer frees may be
// narrower than an invitation, and the members' offers beside it give way. Dragged over the boxes
// and back, it leaves some of them out of sight for a while.
INSTANTIATE_TEST_SUITE_P(DesktopOutsideBoxes, ALaptopUserNamingHisBoardWhileEightMembersReOffer,
                         ::testing::Values(ReOfferCase{"SaveAsOpenBeforeTheInvitations", SaveAsOpens::BeforeTheInvitations, kBlock + 7},
                                           ReOfferCase{"SaveAsOpenOnceTheyStand", SaveAsOpens::OnceTheyStand, kBlock + 6},
                                           ReOfferCase{"SaveAsDraggedOverTheBoxesAndBack", SaveAsOpens::OnceTheyStand, kBlock + 9, true}),
                         [](const ::testing::TestParamInfo<ReOfferCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvo::desktop
