// The MIDI outputs: FluidSynth renders a song offline to sound, and the setting picks a back end.
#include "kvo/ini.h"
#include "kvo/midi_out.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "smf_builder.h"
#include "smf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <link.h>

namespace kvo::midi {
namespace {

// dl_iterate_phdr stops at the first callback that returns nonzero and returns that value, so a
// nonzero result means some loaded object's name contains "libfluidsynth". The name is checked for
// null before strstr reads it.
bool fluidSynthLoaded()
{
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   return info->dlpi_name && std::strstr(info->dlpi_name, "libfluidsynth") ? 1 : 0;
               },
               nullptr) != 0;
}
// Taken as the test program starts, before any test makes a synthesizer.
const bool fluidSynthLoadedAtStart = fluidSynthLoaded();

// A program that links the MIDI output does not load FluidSynth (and the sound servers and
// codecs it brings) until a synthesizer is made.
TEST(MidiOut, FluidSynthIsLoadedWithTheFirstSynthesizerOnly)
{
    // This holds only if nothing before main created a synthesizer, because the value was captured
    // during static initialisation.
    EXPECT_FALSE(fluidSynthLoadedAtStart);
    const std::string font = FluidSynthMidiOut::defaultSoundFont();
    if (font.empty())
        GTEST_SKIP() << "no General MIDI sound font is installed (package timgm6mb-soundfont)";
    std::string error;
    // Creating a synthesizer must pull the library in, so the check that follows sees it loaded.
    EXPECT_TRUE(FluidSynthMidiOut::create(font, false, &error)) << error;
    EXPECT_TRUE(fluidSynthLoaded());
}

TEST(MidiOut, FluidSynthRendersASongOfflineToSound)
{
    const std::string font = FluidSynthMidiOut::defaultSoundFont();
    if (font.empty())
        GTEST_SKIP() << "no General MIDI sound font is installed (package timgm6mb-soundfont)";
    std::string error;
    auto synth = FluidSynthMidiOut::create(font, false, &error);
    ASSERT_TRUE(synth) << error;

    std::unique_ptr<SmfFile> file;
    // beatSong(2) is built in memory and opened as an image, so no file is involved.
    ASSERT_EQ(SmfFile::openImage(test::beatSong(2), file), SMF_SUCCESS);
    StreamBuffer events(8192);
    ASSERT_EQ(file->smfSeek(0, events), SMF_SUCCESS);
    // One read up to the song's full length in ticks must reach SMF_END_OF_FILE, which means every
    // event now sits in the buffer.
    ASSERT_EQ(file->smfReadEvents(events, file->lengthTicks()), SMF_END_OF_FILE);

    // Each event at its time, the synthesizer rendering the frames in between.
    std::vector<float> audio;
    // tempo is in microseconds per quarter note; it starts at the default until a tempo event in
    // the song changes it.
    uint32_t tempo = kDefaultTempo, offset = 0;
    double framesDue = 0;
    StreamEvent e;
    // audio holds interleaved stereo samples, so audio.size()/2 is the number of frames already
    // rendered. Only the shortfall is rendered, and n <= 0 when the next event falls within frames
    // already produced, for example at a zero delta.
    auto renderTo = [&](double frames) {
        const int n = int(frames) - int(audio.size() / 2);
        if (n <= 0)
            return;
        std::vector<float> chunk(std::size_t(n) * 2);
        synth->render(chunk.data(), n);
        audio.insert(audio.end(), chunk.begin(), chunk.end());
    };
    while (nextStreamEvent(events, offset, e)) {
        // Ticks are turned into seconds and then into frames at 44100 Hz. For example, a delta of
        // 96 ticks at a division of 96 and a tempo of 500000 gives 0.5 s, or 22050 frames. The
        // running total is kept as a double, so the int truncation in renderTo does not build up
        // drift.
        framesDue += double(e.delta) * tempo / file->timeDivision() / 1e6 * 44100;
        renderTo(framesDue);
        // The new tempo applies only to deltas after this event, because the time up to it has
        // already been rendered.
        if (e.type == MEVT_TEMPO)
            tempo = e.value;
        else if (e.type == MEVT_SHORTMSG)
            synth->shortMessage(e.value);
    }
    // Another half second is rendered after the last event so that notes still sounding are
    // captured.
    renderTo(framesDue + 22050);
    // More than 44100 samples means more than half a second of stereo audio.
    ASSERT_GT(audio.size(), 44100u);
    double energy = 0;
    float peak = 0;
    for (float s : audio) {
        energy += double(s) * s;
        peak = std::max(peak, std::fabs(s));
    }
    // Both a peak and an RMS threshold must pass, so a single click does not count as sound and
    // neither does near-silence.
    EXPECT_GT(peak, 0.01f);
    EXPECT_GT(std::sqrt(energy / double(audio.size())), 0.001);
}

