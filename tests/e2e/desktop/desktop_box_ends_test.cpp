// Boxes from outside standing when the user goes on with his own work and when he ends the
// program, on a real X server (Xvfb under evilwm, the installed program run as an ordinary user),
// every click through the X server. A window of his own that he opens over a standing box takes
// his keys, and the box stays in sight over it; the program ended from its panel, or by SIGTERM,
// while boxes stand and others wait ends cleanly. Pictures of the screens are left in
// <build>/screenshots/desktop/.
#include "desktop_room.h"

#include "kvo/server_protocol.h"

#include <QJsonArray>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 226;

using Clock = std::chrono::steady_clock;

// A refusal of a message the user sent, as the server relays the refuser's answer.
ServerFrame refusalFrom(const std::string& refuser)
{
    using kvo::server::PUSH_MESSAGE;
    return fake::makeFrame(PUSH_MESSAGE.code, PUSH_MESSAGE.sub, {"2026-12-13", refuser, "Rno"});
}

QString refusalText(const std::string& refuser)
{
    return QString::fromStdString("[" + refuser + "] rejects to receive your message.");
}

// The boxes standing, as {text: box}.
std::map<QString, QJsonObject> standing(Member& m)
{
    std::map<QString, QJsonObject> boxes;
    for (const QJsonValue& b : m.client->call("messageboxes").value("boxes").toArray())
        boxes[b.toObject().value("text").toString()] = b.toObject();
    return boxes;
}

std::string textsOf(const std::map<QString, QJsonObject>& boxes)
{
    std::string text;
    for (const auto& [said, box] : boxes)
        text += " \"" + said.toStdString() + "\"";
    return text.empty() ? " none" : text;
}

// The visible window of that class as the program has it on the screen; empty when none.
QJsonObject windowOf(Member& m, const QString& className)
{
    for (const QJsonValue& w : lookedAt(m))
        if (w.toObject().value("class").toString() == className)
            return w.toObject();
    return {};
}

QRect areaOf(const QJsonObject& window)
{
    return {window.value("x").toInt(), window.value("y").toInt(), window.value("w").toInt(), window.value("h").toInt()};
}

// A click, through the X server, on the main panel's button with that tip where the screen shows
// it, once the panel shows it enabled.
void clickPanelButton(Member& m, const char* tip)
{
    QJsonObject where;
    ASSERT_TRUE(m.client->until("panel.where", {{"tip", tip}}, [](const QJsonObject& a) {
        return a.value("ok").toBool() && a.value("enabled").toBool();
    }, 30000, &where)) << "the panel shows no enabled button " << tip << ": " << jsonLine(where);
    ASSERT_TRUE(clickOnScreen(m.display, where.value("x").toInt(), where.value("y").toInt())) << "the display took no click";
}

