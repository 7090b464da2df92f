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
    // before the programs start.
    DesktopRoom(DesktopUser& user, int members, int block, bool asTester = false,
                const std::vector<std::pair<int, int>>& friends = {});
    ~DesktopRoom();

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    Member& member(int i) { return members_.at(static_cast<std::size_t>(i)); }
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    // Logs the member in and waits at its main panel with the login's notices read.
    bool toPanel(Member& m);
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

} // namespace kvo::desktop
