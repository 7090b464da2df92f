#include "saver_music.h"
#include "saver_test_app.h"

#include "smf_builder.h"

#include <kvo/testing/event_loop.h>
#include <kvo/testing/scoped_env.h>
#include <kvo/testing/temp_dir.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace vistrelle;

// A MIDI file of the music folder goes through the MIDI player's sequencer to the MIDI output
// the environment names; the recording output shows what played, and the end of the song
// reaches the show, which moves on.
TEST(SaverMusicMidi, AMidiFilePlaysThroughTheSequencerAndItsEndIsReported)
{
    test::saverTestApp();
    kvo::test::TempDir dir;
    const std::string record = dir.file("played.txt");
    kvo::test::ScopedEnv out("KAVUNO_MIDI_OUT", "record:" + record);
    namespace smf = kvo::midi::test;
    smf::Track track;
    track.tempo(0, 50000)  // a fast tempo: the song lasts a few tens of milliseconds
        .event(0, {0x90, 60, 100})
        .event(24, {0x80, 60, 0})
        .event(0, {0x90, 64, 90})
        .event(24, {0x80, 64, 0})
        .end();
    const smf::Bytes bytes = smf::smfFile(0, 96, {track});
    const QString path = QString::fromStdString(dir.file("song.mid"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();

    std::unique_ptr<MusicBackend> backend = makeMusicBackend();
    int ended = 0;
    QString failure;
    backend->ended = [&] { ++ended; };
    backend->failed = [&](int, const QString& text) { failure = text; };
    backend->play(path);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return ended > 0 || !failure.isEmpty(); }));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(backend->isPlaying());
    QFile played(QString::fromStdString(record));
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(played.readAll()).toLower();
    EXPECT_TRUE(text.contains("90 3c 64")) << text.toStdString();
    EXPECT_TRUE(text.contains("90 40 5a")) << text.toStdString();
}

TEST(SaverMusicMidi, AFileThatIsNoSongIsReportedAsAFailure)
{
    test::saverTestApp();
    kvo::test::TempDir dir;
    kvo::test::ScopedEnv out("KAVUNO_MIDI_OUT", std::string("record"));
    const QString path = QString::fromStdString(dir.file("broken.mid"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MThd not really");
    f.close();
    std::unique_ptr<MusicBackend> backend = makeMusicBackend();
    int failures = 0;
    backend->failed = [&](int, const QString&) { ++failures; };
    backend->play(path);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(backend->isPlaying());
}
