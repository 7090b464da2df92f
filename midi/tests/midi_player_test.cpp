// The MIDI player as a user and a peer meet it: the MIDI folder's list, the player window's
// states, the records it sends, the records peers send (with Auto Run on or off), the tempo
// spinner and the library's start-up. Offscreen, around a fake peer kernel and the recording output.
#include "kvo/prompter.h"
#include "kvo/testing/label_fit.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "midi_library.h"
#include "midi_mngr_wnd.h"
#include "midi_player_dlg.h"
#include "smf_builder.h"
#include "smf_file.h"
#include "test_clocks.h"

#include "kvo/peer_messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

namespace kvo::midi {
namespace {

using test::Bytes;

// One QApplication serves the whole process and is never deleted, so every test sees the same
// instance. argc and argv are static because QApplication keeps references to them for its whole
// life.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "midi_player_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Stands in for the peer kernel: it records the windows registered with it and the bytes sent, and
// it hands out queued incoming records per slot in arrival order.
class FakeKernel : public MidiKernelPort {
public:
    int maxRemoteClientCount() override { return maxCount; }
    void setManagerWindow(KvoHWnd window) override { registered.push_back(window); }
    void send(const void* data, int length, const SelectiveSendInfo* targets) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        // Every send is checked to be a broadcast (selective 0).
        EXPECT_EQ(targets->selective, 0) << "MIDI records go to everybody";
    }
    // Copies the oldest record for the slot and returns 1, or returns 0 when the slot's queue is
    // empty.
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        auto& q = inbox[slot];
        if (q.empty())
            return 0;
        std::memcpy(buffer, q.front().data(), q.front().size());
        *length = unsigned(q.front().size());
        *privateFlag = 0;
        q.pop_front();
        return 1;
    }
    // 9 is the count that startup accepts; the start-up test sets 8 to see startup refuse.
    int maxCount = 9;
    std::vector<KvoHWnd> registered;
    std::vector<Bytes> sent;
    std::map<int, std::deque<Bytes>> inbox;
};

// The record is zero-initialised and the name is cut to one byte short of the field, so the name
// always ends in a zero.
Bytes recordBytes(int32_t command, int32_t argument, const std::string& name = {})
{
    MidiControlRecord r{};
    r.command = command;
    r.argument = argument;
    std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

class MidiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        midiFolder_ = home_.path() + "/system/midi/";
        std::filesystem::create_directories(midiFolder_ + "classic");
        write("Song.MID", test::beatSong(4));
        write("readme.txt", {'h', 'i'});
        write("classic/fugue.mid", test::beatSong(2));
        write("classic/notes.txt", {'x'});
        // broken.mid carries a .mid name but no MIDI content, so it is listed but cannot be
        // opened.
        write("broken.mid", {'n', 'o', 't'});
        MidiModule& m = midiModule();
        m.kernel = &kernel_;
        m.devices.clock = &clock_;
        // Each open is counted. When outputRefusal_ is set, the open fails with that text;
        // otherwise it returns a Forward into recording_.
        m.devices.openOut = [this](std::string* error) -> std::unique_ptr<MidiOut> {
            ++outputOpens_;
            if (!outputRefusal_.empty()) {
                *error = outputRefusal_;
                return nullptr;
            }
            // The module owns the returned output through a unique_ptr, while recording_ is a
            // fixture member; Forward lets the test read the recording no matter when the module
            // destroys its output.
            return std::make_unique<Forward>(recording_);
        };
    }

    void TearDown() override
    {
        // Cleanup runs first and the posted events are pumped after it, so deferred deletions
        // finish while kernel_ and clock_ still exist.
        midiCleanup();
        kvo::test::pumpPosted();
        MidiModule& m = midiModule();
        m.kernel = nullptr;
        // midiModule() is shared by every test, so its pointers to this fixture's members are
        // cleared before the members go away.
        m.devices = {};
        kvo::setPrompter(nullptr);
    }

    void write(const std::string& relative, const Bytes& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before start() lists the folder.
        std::ofstream(midiFolder_ + relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }

    CMidiMngrWnd& start()
    {
        // A parent window of 0 starts the library with no parent.
        EXPECT_EQ(midiStartup(0), 1);
        return *midiManager();
    }

    void arrive(int slot, const Bytes& record)
    {
        kernel_.inbox[slot].push_back(record);
        // Tests check the effect immediately after arrive returns, so the message has been handled
        // by then.
        kvo::sendMessage(midiManager()->hwnd(), WM_MIDIMNGR_DATA_ARRIVED, 0, slot);
    }

    template <class T>
    T* control(const char* name)
    {
        return midiManager()->player()->findChild<T*>(name);
    }

    int indexOf(const std::string& name)
    {
        const auto& files = midiModule().files;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].name == name)
                return int(i);
        return -1;
    }

    bool notesPlayed()
    {
        // Any status whose high nibble is 0x9 counts, which is a note-on on any channel.
        for (const MidiOutEvent& e : recording_.events())
            if ((e.bytes[0] & 0xF0) == 0x90)
                return true;
        return false;
    }

    struct Forward : MidiOut {
        explicit Forward(MidiOut& to) : to(to) {}
        void shortMessage(uint32_t m) override { to.shortMessage(m); }
        void longMessage(const uint8_t* d, std::size_t n) override { to.longMessage(d, n); }
        MidiOut& to;
    };

    kvo::test::TempDir home_;
    kvo::test::ScopedEnv env_{"KAVUNO_HOME", home_.path()};
    std::string midiFolder_;
    FakeKernel kernel_;
    test::ManualClock clock_; // time moves only when a test moves it
    // Events are stamped with the manual clock's time, so the time recorded is whatever the test
    // has advanced it to.
    RecordingMidiOut recording_{[this] { return clock_.nowUs(); }};
    std::string outputRefusal_; // when set, the output does not open and says this
    int outputOpens_ = 0;
};

