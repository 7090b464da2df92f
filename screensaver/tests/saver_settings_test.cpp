/*
 * Checks that readSaverSettings fills defaults for missing or unreadable keys, that
 * applyShowCorrections clamps values and reconciles related ones for a display depth, and that the
 * path-list, last-path and per-page write helpers round-trip through an INI QSettings. Each test
 * writes raw keys under Settings/ or a list group, reads them back into a SaverSettings and
 * compares fields.
 */
#include "saver_settings.h"

#include <kvo/testing/temp_dir.h>

#include <gtest/gtest.h>

using namespace vistrelle;

namespace {

class Settings : public ::testing::Test {
protected:
    kvo::test::TempDir dir;
    // The store lives in the fixture's temporary folder, so every test starts from an empty file.
    QSettings store{QString::fromStdString(dir.file("Vistrelle.conf")), QSettings::IniFormat};
};

} // namespace

TEST_F(Settings, EmptyStoreGivesTheDefaults)
{
    SaverSettings v = readSaverSettings(store);
    EXPECT_EQ(v.delay, 15);
    EXPECT_EQ(v.speed, 3);
    EXPECT_EQ(v.random, 1);
    EXPECT_EQ(v.reduceBig, 1);
    EXPECT_EQ(v.enlargeSmall, 1);
    EXPECT_EQ(v.showFileName, 0);
    EXPECT_EQ(v.showFileDate, 0);
    EXPECT_EQ(v.backColor, 0);
    EXPECT_EQ(v.fileNameColor, 0xFFFF);
    EXPECT_EQ(v.fileNameSize, 14);
    EXPECT_EQ(v.effectEnable, -1);
    EXPECT_EQ(v.exitMMove + v.exitMClick + v.exitKClick, 3);
    EXPECT_EQ(v.includeMid + v.includeWav + v.includeMP3 + v.includeWMA + v.sndRandom, 5);
    EXPECT_EQ(v.alphaBlend, 1);
    EXPECT_EQ(v.enableMonitorOff, 1);
    EXPECT_EQ(v.lastImageIndex, -1);
    EXPECT_EQ(v.lastSoundIndex, -1);
    EXPECT_TRUE(v.imagesPath.isEmpty());
    applyShowCorrections(v, 32);
    EXPECT_EQ(v.noTransitions, 0);
    EXPECT_EQ(v.effectEnable, -1);
    EXPECT_TRUE(readPathList(store, "Paths").isEmpty());
}

TEST_F(Settings, ShowCorrectsOutOfRangeValues)
{
    // field points at the SaverSettings member to check, so one table covers different fields.
    struct Case {
        const char* key;
        QVariant stored;
        int displayBits;
        int SaverSettings::*field;
        int expected;
    } cases[] = {
        {"Delay", 0, 32, &SaverSettings::delay, 15},
        {"Delay", 5000, 32, &SaverSettings::delay, 15},
        {"Delay", 3600, 32, &SaverSettings::delay, 3600},
        {"Delay", "soon", 32, &SaverSettings::delay, 15},
        {"Speed", 9, 32, &SaverSettings::speed, 6},
        {"Speed", -2, 32, &SaverSettings::speed, 0},
        {"FileNameSize", 2, 32, &SaverSettings::fileNameSize, 4},
        {"EffectEnable", -1, 8, &SaverSettings::effectEnable, ~(1 << 20)},
        {"EffectEnable", 1 << 20, 8, &SaverSettings::noTransitions, 1},
        {"EffectEnable", 1 << 25, 32, &SaverSettings::noTransitions, 1},
        {"EffectEnable", 1 << 24, 32, &SaverSettings::noTransitions, 0},
        {"EffectEnable", "4294967295", 32, &SaverSettings::effectEnable, -1},
    };
    // Traces: Delay 0, 5000 and the text soon fall back to 15 while 3600 is kept; Speed 9 clamps
    // to 6 and -2 to 0; FileNameSize 2 rises to 4; EffectEnable -1 at 8 bits loses bit 20; bit 20
    // at 8 bits or bit 25 at 32 bits sets noTransitions while bit 24 does not; the text 4294967295
    // reads as -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.toString().toStdString());
        store.clear();
        store.setValue(QString("Settings/") + c.key, c.stored);
        SaverSettings v = readSaverSettings(store);
        applyShowCorrections(v, c.displayBits);
        EXPECT_EQ(v.*c.field, c.expected);
    }
}

