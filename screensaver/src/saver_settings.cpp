/*
 * Reads and writes the saver's settings through QSettings. One table pairs each integer key of
 * group Settings with its SaverSettings field and the page that writes it, so reading and writing
 * walk the same list. Text values and folder lists are read separately, with caps on count and
 * length. applyShowCorrections adjusts the values read before the show uses them and writes
 * nothing back.
 */
#include "saver_settings.h"

#include <algorithm>
#include <cstdint>

namespace vistrelle {
namespace {

// The field is a pointer to member, so one loop can read or write any integer of SaverSettings
// through its entry.
struct IntSetting {
    const char* key;
    int SaverSettings::*field;
    SettingsWriter writer;
};

// Every integer of group Settings; the defaults are those of SaverSettings.
const IntSetting intSettings[] = {
    {"Trace", &SaverSettings::trace, kWrittenByAboutPage},
    {"AlphaBlend", &SaverSettings::alphaBlend, kWrittenByNone},
    {"DisableMultiMonitor", &SaverSettings::disableMultiMonitor, kWrittenByNone},
    {"SplitScreen", &SaverSettings::splitScreen, kWrittenByNone},
    {"Delay", &SaverSettings::delay, kWrittenByImagesPage},
    {"Recursive", &SaverSettings::recursive, kWrittenByImagesPage},
    {"Speed", &SaverSettings::speed, kWrittenByImagesPage},
    {"Random", &SaverSettings::random, kWrittenByImagesOptions},
    {"ReduceBig", &SaverSettings::reduceBig, kWrittenByImagesOptions},
    {"EnlargeSmall", &SaverSettings::enlargeSmall, kWrittenByImagesOptions},
    {"RandPositions", &SaverSettings::randPositions, kWrittenByImagesOptions},
    {"NoTransitions", &SaverSettings::noTransitions, kWrittenByImagesOptions},
    {"EffectEnable", &SaverSettings::effectEnable, kWrittenByImagesOptions},
    {"SaveLastImage", &SaverSettings::saveLastImage, kWrittenByImagesOptions},
    {"LastImageIndex", &SaverSettings::lastImageIndex, kWrittenBySaver},
    {"ShowFileName", &SaverSettings::showFileName, kWrittenByImagesOptions},
    {"ShowFileExt", &SaverSettings::showFileExt, kWrittenByNone},
    {"ShowFileDate", &SaverSettings::showFileDate, kWrittenByImagesOptions},
    {"ShowFileTime", &SaverSettings::showFileTime, kWrittenByImagesOptions},
    {"BackColor", &SaverSettings::backColor, kWrittenByImagesOptions},
    {"FileNameColor", &SaverSettings::fileNameColor, kWrittenByImagesOptions},
    {"FileNameBColor", &SaverSettings::fileNameBColor, kWrittenByImagesOptions},
    {"FileNameSize", &SaverSettings::fileNameSize, kWrittenByImagesOptions},
    {"ExitMMove", &SaverSettings::exitMMove, kWrittenByAdvancedOptions},
    {"ExitMClick", &SaverSettings::exitMClick, kWrittenByAdvancedOptions},
    {"ExitKClick", &SaverSettings::exitKClick, kWrittenByAdvancedOptions},
    {"KeyCmd", &SaverSettings::keyCmd, kWrittenByAdvancedOptions},
    {"MouseCmd", &SaverSettings::mouseCmd, kWrittenByAdvancedOptions},
    {"RebuildList", &SaverSettings::rebuildList, kWrittenByAdvancedOptions},
    {"ExitSetWallpaper", &SaverSettings::exitSetWallpaper, kWrittenByAdvancedOptions},
    {"EnableMonitorOff", &SaverSettings::enableMonitorOff, kWrittenByNone},
    {"SndUseMCI", &SaverSettings::sndUseMCI, kWrittenByNone},
    {"SndRecursive", &SaverSettings::sndRecursive, kWrittenBySoundsPage},
    {"SndRandom", &SaverSettings::sndRandom, kWrittenBySoundsPage},
    {"IncludeMid", &SaverSettings::includeMid, kWrittenBySoundsPage},
    {"IncludeWav", &SaverSettings::includeWav, kWrittenBySoundsPage},
    {"IncludeMP3", &SaverSettings::includeMP3, kWrittenBySoundsPage},
    {"IncludeWMA", &SaverSettings::includeWMA, kWrittenBySoundsPage},
    {"SaveLastSound", &SaverSettings::saveLastSound, kWrittenBySoundsPage},
    {"LastSoundIndex", &SaverSettings::lastSoundIndex, kWrittenBySaver},
};

// Gives the fallback when the key is absent, not a whole number, or outside INT32_MIN..UINT32_MAX;
// otherwise the low 32 bits as an int: stored 4294967295 becomes 0xFFFFFFFF and so -1, and a
// stored -1 stays -1.
int readInt(QSettings& settings, const QString& key, int fallback)
{
    QVariant v = settings.value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    // Colours and masks are written as 32-bit patterns (EffectEnable is -1 by default):
    // read them back as the same pattern whether stored signed or unsigned.
    qlonglong n = v.toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return fallback;
    return int(uint32_t(n));
}

// An absent value, or one that cannot become a string, reads as an empty string.
QString readText(QSettings& settings, const QString& key)
{
    QVariant v = settings.value(key);
    return v.isValid() && v.canConvert<QString>() ? v.toString() : QString();
}

} // namespace

std::unique_ptr<QSettings> openSaverSettings()
{
    // User scope with this organisation and application name picks the current user's own store in
    // the platform's native format.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Ombrelis", "Vistrelle");
}

SaverSettings readSaverSettings(QSettings& settings)
{
    SaverSettings values;
    settings.beginGroup("Settings");
    // Each fallback is the field's value in the freshly made SaverSettings, so a missing key keeps
    // the struct's default.
    for (const IntSetting& s : intSettings)
        values.*s.field = readInt(settings, s.key, values.*s.field);
    values.imagesPath = readText(settings, "ImagesPath");
    values.soundsPath = readText(settings, "SoundsPath");
    settings.endGroup();
    return values;
}

void writeSaverSettings(QSettings& settings, const SaverSettings& values, SettingsWriter writer)
{
    settings.beginGroup("Settings");
    // Only entries owned by the given writer are written; kWrittenByNone writes no integer at all.
    for (const IntSetting& s : intSettings)
        if (s.writer == writer && writer != kWrittenByNone)
            settings.setValue(s.key, values.*s.field);
    // The sounds page also sets SoundsPath to an empty string.
    if (writer == kWrittenBySoundsPage)
        settings.setValue("SoundsPath", QString());
    settings.endGroup();
}

void writeSettingInt(QSettings& settings, const char* key, int value)
{
    settings.beginGroup("Settings");
    settings.setValue(key, value);
    settings.endGroup();
}

void applyShowCorrections(SaverSettings& v, int displayBits)
{
    // When every exit is off, all three are turned back on, so the show can always be ended from
    // the mouse or keys.
    if (!v.exitMMove && !v.exitMClick && !v.exitKClick)
        v.exitMMove = v.exitMClick = v.exitKClick = 1;
    // Exit on mouse click wins over the mouse commands.
    if (v.exitMClick)
        v.mouseCmd = 0;
    if (v.fileNameSize < 4)
        v.fileNameSize = 4;
    // A delay of 0 or 4000 becomes 15; 1 to 3600 is kept.
    if (v.delay < 1 || v.delay > 3600)
        v.delay = 15;
    v.speed = std::clamp(v.speed, 0, 6);
    // At 8 bits per pixel or fewer, the dissolve effect's bit (bit 20) is cleared.
    if (displayBits <= 8)
        v.effectEnable &= ~(1 << kDissolveEffect);
    // Only bits 0 to 24 name effects: effectEnable equal to 1 << 25 has none of them, so
    // noTransitions becomes 1.
    if ((uint32_t(v.effectEnable) & ((1u << kEffectCount) - 1)) == 0)
        v.noTransitions = 1;
}

QStringList readPathList(QSettings& settings, const QString& section)
{
    QStringList folders;
    settings.beginGroup(section);
    // Count and the names come from a file anyone may edit: a huge Count would make the scan
    // ask for millions of keys, an endless name would be no folder of this machine.
    const int count = std::min(readInt(settings, "Count", 0), kMaxPathListCount);
    // Reads Path0 up to Path(count-1); a zero or negative Count gives an empty list.
    for (int i = 0; i < count; ++i) {
        QString folder = readText(settings, QString("Path%1").arg(i));
        if (!folder.isEmpty() && folder.size() <= kMaxFolderNameLength)
            folders.push_back(folder);
    }
    settings.endGroup();
    return folders;
}

void writePathList(QSettings& settings, const QString& section, const QStringList& folders)
{
    settings.beginGroup(section);
    for (qsizetype i = 0; i < folders.size(); ++i)
        settings.setValue(QString("Path%1").arg(i), folders[i]);
    // Count is written last; entries beyond it left from a longer earlier list stay stored, but
    // readPathList stops at Count and never reads them.
    settings.setValue("Count", int(folders.size()));
    settings.endGroup();
}

QStringList pictureFolders(QSettings& settings, const SaverSettings& values)
{
    QStringList folders = readPathList(settings, "Paths");
    // ImagesPath is used only when Paths yields no folder at all.
    if (folders.isEmpty() && !values.imagesPath.isEmpty())
        folders.push_back(values.imagesPath);
    return folders;
}

QString readLastPath(QSettings& settings, const char* key)
{
    // The key is looked up inside group LastPaths, apart from Settings.
    settings.beginGroup("LastPaths");
    QString folder = readText(settings, key);
    settings.endGroup();
    return folder;
}

void writeLastPath(QSettings& settings, const char* key, const QString& folder)
{
    settings.beginGroup("LastPaths");
    settings.setValue(key, folder);
    settings.endGroup();
}

} // namespace vistrelle
