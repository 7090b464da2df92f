/*
 * Writes recordings through VoiceRecorderSet and reads them back through SoundFileReader, checking
 * the file layout: an 18-byte wave-format header followed by records that each hold a 2-byte
 * big-endian code count and 33-byte GSM frames, 332 bytes for one 3200-byte buffer at 8000/16
 * mono. The fixture's codec is created with the same format for capture and playback, so the
 * reader gives 16-bit PCM at 8000 a second, two bytes per code. Recorder slots are picked by
 * number and are opened before Append or Flush write anything. OpenRecording delivers the first
 * chunk, and ReadNextChunk appends the following ones to the same buffer until it reaches the end
 * and rewinds to the header.
 */
#include "bva_file.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wave_file.h"
#include "sound_file_reader.h"
#include "voice_codec.h"
#include "voice_recorder.h"
#include "voice_test_support.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <gtest/gtest.h>

namespace kvo::voice {
namespace {

// Makes bytes the whole content of path in binary mode, so a damaged or hand-made file can be fed
// to the reader.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class RecordingFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(codec.Create());
        // Capture and playback share the device format, so one 3200-byte buffer (1600 samples)
        // becomes one 332-byte record and decodes back to 3200 bytes.
        codec.SetCaptureFormat(device, 3200);
        codec.SetPlaybackFormat(device, 3200);
    }
    // Records `buffers` 3200-byte buffers of a 500 Hz tone into path.
    void record(const std::string& path, int buffers)
    {
        VoiceRecorderSet recorder(codec);
        recorder.Reset(0);
        ASSERT_TRUE(recorder.Open(0, path, codec.captureFormat()));
        // 3200 / 2 = 1600 samples per buffer at 16-bit mono.
        const std::size_t samples = 3200 / codec.captureFormat().blockAlign;
        for (int i = 0; i < buffers; ++i) {
            // The offset i * samples starts each buffer where the previous one ended, so the tone
            // has no phase jump between records.
            const auto pcm = signal::sine16(500, 8000, samples, codec.captureFormat().samplesPerSec, std::size_t(i) * samples);
            // The min keeps each append to one buffer's 3200 bytes.
            recorder.Append(0, pcm.data(), std::min<std::size_t>(pcm.size(), 3200));
        }
        recorder.Close(0);
    }

    // Extra size 18 belongs to the device format; the header test shows the file stores 18 in that
    // field whatever is passed in.
    const WaveFormat device = pcmWaveFormat(8000, 16, 1, 18);
    VoiceCodec codec;
    test::TempDir dir;
};

TEST(RecordingPathTest, ExtensionIsAddedOnlyWhenThePathStillFits)
{
    EXPECT_EQ(recordingPath("/tmp/call"), "/tmp/call.bva");
    // A 255-character path plus ".bva" makes 259 characters; at 256 no path is given back.
    EXPECT_EQ(recordingPath(std::string(255, 'a'))->size(), 259u);
    EXPECT_FALSE(recordingPath(std::string(256, 'a')));
}

TEST_F(RecordingFilesTest, TenSecondsOfOwnVoiceMakeFiftyRecords)
{
    const std::string path = dir.file("own.bva");
    // 50 buffers of 0.2 s each (1600 samples at 8000 a second) make ten seconds, so the file is 18
    // + 50 × 332 = 16618 bytes.
    record(path, 50);
    const auto bytes = readWholeFile(path);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 18u + 50 * 332);
    EXPECT_EQ(decodeWaveFormat(std::span<const uint8_t, 18>(bytes->data(), 18)), device);
    // The first record's count is big-endian 0x0640 = 1600 codes, one per sample.
    EXPECT_EQ((*bytes)[18], 0x06);
    EXPECT_EQ((*bytes)[19], 0x40);
}

