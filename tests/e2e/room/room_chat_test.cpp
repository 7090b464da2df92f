// Chat in the room: a line written in a chosen style with an emoticon, sent with Enter from the
// chat window, is shown in that style and with that picture in every other member's display; a
// greeting addressed to each newcomer reaches him alone; a line whispered to one member (the
// whisper button of his pane) is shown by him alone, whose pane of the whisperer lights its
// whisper sign while the whisper lasts.
#include "room.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "settings/user_settings_record.h"

#include <QJsonDocument>

#include <cstring>

namespace kvo::room {
namespace {

constexpr const char* kGreeting = "Greetings from the captain 6Hn";

// The first member has a greeting in his user settings, as the panel's greeting dialog keeps
// it: his program sends it, addressed to one slot, to each member who comes into the room after
// him. Whatever else another feature put in his settings stays.
const RoomPreparation greeting([](int index, const std::string& home, std::map<std::string, std::string>&) {
    if (index != 0)
        return;
    const std::string path = GetProgramPathUnder(home + "/", FOLDER_CONFIG) + "kavuno_user.ini";
    app::UserSettingsRecord record{};
    if (!getProfileStruct("User Info-kavuno", "Value", &record, sizeof record, path) || !record.valid) {
        record = app::UserSettingsRecord{};
        record.valid = 1;
        record.viewLayout = app::kDefaultViewLayout;
    }
    std::memset(record.greeting, 0, sizeof record.greeting);
    std::strncpy(record.greeting, kGreeting, sizeof record.greeting - 1);
    writeProfileStruct("User Info-kavuno", "Value", &record, sizeof record, path);
    // On the disk before the program that reads it starts.
    flushProfiles();
});

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

bool found(const QJsonObject& answer) { return ok(answer) && !answer.value("found").toArray().isEmpty(); }

// The paragraphs of the member's display that hold the text, once one does.
QJsonArray waitForLine(Member& m, const QString& line, QJsonObject* last)
{
    m.callUntil("chat.find", {{"text", line}}, found, 60000, last);
    return last->value("found").toArray();
}

// Types the text at the end of the sender's input box, optionally sending the line.
void type(Member& m, const QString& line, bool enter)
{
    const QJsonObject typed = m.call("chat.type", {{"text", line}, {"enter", enter}});
    ASSERT_TRUE(ok(typed)) << m.userId() << ": " << jsonLine(typed);
}

void openChatEverywhere(Room& room)
{
    for (int i = 0; i < room.size(); ++i) {
        QJsonObject last;
        ASSERT_TRUE(room.member(i).callUntil("chat.open", {}, ok, 30000, &last))
            << room.member(i).userId() << " has no chat window: " << jsonLine(last);
    }
}

TEST(RoomOfTenChat, ALineWithFormatAndEmoticonReachesEveryone)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_NO_FATAL_FAILURE(openChatEverywhere(room));
    Member& sender = room.member(1);
    const QString colour = "#b01030";

    // Font: another face, 14 points, bold, and a colour from the colour dialog.
    ASSERT_TRUE(ok(sender.call("chat.font.open")));
    QJsonObject chosen;
    ASSERT_TRUE(sender.callUntil("chat.font.choose", {{"points", 14}, {"bold", true}, {"colour", colour}}, ok, 30000, &chosen))
        << jsonLine(chosen);
    // Each member shows the line in the family the sender's own screen shows the chosen face in
    // ("Serif" in DejaVu Serif), not in his default font.
    const QString family = chosen.value("shown").toString();
    ASSERT_FALSE(family.isEmpty()) << jsonLine(chosen);
    QJsonObject last;
    ASSERT_TRUE(sender.callUntil("chat.colour.choose", {{"colour", colour}}, ok, 30000, &last)) << jsonLine(last);
    ASSERT_TRUE(sender.callUntil("chat.font.accept", {}, ok, 30000, &last)) << jsonLine(last);

    const QString words = "Formatted hello from m1 4Zq";
    ASSERT_NO_FATAL_FAILURE(type(sender, words + " ", false));
    ASSERT_TRUE(sender.callUntil("chat.emoticon", {{"index", 3}}, ok, 30000, &last)) << jsonLine(last);
    ASSERT_NO_FATAL_FAILURE(type(sender, " and on", true));