TEST_F(MidiPlayerTest, TheMidiFolderIsListedInLowerCaseWithRealPathsWithoutFollowingLinks)
{
    // A directory link and a file link are added; neither shows up in the list below, so links are
    // skipped.
    std::filesystem::create_directory_symlink(midiFolder_ + "classic", midiFolder_ + "loop");
    std::filesystem::create_symlink(midiFolder_ + "Song.MID", midiFolder_ + "alias.mid");
    start();
    std::vector<std::pair<std::string, std::string>> got;
    for (const MidiFileEntry& e : midiModule().files)
        got.emplace_back(e.name, e.path.substr(midiFolder_.size()));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"song.mid", "Song.MID"}, {"broken.mid", "broken.mid"}, {"fugue.mid", "classic/fugue.mid"}};
    EXPECT_EQ(got, expected);
    // Startup registered the manager window with the kernel exactly once.
    EXPECT_EQ(kernel_.registered, std::vector<KvoHWnd>{midiManager()->hwnd()});
}

TEST_F(MidiPlayerTest, ChoosingAFileSendsItsRecordAndPlayStopFollowTheStates)
{
    start();
    ASSERT_EQ(midiShowPlayer(), 1);
    CMidiPlayerDlg* dlg = midiManager()->player();
    ASSERT_TRUE(dlg && dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "MIDI Player");
    auto* list = control<QComboBox>("list");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(control<QPushButton>("play")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("autoRun")->isChecked());

    // A file the sequencer cannot open: nothing is sent and nothing changes but the status.
    list->setCurrentIndex(indexOf("broken.mid"));
    EXPECT_TRUE(kernel_.sent.empty());
    EXPECT_EQ(dlg->player().state(), PLAYER_NONE);
    EXPECT_EQ(control<QLabel>("status")->text(), " \"broken.mid\"  cannot be played");

    const int song = indexOf("song.mid");
    list->setCurrentIndex(song);
    ASSERT_EQ(kernel_.sent.size(), 1u);
    // 528 bytes is the whole record: command and argument take 8 bytes, and the path and name
    // fields take 260 bytes each, the name starting at offset 268.
    ASSERT_EQ(kernel_.sent[0].size(), 528u);
    MidiControlRecord sent;
    std::memcpy(&sent, kernel_.sent[0].data(), sizeof sent);
    EXPECT_EQ(sent.command, MIDI_CMD_SELECT);
    EXPECT_EQ(sent.argument, song);
    EXPECT_STREQ(sent.path, (midiFolder_ + "Song.MID").c_str());
    EXPECT_STREQ(sent.name, "song.mid");
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  select");
    EXPECT_EQ(dlg->player().state(), PLAYER_SELECTED);
    EXPECT_TRUE(control<QPushButton>("play")->isEnabled());

    control<QPushButton>("play")->click();
    ASSERT_EQ(kernel_.sent.size(), 2u);
    EXPECT_EQ(kernel_.sent[1].size(), 528u);
    // Only command and argument are copied; the rest of sent still holds the select record's path
    // and name.
    std::memcpy(&sent, kernel_.sent[1].data(), 8);
    EXPECT_EQ(sent.command, MIDI_CMD_PLAY);
    EXPECT_EQ(sent.argument, 0);
    // 120.0 bpm is 60000000 / 500000, the tempo in effect when playback starts.
    EXPECT_EQ(control<QLineEdit>("tempo")->text(), "120.0");
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  play");

    // When the song ends by itself Play is enabled again and plays from the beginning.
    clock_.advanceUs(3000000);
    // The clock is moved 3 s past the start; waitUntil keeps waiting until the end notice has
    // moved the state to stopped.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return dlg->player().state() == PLAYER_STOPPED; }));
    EXPECT_TRUE(control<QPushButton>("play")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("stop")->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(notesPlayed());
    recording_.clear();
    control<QPushButton>("play")->click();
    clock_.advanceUs(3000000);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return dlg->player().state() == PLAYER_STOPPED; }));
    const auto events = recording_.events();
    ASSERT_GE(events.size(), 2u);
    // The replay's first two messages match a fresh start, so Play after an end starts again from
    // tick 0.
    EXPECT_EQ(events[0].bytes, Bytes({0xC0, 5}));
    EXPECT_EQ(events[1].bytes, Bytes({0x90, 60, 100}));
}

