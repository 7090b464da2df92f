/*
 * Builds an end-to-end test room out of three parts: a fake community directory, which holds
 * members m0 to m(n-1) and one room and is served on a local address; one kavuno program per
 * member, started with a control library on a desktop and driven through a ProgramClient; and free
 * helpers. The helpers log members in, enter the room, find, photograph and close windows, click
 * message boxes and send a file from one member to another. They check results with gtest
 * expectations. The constructor sets ready_ only after every program has opened its control
 * channel; otherwise it leaves a reason in problem_. Pictures go to the shared "desktop"
 * screenshot folder.
 */
#include "desktop_room.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "kvo/testing/screenshot.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace kvo::desktop {
namespace {

// Every member gets this password in the directory, and toPanel logs in with it.
constexpr const char* kPassword = "pass";
// The room added to the directory, which intoRoom enters by name.
constexpr const char* kRoomName = "Meeting";

} // namespace

// friends holds pairs of member indices, and intervals holds extra settings appended after the
// heartbeat period. block is only stored here.
DesktopRoom::DesktopRoom(DesktopUser& user, int members, int block, bool asTester,
                         const std::vector<std::pair<int, int>>& friends, const std::string& intervals, int seats)
    : user_(user), block_(block)
{
    // The demo data goes in first, and the meeting room and members are added on top of it.
    directory_.seedDemo();
    fake::CommunityDirectory::Room meeting;
    meeting.topRoom = 1;
    meeting.index = 5;
    meeting.name = kRoomName;
    meeting.captain = "m0";
    // The room always holds at least every member: seats 3 with members 5 gives 5, while seats 8
    // with members 2 gives 8.
    meeting.maxUsers = seats > members ? seats : members;
    // Ids run m0, m1 and on; m0 is the captain set above.
    for (int i = 0; i < members; ++i)
        directory_.addUser("m" + std::to_string(i), kPassword, "Member " + std::to_string(i));
    directory_.addRoom(meeting);
    // A pair (0, 2) calls addFriend("m0", "m2").
    for (const auto& [owner, friendOf] : friends)
        directory_.addFriend("m" + std::to_string(owner), "m" + std::to_string(friendOf));
    ::setenv("KAVUNO_BIND_ADDRESS", address(1).c_str(), 1);
    // Port 0 lets the system choose a free port, and server_.address() reports the one chosen when
    // it is written into each member's ini below.
    if (!server_.start(address(1) + ":0")) {
        problem_ = "the directory fake did not start";
        return;
    }
    // Sized once before any Member is filled, so no later reallocation moves them and the pointers
    // handed out by everyoneToPanel stay valid while the room lives.
    members_.resize(static_cast<std::size_t>(members));
    for (int i = 0; i < members; ++i) {
        Member& m = members_[static_cast<std::size_t>(i)];
        m.userId = "m" + std::to_string(i);
        // Member 0 binds address(10) and member 3 binds address(13), apart from the directory on
        // address(1).
        m.address = address(10 + i);
        m.home = user_.makeHome(m.userId, asTester);
        // The ini points "server 1" at the fake directory as "Fake,<host:port>", in the config
        // folder of that member's home.
        const std::string config = GetProgramPathUnder(m.home + "/", FOLDER_CONFIG);
        std::filesystem::create_directories(config);
        writeProfileString("Init", "server 1", "Fake," + server_.address(), config + "kavuno_server.ini");
        // On the disk before the program that reads it starts.
        flushProfiles();
        if (!asTester)
            user_.handOver(m.home);
        // The first member at the user's own desktop; each other at a machine of their own.
        const std::string desktop = i == 0 ? user_.display() : user_.anotherDesktop();
        // Members already started stay in members_, so the destructor still kills them.
        if (desktop.empty()) {
            problem_ = "no desktop for " + m.userId;
            return;
        }
        m.display = desktop;
        // Video and audio use virtual backends, speaker output goes to speaker.wav and MIDI output
        // is recorded to midi-out.txt, both in the member's home. With intervals "x=1" the string
        // scaled is "peer.heartbeat_period=500,x=1".
        m.process = user_.start("kavuno", {}, "libkvo_program_control.so", m.home,
                                {{"DISPLAY", desktop},
                                 {"KAVUNO_HOME", m.home},
                                 {"KAVUNO_BIND_ADDRESS", m.address},
                                 {"KAVUNO_VIDEO_BACKEND", "virtual"},
                                 {"KAVUNO_WAVE_BACKEND", "virtual"},
                                 {"KAVUNO_WAVE_SPEAKER", m.home + "/speaker.wav"},
                                 {"KAVUNO_MIDI_OUT", "record:" + m.home + "/midi-out.txt"},
                                 {"KAVUNO_INTERVALS", kvo::test::scaledIntervals("peer.heartbeat_period=500" +
                                                                         (intervals.empty() ? "" : "," + intervals))}},
                                asTester);
        // Only the client is made here, so every program starts before any of them is waited for.
        m.client = std::make_unique<test::ProgramClient>(*m.process);
    }
    // Each member gets up to 60 s; the first one without a channel ends setup with ready_ still
    // false.
    for (Member& m : members_)
        if (!m.client->started(60000)) {
            problem_ = m.userId + " has no control channel";
            return;
        }
    ready_ = true;
}

