/*
 * Tests the slide-show pipeline: fitting a picture onto a 1024 x 768 display, loading the next
 * file from a chooser, caption text and drawing, effect selection, the trace log file, the XDG
 * folders and the desktop wallpaper setter. FixedRandom replays a queue of answers and records
 * each range it is asked for, so random placement and effect picks are predictable and checkable.
 * Trace lines reach keepTrace through setTraceSink and are stored in the shared traced list under
 * tracedLock. Each fixture that reads traces clears the list and installs the sink in SetUp and
 * removes it in TearDown, so tracedContains sees only the current test's lines.
 */
#include "saver_files.h"
#include "saver_test_app.h"
#include "slide_show.h"
#include "trace_log.h"
#include "wallpaper.h"

#include <kvo/testing/scoped_env.h>
#include <kvo/testing/temp_dir.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <sys/stat.h>

using namespace vistrelle;
using vistrelle::test::solidPicture;

namespace {

// Replays the queued answers in order, each reduced modulo the asked range; once the queue is
// empty every answer is 0.
class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(std::deque<uint32_t> answers) : answers_(std::move(answers)) {}
    // Records n before answering. A range of 0 yields 0 so a % n never divides by zero; e.g.
    // answer 7 with n = 924 gives 7, answer 1000 gives 76.
    uint32_t next(uint32_t n) override
    {
        asked.push_back(n);
        const uint32_t a = answers_.empty() ? 0 : answers_.front();
        if (!answers_.empty())
            answers_.pop_front();
        return n ? a % n : 0;
    }
    // Every n passed to next, in call order, zero ranges included.
    std::vector<uint32_t> asked;

private:
    std::deque<uint32_t> answers_;
};

// Captured trace lines for the running test; every read and write goes through tracedLock.
std::vector<std::string> traced;
std::mutex tracedLock;
void keepTrace(const std::string& line)
{
    std::lock_guard guard(tracedLock);
    traced.push_back(line);
}

// Substring match, so a test can find a trace line by its distinctive part without its full text.
bool tracedContains(const std::string& text)
{
    std::lock_guard guard(tracedLock);
    for (const std::string& line : traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class Pipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vistrelle::test::saverTestApp(); }
    // Clearing before installing the sink keeps lines from an earlier test from satisfying
    // tracedContains here.
    void SetUp() override
    {
        std::lock_guard guard(tracedLock);
        traced.clear();
        setTraceSink(keepTrace);
    }
    // Unhooks the sink so later tests outside this fixture do not write into traced.
    void TearDown() override { setTraceSink(nullptr); }

    // The display picture as an image, with `back` for the background colour.
    QImage fit(int w, int h, bool stretch, SaverSettings s, RandomSource& random)
    {
        // The whole picture is red, so any red pixel shows where the picture landed and any other
        // colour is background.
        CBitmapEx picture = solidPicture(w, h, Qt::red);
        CBitmapEx display;
        // The target is always 1024 x 768; each call is expected to return 0.
        EXPECT_EQ(ResizeBmp(display, picture, 1024, 768, stretch, s, random), 0);
        return display.toImage();
    }
    static bool red(const QImage& i, int x, int y) { return i.pixelColor(x, y) == QColor(Qt::red); }
};

} // namespace

