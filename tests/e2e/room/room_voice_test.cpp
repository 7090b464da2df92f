// Voices in the room: three talkers, each with a tone of its own in its microphone, switch on
// Always Mode in their chat windows; the listener's speaker plays the three mixed, and a member
// who keeps quiet (a tone of its own in its microphone too) is not heard.
#include "room.h"
#include "voice_tones.h"

#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace kvo::room {
namespace {

using e2e::kToneRate;
using e2e::speakerSamples;
using e2e::toneShare;

constexpr int kListener = 0;
constexpr double kTalkerTones[] = {500, 900, 1300};
constexpr double kSilentTone = 700;

// Talkers are members 1..3 (fewer in a small room); the last member keeps quiet.
int talkerCount() { return std::min(3, roomSize() - 2); }
int silentMember() { return roomSize() - 1; }
bool isTalker(int index) { return index >= 1 && index <= talkerCount(); }

std::string speakerFile(const std::string& home) { return home + "/speaker.wav"; }

const RoomPreparation voiceDevices([](int index, const std::string& home, std::map<std::string, std::string>& env) {
    env["KAVUNO_WAVE_BACKEND"] = "virtual";
    if (isTalker(index) || index == silentMember()) {
        const std::string microphone = home + "/microphone.wav";
        e2e::writeTone(microphone, isTalker(index) ? kTalkerTones[index - 1] : kSilentTone);
        env["KAVUNO_WAVE_MICROPHONE"] = microphone;
    }
    if (index == kListener)
        env["KAVUNO_WAVE_SPEAKER"] = speakerFile(home);
});

// The speaker file once it has grown by seconds of sound past from (bounded).
std::vector<int16_t> listen(const std::string& speaker, std::size_t from, double seconds)
{
    const std::size_t want = from + std::size_t(seconds * kToneRate);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(30000));
    std::vector<int16_t> s;
    while ((s = speakerSamples(speaker)).size() < want && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return s;
}

// Whether every talker's tone sounds in the last second of the samples.
bool allTalkersHeard(const std::vector<int16_t>& s)
{
    if (s.size() < std::size_t(kToneRate))
        return false;
    for (int t = 0; t < talkerCount(); ++t)
        if (toneShare(s, s.size() - kToneRate, s.size(), kTalkerTones[t]) < 0.1)
            return false;
    return true;
}

TEST(RoomOfTenVoice, ThreeTalkersMixAtTheListenerAndAQuietMemberIsNotHeard)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(talkerCount(), 1);
    for (int i = 1; i <= talkerCount(); ++i) {
        QJsonObject answer = room.member(i).call("voice.talk", {{"on", true}});
        ASSERT_TRUE(answer.value("ok").toBool()) << room.member(i).userId() << ": " << jsonLine(answer);
        answer = room.member(i).call("voice.talk");
        EXPECT_TRUE(answer.value("always").toBool()) << room.member(i).userId() << ": " << jsonLine(answer);
    }
    // The quiet member's Always Mode stays off.
    const QJsonObject quiet = room.member(silentMember()).call("voice.talk");
    ASSERT_TRUE(quiet.value("ok").toBool()) << jsonLine(quiet);
    EXPECT_FALSE(quiet.value("always").toBool());

    // The voices take a moment to reach the listener (a packet, the link, the mixer's queue):
    // listen until every tone sounds, then judge the last two seconds.
    const std::string speaker = speakerFile(room.member(kListener).home());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(60000));
    std::vector<int16_t> heard = listen(speaker, 0, 1);
    while (!allTalkersHeard(heard) && std::chrono::steady_clock::now() < end)
        heard = listen(speaker, heard.size(), 0.5);
    heard = listen(speaker, heard.size(), 2);
    ASSERT_GE(heard.size(), std::size_t(2 * kToneRate)) << "the listener's speaker played too little";
    const std::size_t from = heard.size() - 2 * kToneRate;
    for (int t = 0; t < talkerCount(); ++t)
        EXPECT_GT(toneShare(heard, from, heard.size(), kTalkerTones[t]), 0.1)
            << room.member(t + 1).userId() << "'s voice (" << kTalkerTones[t] << " Hz) is missing at the listener";
    EXPECT_LT(toneShare(heard, from, heard.size(), kSilentTone), 0.02)
        << room.member(silentMember()).userId() << " is heard although it does not talk";

    // Talk off again: the room is quiet for the tests after this one.
    for (int i = 1; i <= talkerCount(); ++i)
        EXPECT_TRUE(room.member(i).call("voice.talk", {{"on", false}}).value("ok").toBool());
}

} // namespace
} // namespace kvo::room