// Programs that already exited, for example through exitAll, are skipped; the rest are killed
// before the directory stops.
DesktopRoom::~DesktopRoom()
{
    for (Member& m : members_)
        if (m.process && m.process->running())
            m.process->kill9();
    server_.stop();
}

// A failed login or a failed read of the login notices leaves its message in problem_; an empty
// message means the member reached the main panel.
bool DesktopRoom::toPanel(Member& m, const QJsonObject& login)
{
    std::string failed = test::logIn(*m.client, m.userId, kPassword, login);
    if (failed.empty())
        failed = test::readLoginNotices(*m.client);
    if (!failed.empty())
        problem_ = m.userId + " did not reach the main panel: " + failed;
    return failed.empty();
}

// Members go in order. The first failure returns an empty vector even though earlier members are
// already logged in.
std::vector<Member*> DesktopRoom::everyoneToPanel()
{
    std::vector<Member*> all;
    for (Member& m : members_) {
        if (!toPanel(m))
            return {};
        all.push_back(&m);
    }
    return all;
}

// Returns true when enterRoom reports no failure; otherwise the reason goes to problem_.
bool DesktopRoom::intoRoom(Member& m)
{
    const std::string failed = test::enterRoom(*m.client, kRoomName);
    if (!failed.empty())
        problem_ = m.userId + " did not get into the room: " + failed;
    return failed.empty();
}

// One snapshot of the windows the program reports, with no waiting.
QJsonArray lookedAt(Member& m)
{
    return m.client->call("windows.look").value("windows").toArray();
}

// Two windows give text such as " QDialog(12 colours) QMenu(1 colours)".
std::string names(const QJsonArray& windows)
{
    std::string text;
    for (const QJsonValue& w : windows)
        text += " " + w.toObject().value("class").toString().toStdString() + "(" +
                std::to_string(w.toObject().value("colours").toInt()) + " colours)";
    return text;
}

