#pragma once
// Real kavuno programs on the desktop (DesktopUser), each with the control channel preloaded,
// logged in through their login windows and walked into one room of the directory fake.
#include "desktop_user.h"

#include "fake_community.h"
#include "fake_directory.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvo::desktop {

struct Member {
    std::string userId, home, address;
    // The X display of the member's own desktop.
    std::string display;
    std::unique_ptr<kvo::test::ChildProcess> process;
    std::unique_ptr<test::ProgramClient> client;
};

class DesktopRoom {
public:
    // members programs on 127.B.L.(10 + i), the fake on 127.B.L.1; run by the test's own user
    // with asTester. Each pair of friends (member i, member j) is in member i's friend list
    // before the programs start. intervals ("name=ms,...") are the programs' own beside the
    // room's shortened heartbeat, e.g. longer waits for an answer the scenario gives late.
    // seats: how many the room holds (0: the members), room for wire peers the test seats there.
    DesktopRoom(DesktopUser& user, int members, int block, bool asTester = false,
                const std::vector<std::pair<int, int>>& friends = {}, const std::string& intervals = {},
                int seats = 0);
    ~DesktopRoom();

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    Member& member(int i) { return members_.at(static_cast<std::size_t>(i)); }
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }
    // The directory the members are logged in to: what it holds, and the pushes it sends them as
    // the server would on its own (an invitation from someone who is not among the members).
    fake::CommunityDirectory& directory() { return directory_; }
    // The server itself, for a scenario that scripts one of its answers.
    fake::FakeDirectory& server() { return server_; }
    // The server goes away under the members, as a crashed or stopped server does.
    void stopServer() { server_.stop(); }

    // Logs the member in and waits at its main panel with the login's notices read; login adds
    // to what the login window is given (a "layout" of the panes, which bounds the peers he lets in).
    bool toPanel(Member& m, const QJsonObject& login = {});
    // Every member at the main panel, in order; empty when one did not get there (problem()
    // says who and why).
    std::vector<Member*> everyoneToPanel();
    // From the main panel into the room through the community's lists.
    bool intoRoom(Member& m);

private:
    DesktopUser& user_;
    int block_;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    std::vector<Member> members_;
    bool ready_ = false;
    std::string problem_;
};

using kvo::test::jsonLine;

// What the program shows on the screen, read back by its control channel.
// The visible windows, as the screen shows them.
QJsonArray lookedAt(Member& m);
// "Class(n colours) ..." of those windows, for failure texts.
std::string names(const QJsonArray& windows);
// Waits until a window of that class (or title) shows more than one colour on the screen; its
// picture is kept for people. Empty when none did.
QJsonObject shown(Member& m, const QString& className);
// The slot of viewer's pane that shows peer connected, once it does; -1 when it never does.
int connectedSlot(Member& viewer, const Member& peer);
// Empty when the program's window (an X window, as lookedAt or "box.where" tell it) stands on
// the member's screen with nothing above it where it is; otherwise what covers it, by class.
std::string whatCovers(Member& m, qint64 window);
// Whether no window of that class (or title) is left on the screen.
bool gone(Member& m, const QString& className);
// Opens a window with open (false when it could not: open says why), waits until a window that
// was not there before shows on the screen, and closes it as its close box does.
void opensShowsAndCloses(Member& m, const std::function<bool()>& open);
// Opens each window an item of a menu opens (through its submenu): shown, then closed as its
// close box does (a dialog's close box cancels it). The menu is the main panel's ({"panel": true})
// or a peer's pane's ({"slot": n}); each item is chosen once the menu offers it.
void openEachMenuWindow(Member& m, const std::vector<std::vector<QString>>& items,
                        const QJsonObject& menu = {{"panel", true}});

// Waits until every member's Users list holds exactly everyone; a member's that never does is a
// failure that says what it holds, its boxes and its state.
void everyListHolds(const std::vector<Member*>& all, const std::set<std::string>& everyone, int timeoutMs);

// The SHA-256 of a file's bytes, in hex.
std::string sha256Of(const std::string& path);
// The whole screen of the member, kept in <build>/screenshots/desktop/<name>.png for people.
void keepScreen(Member& m, const char* name);
// The box ("id", "text" as "box.where" tells them) stands on the member's screen with nothing
// over it, and shows something; a failure says what is missing.
void inSight(Member& m, const QJsonObject& box);
// Where the open box (found by {"text"} or {"kind"}) has the button, once it is open and, when
// the box tells whether a click on it counts yet ("clicksCount"), once it does: its X window
// ("id"), its text, the button's middle on the screen ("x", "y") and what counts on it. Empty when
// it never opened or never took clicks.
QJsonObject boxOnScreen(Member& m, QJsonObject box, const char* button);
// A click on the button where the member's screen shows it (box as boxOnScreen tells it); done
// once the box is gone.
bool clickedAway(Member& m, const QJsonObject& box, const char* button);
// Whether a message box that says exactly text stands open.
bool hasBox(Member& m, const QString& text);
// Each member leaves from the main panel's Exit, and his program ends well.
void exitAll(const std::vector<Member*>& all);
// A file of its own content (seed) made in the sender's home and chosen in the send dialog of
// the receiver's pane, not yet sent: its path, once the dialog shows it; empty (with a failure)
// when it did not.
std::string readyOffer(DesktopUser& user, Member& sender, Member& receiver, const std::string& name, unsigned seed);
// The send dialog's Send clicked: the offer goes out.
bool sendOffer(Member& sender);
// readyOffer, then sendOffer: the path sent, or empty.
std::string offerFile(DesktopUser& user, Member& sender, Member& receiver, const std::string& name, unsigned seed);
// Once the file is whole the program asks where to keep it: it stays where it came, the same
// bytes as the sender's, and the Save dialog is gone from the screen.
void arrivesWhole(Member& receiver, Member& sender, const std::string& source);

} // namespace kvo::desktop
