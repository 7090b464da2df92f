// The MIDI player in the room: a song one member plays in his "MIDI Player" window with Auto Run
// on starts on every member's player, and every member's MIDI output gets its notes in order.
#include "room.h"
#include "room_menus.h"
#include "smf_builder.h"

#include "kvo/program_path.h"

#include <QJsonDocument>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvo::room {
namespace {

constexpr const char* kSong = "RoomSong.mid";
constexpr int kBeats = 4;

// Every member's MIDI folder holds the same song before the programs start: one note a beat,
// 60, 61, 62, 63.
const RoomPreparation song([](int, const std::string& home, std::map<std::string, std::string>&) {
    const std::string folder = GetProgramPathUnder(home + "/", FOLDER_MIDI);
    std::filesystem::create_directories(folder);
    const midi::test::Bytes bytes = midi::test::beatSong(kBeats);
    std::ofstream(folder + kSong, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
});

// The notes struck on a MIDI output record ("<time> <hex bytes>" a line), in order: key numbers of
// the note-on messages with a velocity.
std::vector<int> notesOn(const std::string& record)
{
    std::vector<int> keys;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long time = 0;
        unsigned status = 0, key = 0, velocity = 0;
        if (fields >> time >> std::hex >> status >> key >> velocity && (status & 0xF0) == 0x90 && velocity > 0)
            keys.push_back(int(key));
    }
    return keys;
}

std::string listed(const std::vector<int>& keys)
{
    std::string out;
    for (int k : keys)
        out += std::to_string(k) + " ";
    return out.empty() ? "nothing" : out;
}

TEST(RoomOfTenMidi, ASongStartedWithAutoRunStartsOnAll)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& player = room.member(room.size() > 1 ? 1 : 0);
    // Opened from the main panel's menu, as its user opens it.
    std::string why;
    ASSERT_TRUE(chooseFromMenu(player, -1, "MIDI player...", &why)) << why;
    QJsonObject last;
    ASSERT_TRUE(player.callUntil("midi.state", {}, [](const QJsonObject& s) { return s.value("visible").toBool(); },
                                 30000, &last))
        << "the MIDI Player window did not open: " << jsonLine(last);
    const QJsonObject played = player.call("midi.play", {{"file", kSong}});
    ASSERT_TRUE(played.value("ok").toBool()) << jsonLine(played);
    EXPECT_TRUE(player.call("midi.state").value("autoRun").toBool());

    std::vector<int> song;
    for (int i = 0; i < kBeats; ++i)
        song.push_back(60 + i);
    for (int i = 0; i < room.size(); ++i) {
        const std::string record = room.member(i).home() + "/midi-out.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(60000));
        std::vector<int> keys = notesOn(record);
        while (keys.size() < song.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            keys = notesOn(record);
        }
        EXPECT_EQ(keys, song) << room.member(i).userId() << "'s MIDI output got " << listed(keys);
        // Every member's player window opened and names the song.
        const QJsonObject shown = room.member(i).call("midi.state");
        EXPECT_TRUE(shown.value("visible").toBool()) << room.member(i).userId() << ": " << jsonLine(shown);
        EXPECT_TRUE(shown.value("status").toString().contains(QString::fromLatin1(kSong), Qt::CaseInsensitive))
            << room.member(i).userId() << ": " << jsonLine(shown);
    }
}

} // namespace
} // namespace kvo::room
