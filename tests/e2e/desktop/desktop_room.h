#pragma once
// Real kavuno programs on the desktop (DesktopUser), each with the control channel preloaded,
// logged in through their login windows and walked into one room of the directory fake.
#include "desktop_user.h"

#include "fake_community.h"
#include "fake_directory.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"

#include <QJsonDocument>

#include <memory>
#include <string>
#include <vector>

namespace kvo::desktop {

struct Member {
    std::string userId, home, address;
    std::unique_ptr<kvo::test::ChildProcess> process;
    std::unique_ptr<test::ProgramClient> client;
};

class DesktopRoom {
public:
    // members programs on 127.B.0.(10 + i), the fake on 127.B.0.1; run by the test's own user
    // with asTester.
    DesktopRoom(DesktopUser& user, int members, int block, bool asTester = false);
    ~DesktopRoom();

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    Member& member(int i) { return members_.at(static_cast<std::size_t>(i)); }
    std::string address(int host) const { return "127." + std::to_string(block_) + ".0." + std::to_string(host); }

    // Logs the member in and waits at its main panel with the login's notices read.
    bool toPanel(Member& m);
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

} // namespace kvo::desktop
