// The camera head records' starting values and limits, and the path files that keep a head's
// presets and path byte for byte.
#include "camera_records/head_records.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace kvo::app {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
        record.presetIndex = record.moveTickMs = record.step = record.sweepKind = c.in;
        record.wirelessChannel = record.command = c.in;
        clampHeadRecord(record);
        EXPECT_EQ(record.presetIndex, c.presetIndex);
        EXPECT_EQ(record.moveTickMs, c.moveTickMs);
        EXPECT_EQ(record.step, c.step);
        EXPECT_EQ(record.sweepKind, c.sweepKind);
        EXPECT_EQ(record.wirelessChannel, c.channel);
        EXPECT_EQ(record.command, c.command);
        for (const HeadPreset& preset : record.presets)
            EXPECT_LT(strnlen(preset.name, sizeof preset.name), sizeof preset.name);
    }
}

class PathFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string file(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
};

TEST_F(PathFileTest, AFileHoldsThePresetsThenThePathExactlyAsTheRecordHasThem)
{
    CameraHeadRecord record = patterned();
    for (HeadPreset& preset : record.presets)
        preset.name[sizeof preset.name - 1] = '\0';
    ASSERT_TRUE(savePathFile(record, file("Default.rmt")));
    const std::string bytes = readFile(file("Default.rmt"));
    ASSERT_EQ(bytes.size(), 180u);
    EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const char*>(&record) + 28, 180), 0);

    CameraHeadRecord loaded{};
    resetHeadRecord(loaded);
    loaded.currentPan = 42;
    ASSERT_TRUE(loadPathFile(file("Default.rmt"), loaded));
    EXPECT_EQ(std::memcmp(&loaded.presets, &record.presets, 180), 0);
    EXPECT_EQ(loaded.currentPan, 42);

    ASSERT_TRUE(savePathFile(loaded, file("Again.rmt")));
    EXPECT_EQ(readFile(file("Again.rmt")), bytes);
}

TEST_F(PathFileTest, ADamagedFileKeepsWhatTheRecordHad)
{
    for (std::size_t size : {0u, 100u, 179u, 181u, 4096u}) {
        SCOPED_TRACE(size);
        std::ofstream(file("bad.rmt"), std::ios::binary | std::ios::trunc) << std::string(size, '\x55');
        CameraHeadRecord record{};
        resetHeadRecord(record);
        const CameraHeadRecord before = record;
        EXPECT_FALSE(loadPathFile(file("bad.rmt"), record));
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
    CameraHeadRecord record{};
    EXPECT_FALSE(loadPathFile(file("missing.rmt"), record));
    EXPECT_FALSE(savePathFile(record, file("no/such/folder/x.rmt")));
}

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
