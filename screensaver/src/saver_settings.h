#pragma once
// The saver's settings, kept with QSettings under the organisation "Ombrelis" and the
// application "Vistrelle", in the groups Settings, Paths, SndPaths and LastPaths. A missing
// value, or one that is not a number where a number is expected, reads as its default;
// nothing is ever deleted. Colours are kept as 0x00BBGGRR integers.
// Owner: whoever holds the QSettings object (the GUI thread of the saver or its pages).
#include <QColor>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace vistrelle {

// Which page of the configuration sheet writes a value; kWrittenByNone values are set only
// by hand (or, LastImageIndex and LastSoundIndex, by the running saver).
enum SettingsWriter {
    kWrittenByNone,
    kWrittenByAboutPage,
    kWrittenByImagesPage,
    kWrittenByImagesOptions,
    kWrittenByAdvancedOptions,
    kWrittenBySoundsPage,
    kWrittenBySaver,
};

struct SaverSettings {
    int trace = 0;
    int alphaBlend = 1;
    int disableMultiMonitor = 0;
    int splitScreen = 0;
    int delay = 15;
    int recursive = 1;
    int speed = 3;
    int random = 1;
    int reduceBig = 1;
    int enlargeSmall = 1;
    int randPositions = 0;
    int noTransitions = 0;
    int effectEnable = -1;
    int saveLastImage = 1;
    int lastImageIndex = -1;
    int showFileName = 0;
    int showFileExt = 0;
    int showFileDate = 0;
    int showFileTime = 0;
    int backColor = 0;
    int fileNameColor = 0xFFFF;
    int fileNameBColor = 0;
    int fileNameSize = 14;
    int exitMMove = 1;
    int exitMClick = 1;
    int exitKClick = 1;
    int keyCmd = 0;
    int mouseCmd = 0;
    int rebuildList = 0;
    int exitSetWallpaper = 0;
    int enableMonitorOff = 1;
    QString imagesPath;
    int sndUseMCI = 0;
    int sndRecursive = 1;
    int sndRandom = 1;
    int includeMid = 1;
    int includeWav = 1;
    int includeMP3 = 1;
    int includeWMA = 1;
    int saveLastSound = 1;
    int lastSoundIndex = -1;
    QString soundsPath;
};

constexpr int kEffectCount = 25;
constexpr int kDissolveEffect = 20;

// The saver's own QSettings (user scope, native format).
std::unique_ptr<QSettings> openSaverSettings();

SaverSettings readSaverSettings(QSettings& settings);
// Writes the values that `writer` owns (every value for kWrittenByNone is not offered: pass
// the page whose values are to be written).
void writeSaverSettings(QSettings& settings, const SaverSettings& values, SettingsWriter writer);
// One integer of group Settings, e.g. the saver's LastImageIndex after each picture.
void writeSettingInt(QSettings& settings, const char* key, int value);

// The corrections the show applies after reading, for a display of `displayBits` bits per
// pixel; the registry is not touched. Afterwards noTransitions is 1 when no effect is left.
void applyShowCorrections(SaverSettings& values, int displayBits);

// Caps on what a folder list read from the settings may hold.
constexpr int kMaxPathListCount = 1000;
constexpr int kMaxFolderNameLength = 4096;
// The folders of Paths or SndPaths: Count entries "Path%d" (at most kMaxPathListCount), empty
// ones and names longer than kMaxFolderNameLength skipped.
QStringList readPathList(QSettings& settings, const QString& section);
// Writes the folders as Path0.. in order, then Count.
void writePathList(QSettings& settings, const QString& section, const QStringList& folders);
// The picture folders: Paths, or ImagesPath alone while Paths is empty.
QStringList pictureFolders(QSettings& settings, const SaverSettings& values);

QString readLastPath(QSettings& settings, const char* key);  // "Img" or "Sound"
void writeLastPath(QSettings& settings, const char* key, const QString& folder);

// 0x00BBGGRR to a colour and back.
inline QColor colorFromColorRef(int ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
inline int colorRefFromColor(const QColor& c) { return c.red() | c.green() << 8 | c.blue() << 16; }

} // namespace vistrelle
