// The screen saver as the desktop starts it: the real Vistrelle program, off screen, on a
// folder of generated pictures. Its windows' grabs show what a user would see.
#include "kvo/testing/child_process.h"

#include <kvo/testing/temp_dir.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

// The line channel preloaded into the program: lib/ of the build, beside this test's bin/.
std::string controlModule()
{
    // Finds the test binary through /proc/self/exe and goes two folders up from it, so a test at
    // build/bin/saver_test yields build/lib/libkvo_saver_control.so.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "lib" / "libkvo_saver_control.so").string();
}

// Each test gets a fresh TempDir. The constructor fills it with folders, three pictures and a
// settings file, and env() points the program's XDG folders into it, so every run reads only this
// config and writes its log under state.
class Saver : public ::testing::Test {
protected:
    Saver()
    {
        root = QString::fromStdString(dir.path());
        for (const char* folder : {"/config/Ombrelis", "/state", "/data", "/grabs", "/pics"})
            QDir().mkpath(root + folder);
        // Each picture is a single colour, so a grab's centre pixel shows which file is on screen.
        // The red, green, blue order is the order the run-mode test expects.
        const std::pair<const char*, QColor> pictures[] = {{"a.bmp", Qt::red}, {"b.png", Qt::green}, {"c.jpg", Qt::blue}};
        for (const auto& [name, colour] : pictures) {
            QImage image(320, 240, QImage::Format_RGB32);
            image.fill(colour);
            image.save(root + "/pics/" + name, nullptr, 95);
        }
        QSettings s(root + "/config/Ombrelis/Vistrelle.conf", QSettings::IniFormat);
        s.setValue("Settings/Delay", 1);
        s.setValue("Settings/Speed", 6);
        // Only bit 4 of EffectEnable is set; the run-mode test later expects the log to name
        // "Effect 4".
        s.setValue("Settings/EffectEnable", 1 << 4);
        s.setValue("Settings/ShowFileName", 1);
        s.setValue("Settings/FileNameSize", 24);
        s.setValue("Settings/Trace", 1);
        s.setValue("Paths/Count", 1);
        s.setValue("Paths/Path0", root + "/pics");
    }

    // Opens the same ini file again; QSettings writes it out when s is destroyed. Tests call this
    // before start(), so the program sees the value at launch.
    void set(const QString& key, const QVariant& value)
    {
        QSettings s(root + "/config/Ombrelis/Vistrelle.conf", QSettings::IniFormat);
        s.setValue(key, value);
    }

    std::map<std::string, std::string> env() const
    {
        // XDG_RUNTIME_DIR is the temp dir itself. LD_PRELOAD brings in the control module, whose
        // events waitFor reads and whose commands send writes.
        return {{"XDG_CONFIG_HOME", (root + "/config").toStdString()},
                {"XDG_STATE_HOME", (root + "/state").toStdString()},
                {"XDG_DATA_HOME", (root + "/data").toStdString()},
                {"XDG_RUNTIME_DIR", dir.path()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"LD_PRELOAD", controlModule()},
                {"KVO_SAVER_GRABS", (root + "/grabs").toStdString()}};
    }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args)
    {
        return std::make_unique<ChildProcess>("Vistrelle", args, env());
    }

    // The next picture shown: its file name and its grab.
    std::pair<QString, QImage> nextShown(ChildProcess& saver)
    {
        // Waits up to 20 seconds. On timeout the failure is recorded and an empty name with a null
        // image is returned, which callers catch with their isNull check.
        auto line = saver.waitFor(isEvent("shown"), 20000);
        EXPECT_TRUE(line.has_value());
        if (!line)
            return {};
        // section('/', -1) keeps the last path part, so "/tmp/x/pics/b.png" gives "b.png".
        return {line->value("file").toString().section('/', -1), QImage(line->value("grab").toString())};
    }

    static int yellowNearBottom(const QImage& shot)
    {
        int yellow = 0;
        // Scans only the bottom 40 rows, where the caption is looked for, counting pixels that are
        // strongly red and green but low in blue.
        for (int y = shot.height() - 40; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                yellow += c.red() > 200 && c.green() > 200 && c.blue() < 60;
            }
        return yellow;
    }

    kvo::test::TempDir dir;
    QString root;
};