TEST_F(RecordingFilesTest, TheHeadersExtraSizeIs18WhateverTheDeviceReported)
{
    // Reported extra sizes 0, 2 and 18 must all land in the file as 18 at bytes 16 and 17,
    // little-endian.
    for (const uint16_t reported : {uint16_t(0), uint16_t(2), uint16_t(18)}) {
        SCOPED_TRACE(reported);
        const std::string path = dir.file("header.bva");
        VoiceRecorderSet recorder(codec);
        ASSERT_TRUE(recorder.Open(0, path, pcmWaveFormat(22050, 8, 1, reported)));
        recorder.Close(0);
        const auto bytes = readWholeFile(path);
        ASSERT_TRUE(bytes);
        // Opening and closing with nothing appended leaves only the 18-byte header.
        ASSERT_EQ(bytes->size(), 18u);
        EXPECT_EQ((*bytes)[16], 18);
        EXPECT_EQ((*bytes)[17], 0);
        const WaveFormat read = decodeWaveFormat(std::span<const uint8_t, 18>(bytes->data(), 18));
        EXPECT_EQ(read.samplesPerSec, 22050u);
        EXPECT_EQ(read.bitsPerSample, 8);
    }
}

TEST_F(RecordingFilesTest, FlushWritesWholeBlocksAndDropsTheRest)
{
    const std::string path = dir.file("rest.bva");
    VoiceRecorderSet recorder(codec);
    ASSERT_TRUE(recorder.Open(3, path, device));
    const std::vector<uint8_t> pcm(3200 + 1000, 0);
    // With 4200 bytes pending, Flush writes the one whole 3200-byte block as a record and drops
    // the 1000 left over, so a second Flush finds nothing.
    EXPECT_EQ(recorder.Append(3, pcm.data(), pcm.size()), 4200);
    EXPECT_TRUE(recorder.Flush(3));
    EXPECT_FALSE(recorder.Flush(3)) << "nothing pending";
    EXPECT_EQ(recorder.Append(3, pcm.data(), 3200), 3200);
    // The file then holds three records in all: one from the flush and two from the 6400 bytes
    // appended after it.
    EXPECT_EQ(recorder.Append(3, pcm.data(), 3200), 0) << "above 4999 bytes: flushed";
    recorder.Close(3);
    EXPECT_EQ(std::filesystem::file_size(path), 18u + 3 * 332);
}