TEST_F(MidiPlayerTest, ASongPastTheReadersBoundsCannotBePlayedAndSaysSo)
{
    // 100000 one-note track chunks (2 MB, 65535 declared), and a well-formed song a byte larger
    // than the reader takes: refused with a clear status, nothing sent. A song at the track
    // bound is chosen as any other.
    write("chunks.mid", test::manyTracksSong(100000));
    write("tracks.mid", test::manyTracksSong(kMaxSongTracks));
    test::Track t;
    t.event(0, {0x90, 60, 64});
    // Each pass adds 6 bytes, a note-on and then a velocity-0 note-on, both at delta 0 with
    // running status. The loop stops only once the track alone is larger than kMaxSongBytes.
    while (t.bytes.size() <= kMaxSongBytes)
        t.bytes.insert(t.bytes.end(), {0, 60, 64, 0, 60, 0});
    t.end();
    write("huge.mid", test::smfFile(0, 96, {t}));
    start();
    ASSERT_EQ(midiShowPlayer(), 1);
    CMidiPlayerDlg* dlg = midiManager()->player();
    auto* list = control<QComboBox>("list");

    for (const char* name : {"chunks.mid", "huge.mid"}) {
        list->setCurrentIndex(indexOf(name));
        EXPECT_EQ(control<QLabel>("status")->text().toStdString(), std::string(" \"") + name + "\"  cannot be played");
        EXPECT_EQ(dlg->player().state(), PLAYER_NONE);
    }
    EXPECT_TRUE(kernel_.sent.empty()) << "nothing sent for a song that cannot be played";
    // A song of exactly kMaxSongTracks tracks is selected and sent like any other.
    list->setCurrentIndex(indexOf("tracks.mid"));
    EXPECT_EQ(control<QLabel>("status")->text(), " \"tracks.mid\"  select");
    EXPECT_EQ(kernel_.sent.size(), 1u);
}