TEST(MidiOut, TheSettingPicksTheBackEndAndTheRecordingKeepsWholeMessages)
{
    kvo::test::TempDir dir;
    const std::string log = dir.path() + "/midi.log";
    std::string error;
    // The "record:" prefix names a file that receives the messages as text.
    auto out = openMidiOut("record:" + log, &error);
    ASSERT_TRUE(out) << error;
    // A short message is packed with the status in the low byte, then the first data byte, then
    // the second. Shifts bind tighter than |, so no parentheses are needed.
    out->shortMessage(0x90 | 60 << 8 | 100 << 16);
    out->shortMessage(0xC1 | 7 << 8 | 0x55 << 16); // a program change has one data byte
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    out->longMessage(sysex, sizeof sysex);
    auto* recording = dynamic_cast<RecordingMidiOut*>(out.get());
    ASSERT_TRUE(recording);
    const auto events = recording->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    // The 0x55 in the third byte is dropped, because a status of 0xCn carries one data byte.
    EXPECT_EQ(events[1].bytes, (std::vector<uint8_t>{0xC1, 7}));
    EXPECT_EQ(events[2].bytes, std::vector<uint8_t>(sysex, sysex + sizeof sysex));
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> tails;
    while (std::getline(in, line))
        tails.push_back(line.substr(line.find(' ') + 1));
    // The bytes are written as two-digit lowercase hex: 60 is "3c" and 100 is "64".
    EXPECT_EQ(tails, (std::vector<std::string>{"90 3c 64", "c1 07", "f0 7e 7f 09 01 f7"}));

    const std::string ini = dir.path() + "/kavuno.ini";
    {
        // The order of precedence is checked step by step: with no variable and no ini entry the
        // setting is the default "fluidsynth", the ini's [MIDI Device] Output replaces it, and the
        // variable overrides the ini.
        kvo::test::ScopedEnv unset("KAVUNO_MIDI_OUT", std::nullopt);
        EXPECT_EQ(midiOutSetting(ini), "fluidsynth");
        ASSERT_TRUE(kvo::writeProfileString("MIDI Device", "Output", "alsa:128:0", ini));
        EXPECT_EQ(midiOutSetting(ini), "alsa:128:0");
        kvo::test::ScopedEnv set("KAVUNO_MIDI_OUT", "record");
        EXPECT_EQ(midiOutSetting(ini), "record");
    }

    // An unrecognised setting fails with no output, and the error names the setting.
    EXPECT_FALSE(openMidiOut("speaker", &error));
    EXPECT_EQ(error, "unknown MIDI output \"speaker\"");
    // An empty sound font path is reported as no font installed; a path to a missing file fails as
    // well, and its message is not checked.
    EXPECT_FALSE(FluidSynthMidiOut::create("", false, &error));
    EXPECT_EQ(error, "no General MIDI sound font is installed");
    EXPECT_FALSE(FluidSynthMidiOut::create(dir.path() + "/none.sf2", false, &error));
}

TEST(MidiOut, AnAlsaSequencerPortOpensOrSaysWhyNot)
{
    std::string error;
    auto out = openMidiOut("alsa", &error);
    // A machine without a sequencer is skipped rather than failed, but only after the error text
    // is checked.
    if (!out) {
        EXPECT_EQ(error, "the ALSA sequencer cannot be opened");
        GTEST_SKIP() << "no ALSA sequencer on this machine: " << error;
    }
    // Nobody is subscribed: the messages go nowhere, and nothing fails.
    out->shortMessage(0x90 | 60 << 8 | 100 << 16);
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    out->longMessage(sysex, sizeof sysex);
    // A client name the sequencer does not know makes the open fail.
    EXPECT_FALSE(openMidiOut("alsa:no-such-client:0", &error));
}

} // namespace
} // namespace kvo::midi
