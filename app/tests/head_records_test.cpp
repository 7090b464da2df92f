// The camera head records' starting values and limits, and the path files that keep a head's
// presets and path byte for byte.
#include "camera_records/head_records.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace kvo::app {
namespace {

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets byte i of the record to i*7+3, modulo 256, so any field a reset or load leaves alone still
// holds a value the test can recompute with a second patterned() call.
CameraHeadRecord patterned()
{
    CameraHeadRecord record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return record;
}

TEST(HeadRecords, AResetGivesTheStartingValuesAndEmptiesPresetsAndPath)
{
    CameraHeadRecord record = patterned();
    resetHeadRecord(record);
    EXPECT_EQ(record.notifyWnd, 0);
    EXPECT_EQ(record.command, -1);
    EXPECT_EQ(record.step, -1);
    EXPECT_EQ(record.sweepKind, -1);
    EXPECT_EQ(record.wirelessChannel, -1);
    EXPECT_EQ(record.moveTickMs, 300);
    EXPECT_EQ(record.presetIndex, -1);
    for (const HeadPreset& preset : record.presets) {
        EXPECT_EQ(preset.pan, 0);
        EXPECT_STREQ(preset.name, "");
    }
    for (const HeadPathPoint& point : record.path)
        EXPECT_EQ(point.pan, 0);
    EXPECT_EQ(record.targetPan, 0);
    EXPECT_EQ(record.targetTilt, 0);
    EXPECT_EQ(record.currentPan, 0);
    EXPECT_EQ(record.panCentre, 0);
    EXPECT_EQ(record.tiltCentre, 0);
    // What a reader treats as empty keeps its bytes.
    EXPECT_EQ(record.presets[0].tilt, patterned().presets[0].tilt);
    EXPECT_EQ(record.path[3].tilt, patterned().path[3].tilt);
}

TEST(HeadRecords, ClampingKeepsIndexesTimesAndNamesInRange)
{
    // Each row holds one value written into six fields and what clampHeadRecord leaves in each of
    // them. Read from the rows: -1 survives in every field. A step of -7 becomes 1 and 999999
    // becomes 5. A moveTickMs of 2 becomes 300, 700 stays and 999999 caps at 10000. A command of
    // 700 caps at 14. A presetIndex of 5 falls back to -1, while 2 stays.
    struct Case {
        int32_t in;
        int32_t presetIndex, moveTickMs, step, sweepKind, channel, command;
    } cases[] = {
        {-1, -1, -1, -1, -1, -1, -1},
        {-7, -1, 300, 1, 0, -1, 0},
        {2, 2, 300, 2, 2, 2, 2},
        {5, -1, 300, 5, 2, 3, 5},
        {700, -1, 700, 5, 2, 3, 14},
        {999999, -1, 10000, 5, 2, 3, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CameraHeadRecord record = patterned();
        // The same value goes into all six fields, so one row exercises every clamp at once.
        record.presetIndex = record.moveTickMs = record.step = record.sweepKind = c.in;
        record.wirelessChannel = record.command = c.in;
        clampHeadRecord(record);
        EXPECT_EQ(record.presetIndex, c.presetIndex);
        EXPECT_EQ(record.moveTickMs, c.moveTickMs);
        EXPECT_EQ(record.step, c.step);
        EXPECT_EQ(record.sweepKind, c.sweepKind);
        EXPECT_EQ(record.wirelessChannel, c.channel);
        EXPECT_EQ(record.command, c.command);
        // patterned() names have no guaranteed zero byte, so the clamp must end each one inside
        // its field.
        for (const HeadPreset& preset : record.presets)
            EXPECT_LT(strnlen(preset.name, sizeof preset.name), sizeof preset.name);
    }
}

// Each test gets a fresh temporary folder that goes with the fixture. file() joins a name onto it.
class PathFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string file(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
};

TEST_F(PathFileTest, AFileHoldsThePresetsThenThePathExactlyAsTheRecordHasThem)
{
    // Places a head can reach (a loaded file is clamped into that range), names of any bytes.
    CameraHeadRecord record = patterned();
    for (int i = 0; i < KVO_HEAD_PRESETS; ++i) {
        record.presets[i].pan = 20 + i, record.presets[i].tilt = 70 - i;
        // The last name byte is zeroed so each name already ends inside its field, and the load's
        // name clamp changes nothing.
        record.presets[i].name[sizeof record.presets[i].name - 1] = '\0';
    }
    for (int i = 0; i < KVO_HEAD_PATH_POINTS; ++i)
        record.path[i].pan = 30 + i, record.path[i].tilt = 60 - i;
    ASSERT_TRUE(savePathFile(record, file("Default.rmt")));
    const std::string bytes = readFile(file("Default.rmt"));
    // 180 bytes: 5 presets of 20 bytes each (a 4-byte pan, a 4-byte tilt and a 12-byte name) make
    // 100, then 10 path points of 8 bytes make 80.
    ASSERT_EQ(bytes.size(), 180u);
    // The file is the record's own bytes from offset 28. The presets begin 28 bytes into
    // CameraHeadRecord, and the path follows them with no gap.
    EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const char*>(&record) + 28, 180), 0);