TEST_F(MidiPlayerTest, StopAndTheTempoSpinnerWhilePlaying)
{
    start();
    midiShowPlayer();
    CMidiPlayerDlg* dlg = midiManager()->player();
    control<QComboBox>("list")->setCurrentIndex(indexOf("song.mid"));
    control<QPushButton>("play")->click();
    EXPECT_EQ(dlg->player().state(), PLAYER_PLAYING);
    EXPECT_FALSE(control<QComboBox>("list")->isEnabled()) << "the list is locked while playing";
    EXPECT_TRUE(control<QPushButton>("stop")->isEnabled());
    EXPECT_TRUE(control<QToolButton>("spinnerUp")->isEnabled());
    // The song's own tempo at tick 0 has played before the user turns the spinner.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notesPlayed(); }));
    // The select and play records are cleared, so only the spinner's record is counted.
    kernel_.sent.clear();

    control<QToolButton>("spinnerUp")->click();
    EXPECT_EQ(control<QLineEdit>("tempo")->text(), "121.0");
    ASSERT_EQ(kernel_.sent.size(), 1u);
    MidiControlRecord sent;
    std::memcpy(&sent, kernel_.sent[0].data(), sizeof sent);
    EXPECT_EQ(sent.command, MIDI_CMD_TEMPO);
    // One step up makes 121 bpm, and the record carries microseconds per quarter: 60000000 / 121
    // truncates to 495867.
    EXPECT_EQ(sent.argument, 60000000 / 121);
    uint32_t tempo = 0;
    ASSERT_TRUE(dlg->player().sequencer()->getTempo(tempo));
    EXPECT_EQ(tempo, 60000000u / 121);
    control<QToolButton>("spinnerDown")->click();
    control<QToolButton>("spinnerDown")->click();
    // Two steps down from 121 give 119.
    EXPECT_EQ(control<QLineEdit>("tempo")->text(), "119.0");

    kernel_.sent.clear();
    control<QPushButton>("stop")->click();
    EXPECT_EQ(dlg->player().state(), PLAYER_STOPPED);
    // This status is laid out differently from the others, with one space before "Stop".
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\" Stop");
    EXPECT_TRUE(kernel_.sent.empty()) << "a stop is not sent";
    kvo::test::pumpPosted(); // the sequencer's end notice changes nothing more
    EXPECT_EQ(dlg->player().state(), PLAYER_STOPPED);
}