TEST_F(Pipeline, PicturesAreFittedScaledCentredOrPlacedAtRandom)
{
    SaverSettings s;
    s.backColor = 0x00FF0000;  // blue, as 0x00BBGGRR
    // An empty queue answers 0 to anything; the fitted cases below do not check what it was asked.
    FixedRandom none({});
    // A small picture scaled up keeps its aspect ratio: 768 x 768, centred.
    QImage up = fit(100, 100, true, s, none);
    EXPECT_EQ(up.size(), QSize(1024, 768));
    // 768 x 768 centred across 1024 starts at (1024 - 768) / 2 = 128, so column 127 is background
    // and columns 128..895 are red.
    EXPECT_EQ(up.pixelColor(127, 384), QColor(Qt::blue));
    EXPECT_TRUE(red(up, 128, 384));
    EXPECT_TRUE(red(up, 895, 384));
    EXPECT_FALSE(red(up, 896, 384));
    // A wide picture unscaled is drawn from its left edge and centred vertically (y = 134).
    QImage wide = fit(2000, 500, false, s, none);
    // Height 500 in 768 starts at (768 - 500) / 2 = 134, so rows 134..633 are red; the 2000-wide
    // picture is clipped at the right, so column 1023 is still red.
    EXPECT_FALSE(red(wide, 0, 133));
    EXPECT_TRUE(red(wide, 0, 134));
    EXPECT_TRUE(red(wide, 1023, 633));
    EXPECT_FALSE(red(wide, 0, 634));
    // Scaled down: 1024 x 512 centred, background above and below.
    QImage down = fit(2000, 1000, true, s, none);
    // 2000 x 1000 scaled to width 1024 is 512 high; (768 - 512) / 2 = 128, so rows 128..639 hold
    // the picture.
    EXPECT_FALSE(red(down, 500, 127));
    EXPECT_TRUE(red(down, 500, 128));
    EXPECT_TRUE(red(down, 500, 639));
    EXPECT_FALSE(red(down, 500, 640));
    // At random: x in 0..923, y in 0..667.
    s.randPositions = 1;
    FixedRandom place({7, 9});
    QImage placed = fit(100, 100, false, s, place);
    // The ranges asked are the free space, 1024 - 100 = 924 across then 768 - 100 = 668 down;
    // answers 7 and 9 put the 100 x 100 picture at columns 7..106 and rows 9..108.
    EXPECT_EQ(place.asked, (std::vector<uint32_t>{924, 668}));
    EXPECT_TRUE(red(placed, 7, 9));
    EXPECT_FALSE(red(placed, 6, 9));
    EXPECT_FALSE(red(placed, 7, 8));
    EXPECT_TRUE(red(placed, 106, 108));
    EXPECT_FALSE(red(placed, 107, 108));
    // A random placement is also traced with its position and the display width.
    EXPECT_TRUE(tracedContains("ResizeBmp: Random pos=7,9 Width=1024"));
}

TEST_F(Pipeline, LoadSkipsMissingFilesAndRefusesUnknownExtensions)
{
    kvo::test::TempDir dir;
    const QString root = QString::fromStdString(dir.path());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Only b.png is a real picture: a.png is never created, and c.txt is an empty file with an
    // extension the loader refuses.
    ASSERT_TRUE(image.save(root + "/b.png"));
    QFile text(root + "/c.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    FixedRandom random({});
    SlideChooser chooser(random, {});
    chooser.setList({root + "/a.png", root + "/b.png", root + "/c.txt"});
    SaverSettings s;
    // With random = 0 the chooser walks the list in order, as the two loads below show: a, then b,
    // then c.
    s.random = 0;
    CBitmapEx display;
    LoadNewBitmap(chooser, s, 80, 60, false, display, random);  // a is gone: b instead
    EXPECT_TRUE(tracedContains("Can't find file " + (root + "/a.png").toStdString()));
    ASSERT_FALSE(display.isEmpty());
    // b's 40 x 30 picture unscaled in 80 x 60 covers 20..59 by 15..44, so the middle pixel (40,
    // 30) is green.
    EXPECT_EQ(display.toImage().pixelColor(40, 30), QColor(Qt::green));
    // This load reaches c.txt; the display comes back empty rather than keeping b, and the refusal
    // names the file and its extension.
    LoadNewBitmap(chooser, s, 80, 60, false, display, random);
    EXPECT_TRUE(display.isEmpty());
    EXPECT_TRUE(tracedContains("Unexpected file extension: file=" + (root + "/c.txt").toStdString() + " ext=txt"));
}

TEST_F(Pipeline, CaptionsShowNameDateAndTimeAsSet)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Modified and created times differ, so each case shows which of the two it used.
    const FileTimes times{QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QDateTime(QDate(2020, 1, 2), QTime(8, 30))};
    // The expected strings use toLocalTime and the same English locale that captionText receives.
    const QString modifiedLong = english.toString(times.modified.toLocalTime().date(), QLocale::LongFormat);
    const QString createdShort = english.toString(times.created.toLocalTime().date(), QLocale::ShortFormat);
    const QString modifiedTime = english.toString(times.modified.toLocalTime().time(), QLocale::ShortFormat);
    // From the cases: name 1 is the base name, 2 the full path; ext adds the extension; date 3 is
    // the long modified date, 2 the short created date; time adds the modified time; name and date
    // are joined by two spaces.
    struct Case {
        int name, ext, date, time;
        QString expected;
    } cases[] = {
        {0, 0, 0, 0, ""},
        {1, 0, 0, 0, "a"},
        {1, 1, 0, 0, "a.jpg"},
        {2, 0, 0, 0, "/pics/a.jpg"},
        {1, 0, 3, 1, "a  " + modifiedLong + " " + modifiedTime},
        {0, 0, 2, 0, createdShort},
        {0, 0, 0, 1, ""},  // a time without a date shows nothing
    };
    for (const Case& c : cases) {
        SaverSettings s;
        s.showFileName = c.name;
        s.showFileExt = c.ext;
        s.showFileDate = c.date;
        s.showFileTime = c.time;
        EXPECT_EQ(captionText(s, "/pics/a.jpg", times, english), c.expected);
    }
    SaverSettings s;
    s.showFileDate = 1;
    EXPECT_EQ(captionText(s, "/gone.jpg", FileTimes{}, english), "");  // no times, no date

    // Drawn centred 6 pixels above the bottom: yellow text over a black outline.
    QImage screen(400, 100, QImage::Format_RGB32);
    screen.fill(Qt::blue);
    s.fileNameSize = 20;
    drawCaption(screen, "WWWW", s);
    int yellow = 0, lowest = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            if (screen.pixelColor(x, y) == QColor(Qt::yellow)) {
                ++yellow;
                lowest = std::max(lowest, y);
            }
    // More than 20 yellow pixels, with the lowest in rows 71..93: the text sits near the bottom of
    // the 100-row screen but clear of its last rows.
    EXPECT_GT(yellow, 20);
    EXPECT_GT(lowest, 70);
    EXPECT_LT(lowest, 94);
}