// m0 sits in his room when a member's refusal comes: its box stands in the middle of the screen.
// He clicks the panel's Whiteboard button, and the board opens at its place in the screen's
// top-left corner, over the box's place. The board has his keys, as the X server gives them, and
// the box stands over it, still shown, with nothing of his covering it.
TEST(DesktopBoxEnds, AWindowTheUserOpensOverAStandingBoxTakesHisKeysAndLeavesTheBoxInSight)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();

    const QString refusal = refusalText("rex");
    ASSERT_TRUE(room.directory().pushTo("m0", refusalFrom("rex")));
    const QJsonObject box = boxOnScreen(m, {{"text", refusal}}, "ok");
    ASSERT_FALSE(box.isEmpty()) << "the refusal does not stand: " << jsonLine(m.client->call("messageboxes"));
    inSight(m, box);
    ASSERT_FALSE(HasFailure());
    const qint64 boxWindow = box.value("id").toInteger();
    QRect boxArea;
    for (const QJsonValue& w : lookedAt(m))
        if (w.toObject().value("id").toInteger() == boxWindow)
            boxArea = areaOf(w.toObject());
    ASSERT_FALSE(boxArea.isEmpty()) << "the box is not among the program's windows on the screen:" << names(lookedAt(m));
    keepScreen(m, "box-ends-refusal-standing");

    ASSERT_NO_FATAL_FAILURE(clickPanelButton(m, "Whiteboard"));
    ASSERT_FALSE(shown(m, "CDlgClbrBoard").isEmpty()) << "the board did not open:" << names(lookedAt(m));
    const QJsonObject board = windowOf(m, "CDlgClbrBoard");
    ASSERT_TRUE(areaOf(board).intersects(boxArea))
        << "the board opened clear of the box, at " << jsonLine(board) << " beside the box's place x " << boxArea.x()
        << " y " << boxArea.y() << " w " << boxArea.width() << " h " << boxArea.height();
    const uint32_t boardFrame = topLevelOf(m.display, static_cast<uint32_t>(board.value("id").toInteger()));
    ASSERT_NE(boardFrame, 0u) << "the board is not on the screen";

    // The board has the keys as soon as the X server gives them; the box stands over it then.
    std::string covering = "not looked at";
    uint32_t focus = 0;
    const bool settled = m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        focus = focusedTopLevel(m.display);
        covering = whatCovers(m, boxWindow);
        return focus == boardFrame && covering.empty();
    }, 15000);
    keepScreen(m, "box-ends-board-over-the-box");
    ASSERT_TRUE(settled) << (focus == boardFrame ? "" : "the board does not have the keys (the X server gives them to window " +
                                                            std::to_string(focus) + "); ")
                         << (covering.empty() ? "" : "covers the box \"" + refusal.toStdString() + "\": " + covering);
    EXPECT_TRUE(hasBox(m, refusal)) << "the box went as the board opened; standing:" << textsOf(standing(m));
    inSight(m, box);

    // It is still the user's answer to give: a click on its OK closes it.
    ASSERT_TRUE(clickedAway(m, boxOnScreen(m, {{"text", refusal}}, "ok"), "ok")) << "the click on OK did not close the box";
    exitAll({&m});
}

// The request that reads the room again (the one that enters it), and the status of a refusal.
constexpr std::pair<uint8_t, uint8_t> kRoomRequest{0x17, 1};
constexpr uint8_t kRefused = 4;

// An invitation into the room of that index of the lobby, as the server pushes it on the
// inviter's behalf.
ServerFrame invitationFrom(const std::string& inviter, int room)
{
    using kvo::server::PUSH_INVITATION;
    return fake::makeFrame(PUSH_INVITATION.code, PUSH_INVITATION.sub, {inviter, "1", std::to_string(room), ""});
}

// How the program is ended while its boxes stand.
enum class End { ExitClicked, Terminated };

std::string nameOf(const ::testing::TestParamInfo<End>& info)
{
    return info.param == End::ExitClicked ? "ExitClickedOnThePanel" : "SIGTERM";
}

class DesktopBoxesAtTheEnd : public ::testing::TestWithParam<End> {};