    CameraHeadRecord loaded{};
    resetHeadRecord(loaded);
    // A value outside the presets and path, set before the load, shows that the load writes
    // nothing else.
    loaded.currentPan = 42;
    ASSERT_TRUE(loadPathFile(file("Default.rmt"), loaded));
    EXPECT_EQ(std::memcmp(&loaded.presets, &record.presets, 180), 0);
    EXPECT_EQ(loaded.currentPan, 42);

    // Saving what was loaded must reproduce the first file byte for byte.
    ASSERT_TRUE(savePathFile(loaded, file("Again.rmt")));
    EXPECT_EQ(readFile(file("Again.rmt")), bytes);
}

TEST_F(PathFileTest, AShortFileFillsWhatItHoldsInPlaceThenTheRecordIsClamped)
{
    // The file's bytes: presets of pan 40 and tilt 50 named "P", path points (40, 50), the bytes
    // past a given size missing. The record before: every preset and point at (33, 44).
    std::string whole;
    auto put32 = [&](int32_t v) { whole.append(reinterpret_cast<const char*>(&v), 4); };
    for (int i = 0; i < KVO_HEAD_PRESETS; ++i) {
        put32(40), put32(50);
        whole.append("P\0\0\0\0\0\0\0\0\0\0\0", 12);
    }
    for (int i = 0; i < KVO_HEAD_PATH_POINTS; ++i)
        put32(40), put32(50);
    ASSERT_EQ(whole.size(), 180u);
    struct Case {
        std::size_t size;
        int presetsFilled, pointsFilled;
    } cases[] = {{0, 0, 0}, {20, 1, 0}, {79, 4, 0}, {100, 5, 0}, {116, 5, 2}, {172, 5, 9}, {180, 5, 10}, {4096, 5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes = whole.substr(0, std::min<std::size_t>(c.size, 180));
        bytes.resize(c.size, '\x7f'); // past 180: more than a path file holds, never read
        std::ofstream(file("short.rmt"), std::ios::binary | std::ios::trunc) << bytes;
        CameraHeadRecord record{};
        resetHeadRecord(record);
        // With both centres at 46, the clamp range takes in 33 and 40 as pans and 44 and 50 as
        // tilts. Old and loaded values then survive it unchanged.
        record.panCentre = 46, record.tiltCentre = 46;
        for (HeadPreset& preset : record.presets)
            preset.pan = 33, preset.tilt = 44;
        for (HeadPathPoint& point : record.path)
            point.pan = 33, point.tilt = 44;
        ASSERT_TRUE(loadPathFile(file("short.rmt"), record));
        for (int i = 0; i < KVO_HEAD_PRESETS; ++i)
            EXPECT_EQ(record.presets[i].pan, i < c.presetsFilled ? 40 : 33) << "preset " << i;
        for (int i = 0; i < KVO_HEAD_PATH_POINTS; ++i)
            EXPECT_EQ(record.path[i].tilt, i < c.pointsFilled ? 50 : 44) << "point " << i;
        EXPECT_EQ(record.targetPan, 0);
    }
    // Cut inside a preset's pan: three bytes of 0x7f7f7f on the old pan's top byte, then clamped.
    std::ofstream(file("cut.rmt"), std::ios::binary | std::ios::trunc) << std::string(3, '\x7f');
    CameraHeadRecord record{};
    resetHeadRecord(record);
    record.panCentre = 46, record.tiltCentre = 46;
    record.presets[0].pan = 33;
    ASSERT_TRUE(loadPathFile(file("cut.rmt"), record));
    // Pan 33 with three of its bytes overwritten lands far above the range. It clamps to the top,
    // panCentre 46 + 16 = 62.
    EXPECT_EQ(record.presets[0].pan, 46 + 16);

    // A file that does not exist, or a folder that does not exist, makes load and save report
    // false.
    EXPECT_FALSE(loadPathFile(file("missing.rmt"), record));
    EXPECT_FALSE(savePathFile(record, file("no/such/folder/x.rmt")));
}

TEST_F(PathFileTest, PointsFromAFileAreClampedIntoTheHeadsRange)
{
    // Extreme pans and tilts; a pan of 0 (an empty entry) stays 0. Centres 46/40: pan 24..56,
    // tilt 27..65; centres not reported yet: every place some head reaches, pan 14..78, tilt 11..81.
    struct Case {
        int32_t pan, tilt;
        int32_t centredPan, centredTilt, unknownPan, unknownTilt;
    } cases[] = {
        {INT32_MIN, INT32_MIN, 24, 27, 14, 11},
        {INT32_MAX, INT32_MAX, 56, 65, 78, 81},
        {-1, 300, 24, 65, 14, 81},
        {256, -256, 56, 27, 78, 11},
        {40, 50, 40, 50, 40, 50},
        {0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << ", " << c.tilt);
        CameraHeadRecord record{};
        resetHeadRecord(record);
        for (HeadPreset& preset : record.presets)
            preset.pan = c.pan, preset.tilt = c.tilt;
        for (HeadPathPoint& point : record.path)
            point.pan = c.pan, point.tilt = c.tilt;
        ASSERT_TRUE(savePathFile(record, file("extreme.rmt")));
        for (const bool centred : {true, false}) {
            CameraHeadRecord loaded{};
            resetHeadRecord(loaded);
            // Without this, reset leaves both centres at 0. The load reads that as not reported
            // yet and uses the widest range.
            if (centred)
                loaded.tiltCentre = 46, loaded.panCentre = 40;
            ASSERT_TRUE(loadPathFile(file("extreme.rmt"), loaded));
            const int32_t pan = centred ? c.centredPan : c.unknownPan;
            const int32_t tilt = centred ? c.centredTilt : c.unknownTilt;
            for (const HeadPreset& preset : loaded.presets)
                EXPECT_EQ(std::pair(preset.pan, preset.tilt), std::pair(pan, tilt)) << centred;
            for (const HeadPathPoint& point : loaded.path)
                EXPECT_EQ(std::pair(point.pan, point.tilt), std::pair(pan, tilt)) << centred;
        }
    }
}

// 180 'N' bytes give each name 12 non-zero bytes. The load keeps 11 of them and puts a zero in the
// last byte.
TEST_F(PathFileTest, PresetNamesFromAFileEndInsideTheirField)
{
    std::ofstream(file("long.rmt"), std::ios::binary) << std::string(180, 'N');
    CameraHeadRecord record{};
    ASSERT_TRUE(loadPathFile(file("long.rmt"), record));
    for (const HeadPreset& preset : record.presets)
        EXPECT_EQ(std::strlen(preset.name), 11u);
}

} // namespace
} // namespace kvo::app
