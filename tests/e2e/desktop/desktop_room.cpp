#include "desktop_room.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kvo::desktop {
namespace {

constexpr const char* kPassword = "pass";
constexpr const char* kRoomName = "Meeting";

} // namespace

DesktopRoom::DesktopRoom(DesktopUser& user, int members, int block, bool asTester) : user_(user), block_(block)
{
    directory_.seedDemo();
    fake::CommunityDirectory::Room meeting;
    meeting.topRoom = 1;
    meeting.index = 5;
    meeting.name = kRoomName;
    meeting.captain = "m0";
    meeting.maxUsers = members;
    for (int i = 0; i < members; ++i)
        directory_.addUser("m" + std::to_string(i), kPassword, "Member " + std::to_string(i));
    directory_.addRoom(meeting);
    ::setenv("KAVUNO_BIND_ADDRESS", address(1).c_str(), 1);
    if (!server_.start(address(1) + ":0")) {
        problem_ = "the directory fake did not start";
        return;
    }
    members_.resize(static_cast<std::size_t>(members));
    for (int i = 0; i < members; ++i) {
        Member& m = members_[static_cast<std::size_t>(i)];
        m.userId = "m" + std::to_string(i);
        m.address = address(10 + i);
        m.home = user_.makeHome(m.userId, asTester);
        const std::string config = GetProgramPathUnder(m.home + "/", FOLDER_CONFIG);
        std::filesystem::create_directories(config);
        writeProfileString("Init", "server 1", "Fake," + server_.address(), config + "kavuno_server.ini");
        if (!asTester)
            user_.handOver(m.home);
        m.process = user_.start("kavuno", {}, "libkvo_program_control.so", m.home,
                                {{"KAVUNO_HOME", m.home},
                                 {"KAVUNO_BIND_ADDRESS", m.address},
                                 {"KAVUNO_VIDEO_BACKEND", "virtual"},
                                 {"KAVUNO_WAVE_BACKEND", "virtual"},
                                 {"KAVUNO_WAVE_SPEAKER", m.home + "/speaker.wav"},
                                 {"KAVUNO_MIDI_OUT", "record:" + m.home + "/midi-out.txt"},
                                 {"KAVUNO_INTERVALS", kvo::test::scaledIntervals("peer.heartbeat_period=500")}},
                                asTester);
        m.client = std::make_unique<test::ProgramClient>(*m.process);
    }
    for (Member& m : members_)
        if (!m.client->started(60000)) {
            problem_ = m.userId + " has no control channel";
            return;
        }
    ready_ = true;
}

DesktopRoom::~DesktopRoom()
{
    for (Member& m : members_)
        if (m.process && m.process->running())
            m.process->kill9();
    server_.stop();
}

bool DesktopRoom::toPanel(Member& m)
{
    std::string failed = test::logIn(*m.client, m.userId, kPassword);
    if (failed.empty())
        failed = test::readLoginNotices(*m.client);
    if (!failed.empty())
        problem_ = m.userId + " did not reach the main panel: " + failed;
    return failed.empty();
}

bool DesktopRoom::intoRoom(Member& m)
{
    const std::string failed = test::enterRoom(*m.client, kRoomName);
    if (!failed.empty())
        problem_ = m.userId + " did not get into the room: " + failed;
    return failed.empty();
}

} // namespace kvo::desktop