    // The sender's own display shows the line as it went out: its emoticon is the reference.
    const QJsonArray own = waitForLine(sender, words, &last);
    ASSERT_FALSE(own.isEmpty()) << "the sender does not show his line: " << jsonLine(last);
    QString emoticonHash;
    for (const QJsonValue& piece : own[0].toObject().value("pieces").toArray())
        if (piece.toObject().value("picture").toBool())
            emoticonHash = piece.toObject().value("hash").toString();
    ASSERT_FALSE(emoticonHash.isEmpty()) << "no emoticon in the sender's line: " << jsonLine(last);

    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        if (&m == &sender)
            continue;
        const QJsonArray lines = waitForLine(m, words, &last);
        ASSERT_EQ(lines.size(), 1) << m.userId() << " does not show the line once: " << jsonLine(last);
        bool styled = false, pictured = false, after = false;
        for (const QJsonValue& v : lines[0].toObject().value("pieces").toArray()) {
            const QJsonObject piece = v.toObject();
            if (piece.value("picture").toBool()) {
                pictured = piece.value("hash").toString() == emoticonHash && piece.value("width").toInt() == 30 &&
                           piece.value("height").toInt() == 30;
                continue;
            }
            if (piece.value("text").toString().contains(words)) {
                styled = piece.value("family").toString() == family && piece.value("bold").toBool() &&
                         piece.value("colour").toString() == colour && piece.value("points").toDouble() == 14;
            }
            after = after || (pictured && piece.value("text").toString().contains("and on"));
        }
        EXPECT_TRUE(styled) << m.userId() << " shows the line without " << family.toStdString() << " 14 pt bold "
                            << colour.toStdString() << ": " << jsonLine(last);
        EXPECT_TRUE(pictured) << m.userId() << " shows the line without the emoticon: " << jsonLine(last);
        EXPECT_TRUE(after) << m.userId() << " lost the words after the emoticon: " << jsonLine(last);
    }
}

TEST(RoomOfTenChat, AGreetingReachesEachNewcomerOnly)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_NO_FATAL_FAILURE(openChatEverywhere(room));
    Member& captain = room.member(0);
    // A line from the captain after all greetings: once a member shows it, every greeting sent
    // to him before it has come too.
    const QString after = "After the greetings 6Hn";
    ASSERT_NO_FATAL_FAILURE(type(captain, after, true));
    QJsonObject last;
    for (int i = 1; i < room.size(); ++i) {
        Member& m = room.member(i);
        ASSERT_EQ(waitForLine(m, after, &last).size(), 1) << m.userId() << ": " << jsonLine(last);
        const QJsonObject shown = m.call("chat.find", {{"text", kGreeting}});
        EXPECT_EQ(shown.value("found").toArray().size(), 1)
            << m.userId() << " should show the captain's greeting once, sent when he came in: " << jsonLine(shown);
    }
}

TEST(RoomOfTenChat, AWhisperReachesOnlyItsAddressee)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_NO_FATAL_FAILURE(openChatEverywhere(room));
    Member& sender = room.member(0);
    Member& addressee = room.member(room.size() - 1);
    const QJsonObject whisperer{{"user", QString::fromStdString(sender.userId())}};
    // The sign on each member's pane of the sender, before any whisper.
    std::vector<QString> quiet;
    for (int i = 1; i < room.size(); ++i) {
        const QJsonObject sign = room.member(i).call("chat.whisper.sign", whisperer);
        ASSERT_TRUE(ok(sign)) << room.member(i).userId() << ": " << jsonLine(sign);
        quiet.push_back(sign.value("picture").toString());
    }
    auto signIs = [](const QString& picture, bool same) {
        return [picture, same](const QJsonObject& a) { return ok(a) && (a.value("picture").toString() == picture) == same; };
    };

    QJsonObject answer = sender.call("chat.whisper", {{"user", QString::fromStdString(addressee.userId())}, {"on", true}});
    ASSERT_TRUE(ok(answer) && answer.value("whispering").toBool()) << jsonLine(answer);
    QJsonObject last;
    EXPECT_TRUE(addressee.callUntil("chat.whisper.sign", whisperer, signIs(quiet.back(), false), 30000, &last))
        << "the addressee's pane of the sender does not light its whisper sign: " << jsonLine(last);
    const QString secret = "Only for the last member 8Wv";
    ASSERT_NO_FATAL_FAILURE(type(sender, secret, true));
    answer = sender.call("chat.whisper", {{"user", QString::fromStdString(addressee.userId())}, {"on", false}});
    ASSERT_TRUE(ok(answer) && !answer.value("whispering").toBool()) << jsonLine(answer);
    EXPECT_TRUE(addressee.callUntil("chat.whisper.sign", whisperer, signIs(quiet.back(), true), 30000, &last))
        << "the addressee's whisper sign stays lit: " << jsonLine(last);
    const QString open = "For everyone again 8Wv";
    ASSERT_NO_FATAL_FAILURE(type(sender, open, true));

    EXPECT_EQ(waitForLine(addressee, secret, &last).size(), 1) << "the addressee does not show the whisper: " << jsonLine(last);
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        if (&m == &sender)
            continue;
        // The later line came by the same way the whisper would have: once it is shown, the
        // whisper is either shown too or never will be.
        ASSERT_EQ(waitForLine(m, open, &last).size(), 1) << m.userId() << " does not show the open line: " << jsonLine(last);
        const QJsonObject shown = m.call("chat.find", {{"text", secret}});
        ASSERT_TRUE(ok(shown)) << jsonLine(shown);
        EXPECT_EQ(shown.value("found").toArray().size(), &m == &addressee ? 1 : 0)
            << m.userId() << ": " << jsonLine(shown);
        EXPECT_EQ(m.call("chat.whisper.sign", whisperer).value("picture").toString(), quiet[static_cast<std::size_t>(i - 1)])
            << m.userId() << "'s whisper sign of " << sender.userId();
    }
}

} // namespace
} // namespace kvo::room