// Polls for up to 30 s for a window whose class or title matches and which has more than one
// colour. It returns that window, or an empty object.
QJsonObject shown(Member& m, const QString& className)
{
    QJsonObject found;
    m.client->until("windows.look", {}, [&](const QJsonObject& answer) {
        for (const QJsonValue& w : answer.value("windows").toArray())
            if ((w.toObject().value("class").toString() == className || w.toObject().value("title").toString() == className) &&
                w.toObject().value("colours").toInt() > 1) {
                found = w.toObject();
                return true;
            }
        return false;
    }, 30000);
    if (!found.isEmpty()) {
        std::cout << "looked at " << jsonLine(found) << std::endl;
        // The program writes where its user may; the pictures are then copied for people.
        const std::string folder = m.home + "/tmp/looks";
        m.client->call("windows.look", {{"path", QString::fromStdString(folder)}});
        const std::string keep = kvo::test::screenshotPath("desktop").toStdString();
        std::filesystem::create_directories(keep);
        std::error_code ignored;
        for (const auto& file : std::filesystem::directory_iterator(folder, ignored))
            if (file.path().filename().string().rfind(className.toStdString() + "-", 0) == 0)
                std::filesystem::copy_file(file.path(), keep + "/kavuno-" + m.userId + "-" + file.path().filename().string(),
                                           std::filesystem::copy_options::overwrite_existing, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    return found;
}

// Polls "panes" for up to 60 s and returns the slot of a connected pane showing peer; when several
// match, the last one wins. It returns -1 if none appears.
int connectedSlot(Member& viewer, const Member& peer)
{
    int slot = -1;
    viewer.client->until("panes", [&](const QJsonObject& a) {
        for (const QJsonValue& pane : a.value("slots").toArray())
            if (pane.toObject().value("connected").toBool() &&
                pane.toObject().value("userId").toString().toStdString() == peer.userId)
                slot = pane.toObject().value("slot").toInt();
        return slot >= 0;
    }, 60000);
    return slot;
}

// An empty result means nothing lies above the window. A window that windowsAbove cannot place
// gives "it is not on the screen".
std::string whatCovers(Member& m, qint64 window)
{
    const auto above = windowsAbove(m.display, static_cast<uint32_t>(window));
    if (!above)
        return "it is not on the screen";
    std::string text;
    // Message boxes are fetched once, and only when something covers the window.
    const QJsonArray boxes = above->empty() ? QJsonArray() : m.client->call("messageboxes").value("boxes").toArray();
    for (const uint32_t covering : *above) {
        // A window starts as another program's; a matching window of this program renames it, and
        // a matching box, checked last, takes precedence over both.
        std::string what = "a window of another program (" + windowClassOf(m.display, covering) + ")";
        for (const QJsonValue& w : lookedAt(m))
            if (topLevelOf(m.display, static_cast<uint32_t>(w.toObject().value("id").toInteger())) == covering)
                what = w.toObject().value("class").toString().toStdString() + " \"" +
                       w.toObject().value("title").toString().toStdString() + "\"";
        for (const QJsonValue& b : boxes)
            if (topLevelOf(m.display, static_cast<uint32_t>(b.toObject().value("id").toInteger())) == covering)
                what = "the box \"" + b.toObject().value("text").toString().toStdString() + "\"";
        text += (text.empty() ? "" : ", ") + what + " at " + whereIs(m.display, covering);
    }
    if (!text.empty())
        text += "; it stands at " + whereIs(m.display, topLevelOf(m.display, static_cast<uint32_t>(window)));
    return text;
}

// True once, within 30 s, no window matches className by class or title.
bool gone(Member& m, const QString& className)
{
    return m.client->until("windows.look", {}, [&](const QJsonObject& answer) {
        for (const QJsonValue& w : answer.value("windows").toArray())
            if (w.toObject().value("class").toString() == className || w.toObject().value("title").toString() == className)
                return false;
        return true;
    }, 30000);
}

// Windows are keyed by "class|title" before open runs, so only a window absent from that snapshot
// and showing more than one colour counts as newly opened.
void opensShowsAndCloses(Member& m, const std::function<bool()>& open)
{
    std::set<QString> before;
    for (const QJsonValue& w : lookedAt(m))
        before.insert(w.toObject().value("class").toString() + "|" + w.toObject().value("title").toString());
    if (!open())
        return;
    QJsonObject seen;
    m.client->until("windows.look", {}, [&](const QJsonObject& answer) {
        for (const QJsonValue& v : answer.value("windows").toArray()) {
            const QJsonObject w = v.toObject();
            if (!before.count(w.value("class").toString() + "|" + w.value("title").toString()) &&
                w.value("colours").toInt() > 1) {
                seen = w;
                return true;
            }
        }
        return false;
    }, 30000);
    EXPECT_FALSE(seen.isEmpty()) << "no window showed:" << names(lookedAt(m)) << "; the program has "
                                 << jsonLine(m.client->call("status")) << "; its dialogs and windows, exposed or not: "
                                 << jsonLine(m.client->call("dialog.state", {{"title", ""}}))
                                 << howItEnded(*m.process);
    if (seen.isEmpty())
        return;
    // The new window is photographed, closed by class, and then awaited until its class and title
    // pair leaves the list.
    shown(m, seen.value("class").toString());
    EXPECT_TRUE(m.client->call("window.close", {{"class", seen.value("class")}}).value("ok").toBool());
    EXPECT_TRUE(m.client->until("windows.look", {}, [&](const QJsonObject& answer) {
        for (const QJsonValue& v : answer.value("windows").toArray())
            if (v.toObject().value("class") == seen.value("class") && v.toObject().value("title") == seen.value("title"))
                return false;
        return true;
    }, 30000)) << jsonLine(seen) << " did not close:" << names(lookedAt(m));
}

// Each path lists menu labels from the top down, and the trace names the last label.
void openEachMenuWindow(Member& m, const std::vector<std::vector<QString>>& items, const QJsonObject& menu)
{
    for (const std::vector<QString>& path : items) {
        SCOPED_TRACE(path.back().toStdString());
        opensShowsAndCloses(m, [&] {
            const std::string failed = test::chooseFromMenu(*m.client, "menu.open", menu, path);
            EXPECT_EQ(failed, "");
            return failed.empty();
        });
    }
}

// Each list must hold exactly the ids in everyone, with none missing and none extra, within
// timeoutMs. The user id is read from column 1 of each row, and the last set seen is reported on
// failure.
void everyListHolds(const std::vector<Member*>& all, const std::set<std::string>& everyone, int timeoutMs)
{
    // The panel identifier passed to "list.rows" for the Users list.
    constexpr const char* kUserPanel = "16041";
    for (Member* m : all) {
        std::set<std::string> users;
        const bool listed = m->client->until("list.rows", {{"panel", kUserPanel}}, [&](const QJsonObject& r) {
            users.clear();
            for (const QJsonValue& row : r.value("rows").toArray())
                users.insert(row.toArray().at(1).toString().toStdString());
            return users == everyone;
        }, timeoutMs);
        std::string held;
        for (const std::string& id : users)
            held += " " + id;
        EXPECT_TRUE(listed) << m->userId << "'s Users list holds only" << held << "; its boxes "
                            << jsonLine(m->client->call("messageboxes")) << ", its state "
                            << jsonLine(m->client->call("status"));
    }
}

// A file that cannot be opened reads as empty content.
std::string sha256Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Saves the member's whole display as <name>.png in the shared screenshot folder.
void keepScreen(Member& m, const char* name)
{
    const std::string folder = kvo::test::screenshotPath("desktop").toStdString();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    EXPECT_TRUE(saveScreen(m.display, path)) << "no picture of " << m.userId << "'s screen";
}

// A box whose id is not among the windows keeps an empty object, so its colour count reads 0 and
// the first check fails.
void inSight(Member& m, const QJsonObject& box)
{
    const qint64 id = box.value("id").toInteger();
    QJsonObject seen;
    for (const QJsonValue& w : lookedAt(m))
        if (w.toObject().value("id").toInteger() == id)
            seen = w.toObject();
    EXPECT_GT(seen.value("colours").toInt(), 1) << "the box \"" << box.value("text").toString().toStdString()
                                                << "\" does not show:" << names(lookedAt(m));
    EXPECT_EQ(whatCovers(m, id), "") << "covers the box \"" << box.value("text").toString().toStdString() << "\"";
}

// A reply with no "clicksCount" counts as clickable. The last reply with its position is returned
// only if it passes; otherwise an empty object is returned.
QJsonObject boxOnScreen(Member& m, QJsonObject box, const char* button)
{
    box.insert("button", button);
    QJsonObject where;
    m.client->until("box.where", box, [](const QJsonObject& a) {
        return a.value("ok").toBool() && a.value("clicksCount").toBool(true);
    }, 30000, &where);
    return where.value("ok").toBool() && where.value("clicksCount").toBool(true) ? where : QJsonObject();
}

// After the click, success means "box.where" stops finding a box with that text and button within
// 10 s.
bool clickedAway(Member& m, const QJsonObject& box, const char* button)
{
    if (!clickOnScreen(m.display, box.value("x").toInt(), box.value("y").toInt()))
        return false;
    return m.client->until("box.where", {{"text", box.value("text")}, {"button", button}},
                           [](const QJsonObject& a) { return !a.value("ok").toBool(); }, 10000);
}

// Matches the box text exactly, in one call with no waiting.
bool hasBox(Member& m, const QString& text)
{
    for (const QJsonValue& b : m.client->call("messageboxes").value("boxes").toArray())
        if (b.toObject().value("text").toString() == text)
            return true;
    return false;
}

// ASSERT stops the loop at the first member whose Exit press fails, and each remaining exit must
// end with code 0 within 30 s.
void exitAll(const std::vector<Member*>& all)
{
    for (Member* m : all) {
        ASSERT_TRUE(m->client->call("panel.press", {{"tip", "Exit"}}).value("ok").toBool()) << m->userId;
        EXPECT_EQ(m->process->waitForExit(30000), 0) << m->userId << howItEnded(*m->process);
    }
}

// Writes 300000 pseudo-random bytes, so the same seed gives the same file. It then opens File
// Transfer from the slot showing receiver, selects the file and waits until the send dialog names
// it. It returns the source path, or an empty string at the first failed step.
std::string readyOffer(DesktopUser& user, Member& sender, Member& receiver, const std::string& name, unsigned seed)
{
    // Each byte is the low 8 bits of one 32-bit draw.
    std::string content(300000, '\0');
    std::mt19937 random(seed);
    for (char& c : content)
        c = static_cast<char>(random() & 0xFF);
    const std::string outbox = sender.home + "/outbox";
    std::filesystem::create_directories(outbox);
    const std::string source = outbox + "/" + name;
    std::ofstream(source, std::ios::binary) << content;
    // Called after the file is written, so the outbox and file are included.
    user.handOver(sender.home);
    const int slot = connectedSlot(sender, receiver);
    EXPECT_GE(slot, 0) << sender.userId << " is not connected to " << receiver.userId << ": "
                       << jsonLine(sender.client->call("panes"));
    const std::string chosen = test::chooseFromMenu(*sender.client, "menu.open", {{"slot", slot}}, {"File Transfer..."});
    EXPECT_EQ(chosen, "");
    if (slot < 0 || !chosen.empty())
        return {};
    QJsonObject last;
    const bool selecting = sender.client->until("dialog.click", {{"title", "File Transfer"}, {"button", "select"}},
                                                [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last);
    EXPECT_TRUE(selecting) << jsonLine(last);
    if (!selecting)
        return {};
    const bool picked = sender.client->until("file.choose", {{"path", QString::fromStdString(source)}},
                                             [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last);
    EXPECT_TRUE(picked) << jsonLine(last);
    const bool showing = picked && sender.client->until("dialog.state", {{"title", "File Transfer"}, {"has", "send"}}, [&](const QJsonObject& a) {
        for (const QJsonValue& d : a.value("dialogs").toArray())
            if (d.toObject().value("fields").toObject().value("fileName").toString().toStdString() == source)
                return true;
        return false;
    }, 30000, &last);
    EXPECT_TRUE(showing) << "the send dialog does not show the chosen file: " << jsonLine(last);
    return showing ? source : std::string();
}

// Retries the send click for up to 30 s until the program accepts it.
bool sendOffer(Member& sender)
{
    QJsonObject last;
    const bool clicked = sender.client->until("dialog.click", {{"title", "File Transfer"}, {"button", "send"}},
                                              [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last);
    EXPECT_TRUE(clicked) << sender.userId << " did not send: " << jsonLine(last);
    return clicked;
}

// The send is clicked only when readyOffer produced a path.
std::string offerFile(DesktopUser& user, Member& sender, Member& receiver, const std::string& name, unsigned seed)
{
    const std::string source = readyOffer(user, sender, receiver, name, seed);
    return !source.empty() && sendOffer(sender) ? source : std::string();
}

// Waits up to 120 s for "file.choose" with no path to succeed on the receiver; that failure ends
// the check.
void arrivesWhole(Member& receiver, Member& sender, const std::string& source)
{
    QJsonObject last;
    ASSERT_TRUE(receiver.client->until("file.choose", {}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 120000,
                                       &last))
        << "the file never came whole: " << jsonLine(last) << "; " << sender.userId << "'s boxes "
        << jsonLine(sender.client->call("messageboxes"));
    EXPECT_TRUE(gone(receiver, "QFileDialog")) << "the Save dialog stays:" << names(lookedAt(receiver));
    const std::string name = std::filesystem::path(source).filename().string();
    // The saved file is looked for in the receiver's download folder under the sent file's name,
    // and its hash must equal the source's.
    const std::string received = GetProgramPathUnder(receiver.home + "/", FOLDER_DOWNLOAD) + name;
    EXPECT_EQ(sha256Of(received), sha256Of(source)) << received << " is not the file sent";
    EXPECT_FALSE(hasBox(sender, "Rejected...")) << sender.userId << " read that the offer was refused";
}

} // namespace kvo::desktop