TEST_F(RecordingFilesTest, RecordingWhoseFileCouldNotBeCreatedWritesNothing)
{
    VoiceRecorderSet recorder(codec);
    const std::string path = dir.file("missing/folder.bva");
    // The parent folder does not exist, so Open fails and the slot stays closed; Append and Flush
    // on it then do nothing and Close leaves no file.
    EXPECT_FALSE(recorder.Open(0, path, device));
    EXPECT_FALSE(recorder.recording(0));
    const std::vector<uint8_t> pcm(6400, 0);
    EXPECT_EQ(recorder.Append(0, pcm.data(), pcm.size()), 0);
    EXPECT_FALSE(recorder.Flush(0));
    recorder.Close(0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(recorder.Append(9, pcm.data(), pcm.size()), 0) << "no slot 9";
}

// The playback thread appends while the user-interface thread starts and stops the recording and
// a recording is decoded on a third: every file written holds whole records.
TEST_F(RecordingFilesTest, RecordingsStartAndStopWhileAnotherThreadAppends)
{
    VoiceRecorderSet recorder(codec);
    std::atomic<bool> done{false};
    // Appends 3200-byte buffers to slot 1 without pause, racing each Open and Close below.
    std::thread appender([&] {
        const auto pcm = signal::sine16(500, 8000, 1600);
        while (!done)
            recorder.Append(1, pcm.data(), pcm.size());
    });
    const std::string played = dir.file("played.bva");
    // Recorded on slot 0, so it shares no slot with the appender.
    record(played, 12);
    std::thread player([&] {
        SoundFileReader reader(codec);
        std::vector<uint8_t> pcm;
        // The loop ends early if a pass fails to open; each pass reads to the end, where the
        // reader rewinds.
        for (int i = 0; i < 20 && reader.OpenRecording(played, pcm); ++i) {
            while (reader.ReadNextChunk(pcm)) {
            }
            // ReadNextChunk appends to pcm, so clearing keeps the buffer from growing over 20
            // passes.
            pcm.clear();
        }
    });
    for (int i = 0; i < 20; ++i) {
        const std::string path = dir.file("take" + std::to_string(i) + ".bva");
        recorder.Reset(1);
        ASSERT_TRUE(recorder.Open(1, path, device));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        recorder.Close(1);
        // A record cut off mid-write would leave a remainder: the size must be 18 header bytes
        // plus a multiple of 332.
        EXPECT_EQ((std::filesystem::file_size(path) - 18) % 332, 0u) << path;
    }
    done = true;
    appender.join();
    player.join();
}

TEST_F(RecordingFilesTest, RecordingPlaysBackChunkByChunkAtItsTone)
{
    const std::string path = dir.file("tone.bva");
    record(path, 11);
    SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(reader.OpenRecording(path, pcm));
    // Of 11 records, the first ten (32000 bytes) come with the open, and the reader then stands
    // after them at 18 + 10 × 332 = 3338.
    EXPECT_EQ(pcm.size(), 10u * 3200) << "a chunk holds ten records";
    EXPECT_EQ(reader.position(), 18u + 3320);
    ASSERT_TRUE(reader.ReadNextChunk(pcm));
    // The last record adds its 3200 bytes to the same buffer.
    EXPECT_EQ(pcm.size(), 11u * 3200);
    EXPECT_FALSE(reader.ReadNextChunk(pcm));
    EXPECT_EQ(reader.position(), 18u) << "rewound at the end";
    const auto s = signal::samples16(pcm);
    // The first 800 samples (0.1 s) are dropped while the coder settles; the level must be within
    // 3 dB of the RMS of a sine of amplitude 8000.
    const std::vector<int16_t> settled(s.begin() + 800, s.end());
    EXPECT_NEAR(20 * std::log10(signal::rms(settled) / (8000 / std::sqrt(2.0))), 0, 3);
    // 500 Hz must measure over 50 times what 1500 Hz does.
    EXPECT_GT(signal::goertzel(settled, 500), 50 * signal::goertzel(settled, 1500));
}

TEST_F(RecordingFilesTest, ExactlyTenRecordsAreOneChunk)
{
    const std::string path = dir.file("ten.bva");
    record(path, 10);
    // 18 + 10 × 332 = 3338, so the open consumes the whole file; the first ReadNextChunk finds the
    // end and rewinds to 18, and the next reads the first chunk again.
    ASSERT_EQ(std::filesystem::file_size(path), 3338u);
    SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(reader.OpenRecording(path, pcm));
    EXPECT_EQ(pcm.size(), 32000u);
    EXPECT_FALSE(reader.ReadNextChunk(pcm));
    EXPECT_EQ(reader.position(), 18u);
    EXPECT_TRUE(reader.ReadNextChunk(pcm)) << "reads from the start again";
}

// Packets made at 11025/16 carry 1162 codes (266 bytes): the reader steps by each packet's own
// size, not by 332.
TEST_F(RecordingFilesTest, ReaderStepsByEachPacketsOwnSize)
{
    codec.SetCaptureFormat(pcmWaveFormat(11025, 16, 1, 18), 3200);
    const std::string path = dir.file("eleven.bva");
    record(path, 30);
    // At 11025 Hz a 1600-sample buffer gives 1162 codes, which take 8 GSM frames: 2 + 8 × 33 = 266
    // bytes per record.
    ASSERT_EQ(std::filesystem::file_size(path), 18u + 30 * 266);
    SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(reader.OpenRecording(path, pcm));
    while (reader.ReadNextChunk(pcm)) {
    }
    // Playback stays at 8000/16, so each code is two bytes: 30 × 1162 × 2 = 69720.
    EXPECT_EQ(pcm.size(), 30u * 1162 * 2);
    const auto s = signal::samples16(pcm);
    const std::vector<int16_t> settled(s.begin() + 800, s.end());
    EXPECT_GT(signal::goertzel(settled, 500), 20 * signal::goertzel(settled, 1500));
}

TEST_F(RecordingFilesTest, DamagedRecordingsAreReadUpToTheDamage)
{
    const std::string path = dir.file("good.bva");
    record(path, 4);
    // Four records: 18 + 4 × 332 = 1346 bytes.
    const auto good = *readWholeFile(path);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t pcmBytes;
    };
    // Cutting 100 bytes ends inside the fourth record, so three play.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    std::vector<uint8_t> badCount = good;
    // Zeroing the third record's count stops the reader there, so two records play.
    badCount[18 + 2 * 332] = 0;
    badCount[18 + 2 * 332 + 1] = 0;
    std::vector<uint8_t> hugeCount = good;
    // The second record's count becomes 0x7F40, far more than its 10 frames hold, so only the
    // first record plays.
    hugeCount[18 + 332] = 0x7F;
    // A header plus one byte still opens but gives no PCM.
    const Case cases[] = {
        {"last packet cut short", truncated, 3 * 3200},
        {"count 0 in the third packet", badCount, 2 * 3200},
        {"count too large in the second", hugeCount, 1 * 3200},
        {"header and one byte", std::vector<uint8_t>(good.begin(), good.begin() + 19), 0},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("damaged.bva"), c.bytes);
        SoundFileReader reader(codec);
        std::vector<uint8_t> pcm;
        // Every damaged file opens; reading stops at the damage and keeps what came before it.
        ASSERT_TRUE(reader.OpenRecording(dir.file("damaged.bva"), pcm)) << c.name;
        while (reader.ReadNextChunk(pcm)) {
        }
        EXPECT_EQ(pcm.size(), c.pcmBytes) << c.name;
    }

    writeFile(dir.file("short.bva"), std::vector<uint8_t>(good.begin(), good.begin() + 18));
    SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;
    EXPECT_FALSE(reader.OpenRecording(dir.file("short.bva"), pcm)) << "fewer than 19 bytes";
    EXPECT_FALSE(reader.OpenRecording(dir.file("absent.bva"), pcm));
    // After the failed opens there is nothing to read.
    EXPECT_FALSE(reader.ReadNextChunk(pcm));
}