TEST_F(Saver, RunModeShowsThePicturesInOrderWithCaptionsAndAMovePastTheGraceTimeEndsIt)
{
    set("Settings/Random", 0);
    auto saver = start({"/s"});
    auto window = saver->waitFor(isEvent("window"), 20000);
    ASSERT_TRUE(window.has_value());
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    const char* names[] = {"a.bmp", "b.png", "c.jpg"};
    for (int i = 0; i < 3; ++i) {
        auto [file, shot] = nextShown(*saver);
        EXPECT_EQ(file, names[i]);
        ASSERT_FALSE(shot.isNull());
        const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        // The sum of channel differences must stay under 30; it allows for JPEG loss at quality
        // 95. For example, observed 250,3,2 against red gives 5+3+2 = 10.
        EXPECT_LT(std::abs(centre.red() - colours[i].red()) + std::abs(centre.green() - colours[i].green()) +
                      std::abs(centre.blue() - colours[i].blue()),
                  30)
            << names[i];
        EXPECT_GT(yellowNearBottom(shot), 10) << "caption of " << names[i];
    }

    // A second start while the saver runs only brings the running one forward.
    ChildProcess second("Vistrelle", {"/s"}, env());
    EXPECT_EQ(second.finish(20000), 0);
    EXPECT_TRUE(second.linesMatching(isEvent("window")).empty());

    // A move to 40,40 follows one to 5,5; after the two, the saver must exit with status 0.
    saver->send("move 5 5");
    saver->send("move 40 40");
    EXPECT_EQ(saver->finish(20000), 0);

    const QString log = root + "/state/vistrelle/Vistrelle.log";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("Vistrelle v"));
    EXPECT_TRUE(text.contains("StartType= 0"));
    EXPECT_TRUE(text.contains("Image Files Count=3"));
    EXPECT_TRUE(text.contains("ShowBitmap: Effect 4"));
    // lstat reports a link at the log path as the link itself, and masking with 0777 keeps only
    // permission bits, which must be owner read and write.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QSettings s(root + "/config/Ombrelis/Vistrelle.conf", QSettings::IniFormat);
    EXPECT_TRUE(s.contains("Settings/LastImageIndex"));  // the position is kept for the next run
}

TEST_F(Saver, RandomOrderShowsEachPictureOnceAndAKeyEndsIt)
{
    set("Settings/NoTransitions", 1);
    // Random is not set here, so only the set of names is checked: three shows must cover all
    // three files.
    auto saver = start({"-root"});
    std::set<QString> seen;
    for (int i = 0; i < 3; ++i)
        seen.insert(nextShown(*saver).first);
    EXPECT_EQ(seen, (std::set<QString>{"a.bmp", "b.png", "c.jpg"}));
    saver->send("key q");
    EXPECT_EQ(saver->finish(20000), 0);
}

TEST_F(Saver, PasswordModeSaysTheDesktopKeepsThePasswordAndAMissingWindowEndsAtOnce)
{
    ChildProcess password("Vistrelle", {"/a"}, env());
    EXPECT_EQ(password.finish(20000), 0);
    EXPECT_FALSE(password.linesMatching(startsWith("The password of the screen saver is kept by the desktop")).empty());

    // Off screen there is no window to draw into: no saver window is made and the program ends.
    ChildProcess preview("Vistrelle", {"-window-id", "0x2a00007"}, env());
    // An off-screen preview must end with status 1, report no window, and leave no log file.
    EXPECT_EQ(preview.finish(20000), 1);
    EXPECT_TRUE(preview.linesMatching(isEvent("window")).empty());
    EXPECT_FALSE(QFileInfo::exists(root + "/state/vistrelle/Vistrelle.log"));  // a preview keeps no log
}

} // namespace
} // namespace kvo::e2e