TEST(Effects, OnlyEnabledEffectsArePicked)
{
    // -1 has every bit set, enabling all 25 effects.
    EXPECT_EQ(enabledEffects(-1).size(), 25u);
    // Bit n enables effect n: bits 0 and 20 give effects 0 and 20.
    EXPECT_EQ(enabledEffects(0x00100001), (std::vector<int>{0, 20}));
    // Bits 25..30 name no effect, so nothing is enabled.
    EXPECT_TRUE(enabledEffects(0x7E000000).empty());
    FixedRandom random({1});
    // Answer 1 modulo the two candidates picks the second, 9.
    EXPECT_EQ(PickEffect({3, 9}, random), 9);
    // An empty candidate list gives -1.
    EXPECT_EQ(PickEffect({}, random), -1);
}

class Files : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vistrelle::test::saverTestApp(); }
    kvo::test::TempDir dir;
    // Permission bits from lstat, or -1 if the path is missing; lstat judges a link by itself, not
    // by its target.
    static int mode(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    // An empty array when the file cannot be opened, which differs from every non-empty expected
    // content.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Files, TraceLogReplacesALinkAt0600AndWritesItsHeaderFirst)
{
    const QString root = QString::fromStdString(dir.path());
    const QString victim = root + "/victim";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    // The log path is a symlink to victim before the log opens.
    ASSERT_TRUE(QFile::link(victim, root + "/Vistrelle.log"));
    {
        // Each string from the header callback becomes a line, the empty one a blank line, all
        // written before any logged line.
        TraceLogFile log(root + "/Vistrelle.log", [] { return std::vector<std::string>{"Vistrelle v1.2.3", ""}; });
        log.line("StartType= 0");
        log.line("ScrInit");
    }
    // Leaving the block destroyed the log: victim keeps its text, the link became a regular file
    // of mode 0600, and the header precedes the two lines.
    EXPECT_EQ(read(victim), "keep");
    EXPECT_FALSE(QFileInfo(root + "/Vistrelle.log").isSymLink());
    EXPECT_EQ(mode(root + "/Vistrelle.log"), 0600);
    EXPECT_EQ(read(root + "/Vistrelle.log"), "Vistrelle v1.2.3\n\nStartType= 0\nScrInit\n");
    // A log that cannot be made drops its lines.
    TraceLogFile nowhere(root + "/missing/Vistrelle.log", {});
    nowhere.line("dropped");
    EXPECT_FALSE(nowhere.isOpen());
}

TEST_F(Files, FoldersFollowTheXdgVariables)
{
    const std::string root = dir.path();
    // ScopedEnv sets the variable for this test and restores it afterwards.
    kvo::test::ScopedEnv state("XDG_STATE_HOME", root + "/state");
    kvo::test::ScopedEnv data("XDG_DATA_HOME", root + "/data");
    EXPECT_EQ(saverStateFolder(), QString::fromStdString(root + "/state/vistrelle"));
    EXPECT_EQ(GetAppDataPath("Wallpaper.bmp"), QString::fromStdString(root + "/data/vistrelle/Wallpaper.bmp"));
    // Asking for a data path leaves the vistrelle folder in place with mode 0700.
    EXPECT_EQ(mode(QString::fromStdString(root + "/data/vistrelle")), 0700);
}

class Wallpaper : public Files {
protected:
    // Repeats the Pipeline trace hook on top of the Files temporary folder, since these tests
    // check trace lines.
    void SetUp() override
    {
        std::lock_guard guard(tracedLock);
        traced.clear();
        setTraceSink(keepTrace);
    }
    void TearDown() override { setTraceSink(nullptr); }

    // A setter on PATH that writes each argument on a line of its own.
    void fakeSetter(const QString& bin, const QString& name)
    {
        QDir().mkpath(bin);
        QFile script(bin + "/" + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each run appends its arguments one per line to <script>.args, then a -- line, so several
        // calls can be told apart and an argument with spaces or shell characters stays on one
        // line.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\necho -- >> \"$0.args\"\n");
        script.close();
        // Owner read, write and execute: enough for the script to be found and run through PATH.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

TEST_F(Wallpaper, TheDesktopsSetterGetsThePictureAsOneArgumentAndNoShellRuns)
{
    // A data folder whose name a shell would take apart.
    const QString root = QString::fromStdString(dir.path());
    const QString data = root + "/my pics;$(touch pwned)";
    const QString bin = root + "/bin";
    fakeSetter(bin, "gsettings");
    // PATH holds only the fake bin, so no other setter can be found.
    kvo::test::ScopedEnv path("PATH", bin.toStdString());
    kvo::test::ScopedEnv xdg("XDG_DATA_HOME", data.toStdString());
    // A GNOME session, for which gsettings is the setter expected.
    kvo::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::string("ubuntu:GNOME"));
    const QString bmp = data + "/vistrelle/Wallpaper.bmp";
    QDir().mkpath(data + "/vistrelle");
    ASSERT_TRUE(QFile::link(root + "/victim", bmp));  // a planted link is replaced, not followed

    CBitmapEx shown = vistrelle::test::solidPicture(64, 48, Qt::red);
    // SetWallpaper returns the path of the setter it ran.
    EXPECT_EQ(SetWallpaper(shown), bin + "/gsettings");
    // victim was never created, so writing through the link would have made it; its absence shows
    // the link was replaced.
    EXPECT_FALSE(QFileInfo::exists(root + "/victim"));
    EXPECT_FALSE(QFileInfo(bmp).isSymLink());
    EXPECT_EQ(mode(bmp), 0600);
    QImage written(bmp);
    ASSERT_EQ(written.size(), QSize(64, 48));
    EXPECT_EQ(written.pixelColor(10, 10), QColor(Qt::red));
    // The picture goes as a file URI; the three gsettings calls, picture-uri, picture-options
    // centered and picture-uri-dark, each arrive as separate arguments with the URI unchanged.
    const QString uri = QUrl::fromLocalFile(bmp).toString();
    EXPECT_EQ(QString::fromUtf8(read(bin + "/gsettings.args")),
              "set\norg.gnome.desktop.background\npicture-uri\n" + uri + "\n--\n"
              "set\norg.gnome.desktop.background\npicture-options\ncentered\n--\n"
              "set\norg.gnome.desktop.background\npicture-uri-dark\n" + uri + "\n--\n");
    // No pwned file in either folder, so the $(...) in the data path was never evaluated.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(root + "/pwned"));
}

TEST_F(Wallpaper, OtherDesktopsFallBackToFehAndAMissingSetterIsLogged)
{
    const QString root = QString::fromStdString(dir.path());
    const QString bin = root + "/bin";
    kvo::test::ScopedEnv xdg("XDG_DATA_HOME", (root + "/data").toStdString());
    // A desktop with no setter of its own, so only the fallback found on PATH can apply.
    kvo::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::string("Sway"));
    QDir().mkpath(bin);
    kvo::test::ScopedEnv path("PATH", bin.toStdString());
    CBitmapEx shown = vistrelle::test::solidPicture(8, 8, Qt::red);
    // With an empty bin nothing runs and an empty string is returned, yet the bitmap is still
    // written.
    EXPECT_EQ(SetWallpaper(shown), QString());
    EXPECT_TRUE(tracedContains("no wallpaper setter found for the desktop \"Sway\""));
    EXPECT_TRUE(QFileInfo::exists(root + "/data/vistrelle/Wallpaper.bmp"));

    // Once feh is on PATH it is run with --no-fehbg, --bg-center and the plain file path rather
    // than a URI.
    fakeSetter(bin, "feh");
    EXPECT_EQ(SetWallpaper(shown), bin + "/feh");
    EXPECT_EQ(QString::fromUtf8(read(bin + "/feh.args")),
              "--no-fehbg\n--bg-center\n" + root + "/data/vistrelle/Wallpaper.bmp\n--\n");
    // Nothing on screen: nothing written, nothing run.
    EXPECT_EQ(SetWallpaper(CBitmapEx()), QString());
}