TEST_F(RecordingFilesTest, WaveFilesAreReadInTheSpeakerFormat)
{
    SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;

    // Six data bytes already at the speaker's rate, width and channel count pass through
    // untouched.
    std::vector<uint8_t> same = waveFileHeader(pcmWaveFormat(8000, 16, 1), 6);
    same.insert(same.end(), {1, 2, 3, 4, 5, 6});
    writeFile(dir.file("same.wav"), same);
    ASSERT_EQ(reader.OpenWave(dir.file("same.wav")), 0);
    ASSERT_EQ(reader.ReadWave(device, pcm), 0);
    EXPECT_EQ(pcm, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6})) << "unchanged";

    // One second of 22050/8 silence (0x80 is the 8-bit midpoint) converts to 8000 samples of 16
    // bits: 16000 bytes.
    std::vector<uint8_t> eight = waveFileHeader(pcmWaveFormat(22050, 8, 1), 22050);
    eight.resize(eight.size() + 22050, 0x80);
    writeFile(dir.file("eight.wav"), eight);
    ASSERT_EQ(reader.OpenWave(dir.file("eight.wav")), 0);
    ASSERT_EQ(reader.ReadWave(device, pcm), 0);
    EXPECT_EQ(pcm.size(), 16000u) << "one second at 8000/16";

    writeFile(dir.file("empty.wav"), waveFileHeader(pcmWaveFormat(8000, 16, 1), 0));
    ASSERT_EQ(reader.OpenWave(dir.file("empty.wav")), 0);
    EXPECT_EQ(reader.ReadWave(device, pcm), kSoundFileFailed) << "nothing to play or loop over";

    std::vector<uint8_t> notWave = same;
    // Replacing the RIFF tag makes OpenWave refuse the file, which also leaves nothing open for
    // ReadWave.
    std::memcpy(notWave.data(), "RIFX", 4);
    writeFile(dir.file("not.wav"), notWave);
    EXPECT_EQ(reader.OpenWave(dir.file("not.wav")), kSoundFileFailed);
    EXPECT_EQ(reader.ReadWave(device, pcm), kSoundFileFailed) << "nothing open";
    EXPECT_EQ(reader.OpenWave(dir.file("absent.wav")), kSoundFileFailed);
}

} // namespace
} // namespace kvo::voice