TEST_F(MidiPlayerTest, PeersSelectAndPlayOnlyWithAutoRun)
{
    start();
    // Auto Run off: records are taken and nothing happens.
    midiShowPlayer();
    // The click turns Auto Run off, because it starts checked.
    control<QCheckBox>("autoRun")->click();
    EXPECT_EQ(midiModule().autoRun, 0);
    arrive(0, recordBytes(MIDI_CMD_SELECT, 0, "song.mid"));
    arrive(0, recordBytes(MIDI_CMD_PLAY, 0));
    // Records are removed from the inbox even when they are ignored.
    EXPECT_TRUE(kernel_.inbox[0].empty());
    EXPECT_EQ(midiManager()->player()->player().state(), PLAYER_NONE);
    control<QCheckBox>("autoRun")->click();
    // Auto Run is turned back on before the window closes, so the next records are acted on.
    midiManager()->player()->reject();
    kvo::test::pumpPosted();
    EXPECT_EQ(midiManager()->player(), nullptr) << "closing the window destroys it";

    // A play without a select: the window opens and, with nothing selected, nothing plays.
    arrive(1, recordBytes(MIDI_CMD_PLAY, 0));
    // A peer's play opens the player window when none is open.
    ASSERT_NE(midiManager()->player(), nullptr);
    EXPECT_EQ(midiManager()->player()->player().state(), PLAYER_NONE);

    // A second select replaces the first; the tempo a peer sets is not applied.
    arrive(1, recordBytes(MIDI_CMD_SELECT, 3, "fugue.mid"));
    arrive(1, recordBytes(MIDI_CMD_SELECT, 7, "song.mid"));
    // The manager keeps only the latest select. Its argument 7 is beyond the three listed rows,
    // yet the list lands on song.mid, so the name picks the row.
    EXPECT_STREQ(midiManager()->keptRecord().name, "song.mid");
    arrive(1, recordBytes(MIDI_CMD_TEMPO, 300000));
    arrive(1, recordBytes(MIDI_CMD_PLAY, 0));
    CMidiPlayerDlg* dlg = midiManager()->player();
    EXPECT_EQ(dlg->player().state(), PLAYER_PLAYING);
    EXPECT_EQ(control<QComboBox>("list")->currentIndex(), indexOf("song.mid"));
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  play");
    uint32_t tempo = 0;
    ASSERT_TRUE(dlg->player().sequencer()->getTempo(tempo));
    // 500000 is still in effect, not the peer's 300000 (200 bpm).
    EXPECT_EQ(tempo, 500000u);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notesPlayed(); }));
    EXPECT_TRUE(kernel_.sent.empty()) << "a peer's records are not sent on";

    // While playing, another peer's select and play change nothing.
    arrive(2, recordBytes(MIDI_CMD_SELECT, 0, "fugue.mid"));
    arrive(2, recordBytes(MIDI_CMD_PLAY, 0));
    EXPECT_EQ(control<QComboBox>("list")->currentIndex(), indexOf("song.mid"));
    EXPECT_EQ(dlg->player().state(), PLAYER_PLAYING);
    // Stopping directly lets the next select be acted on, since selects that arrive during play
    // are ignored.
    midiManager()->player()->player().Stop();

    // A name the list does not hold clears the selection.
    arrive(2, recordBytes(MIDI_CMD_SELECT, 0, "missing.mid"));
    arrive(2, recordBytes(MIDI_CMD_PLAY, 0));
    EXPECT_EQ(control<QComboBox>("list")->currentIndex(), -1);
    // The status still uses the last name shown, song.mid, while reporting the missing file.
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  file not found");

    // A record without a terminating zero in its name, and one too short to hold a command.
    Bytes unterminated = recordBytes(MIDI_CMD_SELECT, 0);
    // The whole 260-byte name field, from offset 268, is filled with 'a', so the name has no
    // terminating zero; the list selection stays at -1.
    std::memset(unterminated.data() + 268, 'a', 260);
    arrive(2, unterminated);
    arrive(2, recordBytes(MIDI_CMD_PLAY, 0));
    EXPECT_EQ(control<QComboBox>("list")->currentIndex(), -1);
    arrive(2, Bytes{2, 0});
    // Two bytes are too few for a command, yet the record is still taken and dropped.
    EXPECT_TRUE(kernel_.inbox[2].empty());
}

// Under the tests' fonts the player gives each text its room, the status line too.
TEST_F(MidiPlayerTest, EveryTextOfThePlayerFitsItsControl)
{
    start();
    midiShowPlayer();
    control<QComboBox>("list")->setCurrentIndex(indexOf("song.mid"));
    control<QPushButton>("play")->click();
    // An empty list means no text was cut off.
    EXPECT_EQ(kvo::test::textsCutOff(midiManager()->player()), std::vector<std::string>{});
}