// m0 sits in his room while the server's own notices stand (three, each in a box of its own),
// with the room's ownership, an invitation he has not answered yet and members' refusals, more
// than the screen is given at once: the rest wait, named in the notice of what waits. He clicks
// the panel's Exit where the screen shows it, or the session ends it with SIGTERM: the program
// ends by itself, with status 0 and no signal, within the bound.
TEST_P(DesktopBoxesAtTheEnd, WhileTheServersNoticesStandAndOthersWaitTheProgramEndsCleanly)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock + 1 + static_cast<int>(GetParam()));
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();

    // The server's notices: its answer to the room's own request to read the room again, refused
    // with the notice as its reason, each time the room's ownership is handed to him.
    const std::vector<std::string> notices{"The directory is going down for maintenance at midnight.",
                                           "Your room could not be read again: the directory is busy.",
                                           "The room list of the lobby is being rebuilt."};
    for (const std::string& notice : notices) {
        room.server().setReply(kRoomRequest.first, kRoomRequest.second, kRefused, {"{" + notice + "}"});
        ASSERT_TRUE(room.directory().pushTo("m0", fake::makeFrame(kvo::server::PUSH_OWNER_HANDED.code,
                                                                  kvo::server::PUSH_OWNER_HANDED.sub)));
        ASSERT_TRUE(m.client->until("messageboxes", {}, [&](const QJsonObject&) {
            return hasBox(m, QString::fromStdString(notice));
        }, 30000)) << "the server's notice was not shown: " << notice << "; standing:" << textsOf(standing(m));
    }
    constexpr int kTheirRoom = 80;
    fake::CommunityDirectory::Room theirs;
    theirs.topRoom = 1;
    theirs.index = kTheirRoom;
    theirs.name = "al's room";
    theirs.captain = "al";
    theirs.maxUsers = 10;
    room.directory().addRoom(theirs);
    ASSERT_TRUE(room.directory().pushTo("m0", invitationFrom("al", kTheirRoom)));
    constexpr int kRefusers = 14;
    for (int i = 0; i < kRefusers; ++i)
        ASSERT_TRUE(room.directory().pushTo("m0", refusalFrom("rex" + std::to_string(i))));

    // The notices and the invitation stand, and what the screen is not given waits.
    std::map<QString, QJsonObject> boxes;
    const bool crowded = m.client->until("messageboxes", {}, [&](const QJsonObject&) {
        boxes = standing(m);
        const bool waiting = std::any_of(boxes.begin(), boxes.end(), [](const auto& b) {
            return b.second.value("kind") == "not-shown";
        });
        return waiting && boxes.count(QString::fromStdString("(al) invites you. Will you accept?")) &&
               std::all_of(notices.begin(), notices.end(), [&](const std::string& n) {
                   return boxes.count(QString::fromStdString(n)) > 0;
               });
    }, 30000);
    keepScreen(m, "box-ends-before-exit");
    ASSERT_TRUE(crowded) << "the server's notices, the invitation and the notice of what waits do not all stand:"
                         << textsOf(boxes);
    std::cout << boxes.size() << " boxes standing before the Exit" << std::endl;

    auto from = Clock::now();
    if (GetParam() == End::ExitClicked) {
        // The Exit button is in sight: no box stands where the click goes.
        const QJsonObject exit = m.client->call("panel.where", {{"tip", "Exit"}});
        ASSERT_TRUE(exit.value("ok").toBool()) << jsonLine(exit);
        for (const QJsonValue& w : lookedAt(m)) {
            if (w.toObject().value("class").toString() == "CMainPanelWnd")
                continue;
            ASSERT_FALSE(areaOf(w.toObject()).contains(exit.value("x").toInt(), exit.value("y").toInt()))
                << jsonLine(w.toObject()) << " stands over the panel's Exit " << jsonLine(exit);
        }
        ASSERT_NO_FATAL_FAILURE(clickPanelButton(m, "Exit"));
        from = Clock::now();
    } else {
        ASSERT_EQ(::kill(m.process->pid(), SIGTERM), 0);
    }
    const long ms = test::msUntilGone(*m.process, from, 30000);
    const std::string ended = howItEnded(*m.process);
    ASSERT_GE(ms, 0) << "the program did not end; standing:" << textsOf(standing(m));
    EXPECT_EQ(ended, " (the program ended with status 0)") << "after " << ms << " ms";
    EXPECT_EQ(m.process->finish(), 0) << ended;
    std::cout << "ended " << ms << " ms after " << nameOf({GetParam(), 0u}) << ended << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Ends, DesktopBoxesAtTheEnd, ::testing::Values(End::ExitClicked, End::Terminated), nameOf);

} // namespace
} // namespace kvo::desktop