TEST_F(Settings, ExitChoicesAreCorrectedTogether)
{
    // All three exit choices off are corrected back to all on, and mouseCmd is then dropped.
    store.setValue("Settings/ExitMMove", 0);
    store.setValue("Settings/ExitMClick", 0);
    store.setValue("Settings/ExitKClick", 0);
    store.setValue("Settings/MouseCmd", 1);
    SaverSettings v = readSaverSettings(store);
    applyShowCorrections(v, 32);
    EXPECT_EQ(v.exitMMove + v.exitMClick + v.exitKClick, 3);
    EXPECT_EQ(v.mouseCmd, 0);  // a click ends the saver, so it cannot also pause it

    // With key exit on and click exit off, the stored choices stand and mouse commands stay.
    store.setValue("Settings/ExitMClick", 0);
    store.setValue("Settings/ExitKClick", 1);
    v = readSaverSettings(store);
    applyShowCorrections(v, 32);
    EXPECT_EQ(v.mouseCmd, 1);
    EXPECT_EQ(v.exitMClick, 0);
}

TEST_F(Settings, FolderListsSkipEmptyEntriesAndFallBackToTheSingleFolder)
{
    // Count bounds the read: Path3 is never looked at, and the empty Path1 is skipped.
    store.setValue("Paths/Count", 3);
    store.setValue("Paths/Path0", "/pictures/a");
    store.setValue("Paths/Path1", "");
    store.setValue("Paths/Path2", "/pictures/c");
    store.setValue("Paths/Path3", "/pictures/beyond-count");
    SaverSettings v = readSaverSettings(store);
    EXPECT_EQ(pictureFolders(store, v), QStringList({"/pictures/a", "/pictures/c"}));

    // With no list entries the single ImagesPath folder is used; a negative Count reads as an
    // empty list.
    store.setValue("Paths/Count", 0);
    store.setValue("Settings/ImagesPath", "/single");
    v = readSaverSettings(store);
    EXPECT_EQ(pictureFolders(store, v), QStringList({"/single"}));
    store.setValue("Paths/Count", -4);
    EXPECT_TRUE(readPathList(store, "Paths").isEmpty());

    writePathList(store, "SndPaths", {"/music/x", "/music/y"});
    EXPECT_EQ(readPathList(store, "SndPaths"), QStringList({"/music/x", "/music/y"}));
    writeLastPath(store, "Img", "/pictures/last");
    EXPECT_EQ(readLastPath(store, "Img"), "/pictures/last");
    EXPECT_TRUE(readLastPath(store, "Sound").isEmpty());
}

TEST_F(Settings, PagesWriteTheirOwnValuesOnly)
{
    SaverSettings v;
    v.delay = 42;
    v.speed = 5;
    v.backColor = 0x00336699;
    v.effectEnable = 0x1FFFFFF & ~(1 << 7);
    v.splitScreen = 1;  // set by hand only: no page writes it
    v.trace = 1;
    v.soundsPath = "/was/set";
    // Each mask writes only its own page's keys: SplitScreen is not written and Trace reads back
    // 0, while SoundsPath is written yet reads back empty rather than v.soundsPath.
    writeSaverSettings(store, v, kWrittenByImagesPage);
    writeSaverSettings(store, v, kWrittenByImagesOptions);
    writeSaverSettings(store, v, kWrittenBySoundsPage);
    store.sync();

    QSettings reopened(store.fileName(), QSettings::IniFormat);
    SaverSettings back = readSaverSettings(reopened);
    EXPECT_EQ(back.delay, 42);
    EXPECT_EQ(back.speed, 5);
    EXPECT_EQ(back.backColor, 0x00336699);
    EXPECT_EQ(back.effectEnable, v.effectEnable);
    EXPECT_EQ(back.splitScreen, 0);
    EXPECT_EQ(back.trace, 0);
    EXPECT_TRUE(back.soundsPath.isEmpty());
    EXPECT_TRUE(reopened.contains("Settings/SoundsPath"));
    EXPECT_FALSE(reopened.contains("Settings/SplitScreen"));

    // writeSettingInt stores one key, seen at once through the same store.
    writeSettingInt(store, "LastImageIndex", 17);
    EXPECT_EQ(readSaverSettings(store).lastImageIndex, 17);
}

TEST(SettingsColours, ColorRefKeepsBlueGreenRedOrder)
{
    // A COLORREF keeps red in the low byte: 0xFFFF is full red and green with no blue, and 0x11,
    // 0x22, 0x33 packs to 0x00332211.
    QColor yellow = colorFromColorRef(0xFFFF);
    EXPECT_EQ(yellow, QColor(255, 255, 0));
    EXPECT_EQ(colorRefFromColor(QColor(0x11, 0x22, 0x33)), 0x00332211);
}