TEST_F(MidiPlayerTest, AnOutputThatCannotBeOpenedIsToldOnceUntilOneOpens)
{
    // The scripted prompter records each message box instead of showing it.
    kvo::ScriptedPrompter prompts;
    kvo::setPrompter(&prompts);
    outputRefusal_ = "no General MIDI sound font is installed";
    start();
    midiShowPlayer();
    CMidiPlayerDlg* dlg = midiManager()->player();
    control<QComboBox>("list")->setCurrentIndex(indexOf("song.mid"));
    ASSERT_EQ(dlg->player().state(), PLAYER_SELECTED);
    kernel_.sent.clear();

    // The user's Play, again, and a peer's play: one box, with the output's reason; nothing
    // is sent, and the status line says the song cannot be played each time.
    control<QPushButton>("play")->click();
    control<QPushButton>("play")->click();
    arrive(0, recordBytes(MIDI_CMD_SELECT, 0, "song.mid"));
    arrive(0, recordBytes(MIDI_CMD_PLAY, 0));
    // Three opens are made, by two user plays and the peer's play, so every Play tries the output
    // again even though the box appears only once.
    EXPECT_EQ(outputOpens_, 3);
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].caption, "MIDI Player");
    EXPECT_EQ(prompts.asked()[0].text, outputFailureText("no General MIDI sound font is installed"));
    EXPECT_NE(prompts.asked()[0].text.find("no MIDI output could be opened (no General MIDI sound font is installed)"),
              std::string::npos);
    EXPECT_EQ(prompts.asked()[0].style, kvo::MB_OK | kvo::MB_ICONWARNING);
    EXPECT_TRUE(kernel_.sent.empty());
    // The failed Play leaves the song selected and Play enabled, so the user can try again.
    EXPECT_EQ(dlg->player().state(), PLAYER_SELECTED);
    EXPECT_TRUE(control<QPushButton>("play")->isEnabled());
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  cannot be played");

    // Closing and opening the window again does not tell it again.
    dlg->reject();
    kvo::test::pumpPosted();
    midiShowPlayer();
    control<QComboBox>("list")->setCurrentIndex(indexOf("song.mid"));
    control<QPushButton>("play")->click();
    // Still one box, so the once-only rule outlives the destroyed window.
    EXPECT_EQ(prompts.asked().size(), 1u);

    // Once an output opens the song plays as before; a later failure is told again.
    outputRefusal_.clear();
    dlg = midiManager()->player();
    // Play is pressed on the window reopened above, where song.mid is still selected.
    control<QPushButton>("play")->click();
    EXPECT_EQ(dlg->player().state(), PLAYER_PLAYING);
    EXPECT_EQ(control<QLabel>("status")->text(), " \"song.mid\"  play");
    ASSERT_TRUE(kvo::test::waitUntil([&] { return notesPlayed(); }));
    EXPECT_EQ(prompts.asked().size(), 1u);
    dlg->reject();
    kvo::test::pumpPosted();
    outputRefusal_ = "cannot connect to ALSA port 128:0";
    midiShowPlayer();
    control<QComboBox>("list")->setCurrentIndex(indexOf("song.mid"));
    control<QPushButton>("play")->click();
    // A successful open resets the once-only rule, so the next failure brings a second box with
    // its own reason.
    ASSERT_EQ(prompts.asked().size(), 2u);
    EXPECT_EQ(prompts.asked()[1].text, outputFailureText("cannot connect to ALSA port 128:0"));
}

TEST_F(MidiPlayerTest, StartUpRefusesAnotherKernelAndCleanUpUnregisters)
{
    kvo::ScriptedPrompter prompts;
    kvo::setPrompter(&prompts);
    kernel_.maxCount = 8;
    // Startup fails with a box and no manager window when the kernel's count is not the expected
    // one.
    EXPECT_EQ(midiStartup(0), 0);
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "Sorry... Library Version does not matched(Midi Manager) !");
    EXPECT_EQ(midiManager(), nullptr);
    EXPECT_EQ(midiShowPlayer(), 0);

    // A hidden window that ignores every message serves only as the manager's parent.
    struct Hub : kvo::HiddenWindow {
        intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    } hub;
    kernel_.maxCount = 9;
    EXPECT_EQ(midiStartup(hub.hwnd()), 1);
    const KvoHWnd manager = midiManager()->hwnd();
    // The manager window is created as a child of the parent passed in, under
    // kMidiManagerControlId.
    EXPECT_EQ(kvo::findChildWindow(hub.hwnd(), kMidiManagerControlId), manager);
    EXPECT_EQ(midiCleanup(), 1);
    // Cleanup unregisters the manager by registering window 0 and then destroys it.
    EXPECT_EQ(kernel_.registered, (std::vector<KvoHWnd>{manager, 0}));
    EXPECT_FALSE(kvo::isWindow(manager));
    // A second cleanup, with nothing left to clean up, returns 0.
    EXPECT_EQ(midiCleanup(), 0);
}

} // namespace
} // namespace kvo::midi
