// The MIDI player across processes: two clients (midi drivers, each with the peer kernel and the
// MIDI player) on their own loopback addresses. What A's user chooses and plays starts on B's
// player when its Auto Run is on, and B's recording output receives the song's notes.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "smf_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

// Matches a "record" line that B received with the given command number; the tests wait for 1
// after a choice, 2 after a play and 4 after a tempo change.
LineMatch isRecord(int command)
{
    return [command](const QJsonObject& o) {
        return o.value("event").toString() == "record" && o.value("command").toInt() == command;
    };
}

// Matches a "midi" line by a prefix of its hex byte text, so "90 3c 64" asks for one exact note-on
// while "9" matches a note-on on any of the 16 channels.
LineMatch isMidi(const std::string& prefix)
{
    return [prefix](const QJsonObject& o) {
        return o.value("event").toString() == "midi" && o.value("bytes").toString().startsWith(QString::fromStdString(prefix));
    };
}

// Each test sets block_ to its own loopback block before it starts clients, so tests running side
// by side never share addresses; dir_ holds one home directory per user and is removed after every
// test.
class MidiScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    // A client whose MIDI folder holds the same two songs as every other's.
    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, const std::string& output = "record")
    {
        // The subfolder is created with its parent, so both songs below have somewhere to go.
        const std::filesystem::path home = std::filesystem::path(dir_) / user;
        std::filesystem::create_directories(home / "system/midi/classic");
        // Writes the built song bytes verbatim; opening in binary mode keeps any byte from being
        // translated.
        auto write = [](const std::filesystem::path& p, const midi::test::Bytes& b) {
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
        };
        write(home / "system/midi/Song.mid", midi::test::beatSong(40)); // 20 seconds
        write(home / "system/midi/classic/fugue.mid", midi::test::beatSong(2));
        auto client = std::make_unique<ChildProcess>(
            "midi_driver",
            std::vector<std::string>{"--bind", address(host), "--user", user, "--home", home.string(), "--output", output});
        // Waits with the default timeout; a missing ready line fails the test here but still
        // returns the client, so later waits fail on their own.
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("midi").toInt(), 1);
            // Two files means the player found the song in the subfolder as well as the top-level
            // one.
            EXPECT_EQ(ready->value("files").toInt(), 2);
        }
        return client;
    }

    // An ASSERT here returns only from this helper, not from the test, so a failed connect lets
    // the test go on to its next waits.
    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        // From asks and to accepts; the two waits check both ends of the exchange.
        from.send("connect " + address(toHost) + " " + user);
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    // An empty object when no status line came, so every value() read from it yields 0 or an empty
    // string and fails the comparison instead of crashing.
    QJsonObject status(ChildProcess& client)
    {
        client.send("status");
        auto s = client.waitFor(isEvent("status"));
        return s ? *s : QJsonObject{};
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-midi-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 141;
    std::string dir_;
};

TEST_F(MidiScenario, WhatAPlaysStartsOnBsPlayerWithAutoRunAndTempoChangesReachB)
{
    block_ = 141;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");

    a->send("show");
    a->send("select song.mid");
    const auto select = b->waitFor(isRecord(1));
    ASSERT_TRUE(select) << "B did not get A's choice";
    EXPECT_EQ(select->value("name").toString(), "song.mid");
    EXPECT_EQ(select->value("length").toInt(), 528);
    // B has been sent the choice but has not opened the song.
    EXPECT_EQ(status(*b).value("open").toInt(), 0) << "a choice alone opens nothing";

    a->send("play");
    ASSERT_TRUE(b->waitFor(isRecord(2))) << "B did not get A's play";
    const auto program = b->waitFor(isMidi("c0 05"));
    ASSERT_TRUE(program) << "B's player did not start the song";
    const auto firstNote = b->waitFor(isMidi("90 3c 64"));
    ASSERT_TRUE(firstNote) << "B's output got no note";
    const QJsonObject playing = status(*b);
    EXPECT_EQ(playing.value("state").toInt(), 2);
    EXPECT_EQ(playing.value("status").toString(), " \"song.mid\"  play");
    EXPECT_EQ(playing.value("tempo").toString(), "120.0");
    // The second note follows half a second later (120 beats per minute), on B's own clock.
    const auto secondNote = b->waitFor(isMidi("90 3d 64"));
    ASSERT_TRUE(secondNote);
    // The t stamps are divided by 1000 to get milliseconds; at 120 beats per minute the gap should
    // be about 500, and only a lower bound of 400 is checked, so a slow machine does not fail.
    const double gapMs = double(secondNote->value("t").toInteger() - firstNote->value("t").toInteger()) / 1000;
    EXPECT_GT(gapMs, 400);

    a->send("tempo up");
    const auto tempo = b->waitFor(isRecord(4));
    ASSERT_TRUE(tempo) << "A's tempo change did not reach B";
    // The argument is microseconds per beat for 121 beats per minute: 60000000 / 121 = 495867
    // after integer division.
    EXPECT_EQ(tempo->value("argument").toInt(), 60000000 / 121);
    // B records the peer's tempo but keeps playing at its own 120, while A has moved to 121.
    EXPECT_EQ(status(*b).value("tempo").toString(), "120.0") << "a peer's tempo is not applied";
    EXPECT_EQ(status(*a).value("tempo").toString(), "121.0");

    a->send("stop");
    b->send("stop");
    // Control change on the sixteenth channel, controller 120; B's stop sends it to each channel,
    // and this one is waited for.
    ASSERT_TRUE(b->waitFor(isMidi("bf 78"))) << "B's stop silences the 16 channels";
    for (ChildProcess* c : {a.get(), b.get()}) {
        c->send("quit");
        EXPECT_TRUE(c->waitFor(isEvent("quit")));
        EXPECT_EQ(c->finish(), 0);
    }
}

// B has no MIDI output that opens: A's play is told to B's user once, with the reason, and
// B's window says the song cannot be played; a second play is not told again.
TEST_F(MidiScenario, APlayWithNoOutputThatOpensSaysWhyOnce)
{
    block_ = 143;
    auto a = startClient(2, "alice");
    // An output name that cannot be opened, so B gets the play but nothing sounds.
    auto b = startClient(3, "bob", "none");
    connect(*a, *b, 3, "bob");

    a->send("show");
    a->send("select song.mid");
    ASSERT_TRUE(b->waitFor(isRecord(1)));
    a->send("play");
    ASSERT_TRUE(b->waitFor(isRecord(2))) << "B did not get A's play";
    const auto told = b->waitFor(isEvent("message-box"));
    ASSERT_TRUE(told) << "B's user was not told why nothing plays";
    EXPECT_EQ(told->value("caption").toString(), "MIDI Player");
    EXPECT_TRUE(told->value("text").toString().contains("no MIDI output could be opened (unknown MIDI output \"none\")"))
        << told->value("text").toString().toStdString();
    QJsonObject shown = status(*b);
    EXPECT_EQ(shown.value("open").toInt(), 1);
    // State 1 is chosen but not playing, against 2 while playing in the first test.
    EXPECT_EQ(shown.value("state").toInt(), 1) << "chosen, not playing";
    EXPECT_EQ(shown.value("status").toString(), " \"song.mid\"  cannot be played");

    a->send("stop");
    a->send("play");
    ASSERT_TRUE(b->waitFor(isRecord(2))) << "B did not get A's second play";
    // The reply to status comes after every line B printed for the second play, so the count below
    // sees all of them.
    status(*b); // every line B printed for the second play comes before this one
    EXPECT_EQ(b->linesMatching(isEvent("message-box")).size(), 1u) << "told once";
    for (ChildProcess* c : {a.get(), b.get()}) {
        c->send("quit");
        EXPECT_TRUE(c->waitFor(isEvent("quit")));
        EXPECT_EQ(c->finish(), 0);
    }
}

TEST_F(MidiScenario, WithoutAutoRunBTakesTheRecordsAndPlaysNothing)
{
    block_ = 142;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");
    b->send("show");
    // Auto Run starts on, so this toggle turns it off, as the status check confirms.
    b->send("autorun");
    EXPECT_EQ(status(*b).value("autoRun").toInt(), 0);

    a->send("show");
    a->send("select fugue.mid");
    a->send("play");
    // A plays the short fugue itself, which shows the play took effect on A while B stays silent.
    ASSERT_TRUE(a->waitFor(isMidi("90 3c 64"))) << "A plays its own choice";
    ASSERT_TRUE(b->waitFor(isRecord(2)));
    const QJsonObject s = status(*b);
    EXPECT_EQ(s.value("state").toInt(), 0);
    // The prefix "9" catches a note-on on any channel that B might have sent.
    EXPECT_TRUE(b->linesMatching(isMidi("9")).empty()) << "B played without Auto Run";
    for (ChildProcess* c : {a.get(), b.get()}) {
        c->send("quit");
        EXPECT_TRUE(c->waitFor(isEvent("quit")));
        EXPECT_EQ(c->finish(), 0);
    }
}

} // namespace
} // namespace kvo::e2e
