/*
 * Drives SaverWindow with a fake host and music backend, a settings file in a temporary folder and
 * a hand-set tick counter, checking picture order, commands, closing, messages, music and the
 * small preview. make() builds a window from options whose callbacks read the fixture's now,
 * reopen its settings file and record the music backend; the window's shown callback collects file
 * names. Ticks are called by hand, and waitShown waits for a change to finish before pixels are
 * read. saverWindowRects is checked on its own.
 */
#include "saver_app.h"
#include "saver_test_app.h"
#include "saver_window.h"

#include <kvo/testing/event_loop.h>
#include <kvo/testing/temp_dir.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace vistrelle;

namespace {

// Stands in for the application: broadcastUserCmd passes a command to every window the fixture
// made, and closeAllWindows and showMessage only record what was asked.
class FakeHost : public SaverHost {
public:
    bool closing() const override { return closing_; }
    void setClosing() override { closing_ = true; }
    void broadcastUserCmd(int cmd) override
    {
        for (SaverWindow* w : windows)
            w->UserCmd(cmd);
    }
    void closeAllWindows() override { ++closeAll; }
    void showMessage(const QString& text) override { messages.push_back(text); }
    std::vector<SaverWindow*> windows;
    int closeAll = 0;
    QStringList messages;

private:
    bool closing_ = false;
};

class FakeMusic : public MusicBackend {
public:
    // Only the file name is kept, so tests compare names independent of the temporary folder.
    void play(const QString& path) override
    {
        played.push_back(path.section('/', -1));
        playing = true;
    }
    bool isPlaying() const override { return playing; }
    void stop() override { playing = false; }
    QStringList played;
    bool playing = false;
};

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::saverTestApp(); }

    // Three 64x48 solid pictures, red, green and blue, plus settings with a one-hour delay,
    // ordered play, no transitions and one folder, so only manual ticks change the picture.
    Window()
    {
        root = QString::fromStdString(dir.path());
        QDir().mkpath(root + "/pics");
        const std::pair<const char*, QColor> pictures[] = {{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}};
        for (const auto& [name, colour] : pictures) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(colour);
            image.save(root + "/pics/" + name);
        }
        QSettings s = settings();
        s.setValue("Settings/Delay", 3600);
        s.setValue("Settings/Random", 0);
        s.setValue("Settings/NoTransitions", 1);
        s.setValue("Paths/Count", 1);
        s.setValue("Paths/Path0", root + "/pics");
    }

    QSettings settings() const { return QSettings(root + "/Vistrelle.conf", QSettings::IniFormat); }

    std::unique_ptr<SaverWindow> make(bool noSound = false, bool smallPreview = false)
    {
        SaverWindowOptions options;
        options.ticks = [this] { return now; };
        options.random = nullptr;
        options.noSound = noSound;
        options.smallPreview = smallPreview;
        options.firstTickMs = 3600000;  // the test ticks by hand
        options.openSettings = [this] { return std::make_unique<QSettings>(root + "/Vistrelle.conf", QSettings::IniFormat); };
        // The window owns the backend; the fixture keeps a raw pointer, which stays null for a
        // window that never asks for one.
        options.makeBackend = [this] {
            auto music = std::make_unique<FakeMusic>();
            this->music = music.get();
            return music;
        };
        auto window = std::make_unique<SaverWindow>(host, options);
        window->resize(160, 120);
        window->show();
        window->shown = [this](const QString& path) { shownFiles.push_back(path.section('/', -1)); };
        host.windows.push_back(window.get());
        return window;
    }

    // The window's next change, waited for.
    void waitShown(SaverWindow& w, qsizetype count)
    {
        // Waits both for the count and for the change to finish, so pixels read afterwards belong
        // to the new picture.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return shownFiles.size() >= count && !w.changing(); }));
    }

    static QColor centre(const SaverWindow& w) { return w.screenImage().pixelColor(80, 60); }

    void key(SaverWindow& w, int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }
    void move(SaverWindow& w, int x, int y)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }

    kvo::test::TempDir dir;
    QString root;
    uint32_t now = 0;
    FakeHost host;
    FakeMusic* music = nullptr;
    QStringList shownFiles;
};

} // namespace

TEST_F(Window, ShowsThePicturesInOrderWithCaptionsAndKeepsThePosition)
{
    settings().setValue("Settings/ShowFileName", 1);
    settings().setValue("Settings/FileNameSize", 20);
    auto w = make();
    // After c the list wraps to a, which also saves LastImageIndex 0.
    const QColor expected[] = {Qt::red, Qt::green, Qt::blue, Qt::red};
    for (int i = 0; i < 4; ++i) {
        w->tick();
        waitShown(*w, i + 1);
        EXPECT_EQ(centre(*w), expected[i]) << i;
    }
    EXPECT_EQ(shownFiles, (QStringList{"a.png", "b.png", "c.png", "a.png"}));
    EXPECT_EQ(w->timerInterval(), 3600 * 1000);
    EXPECT_EQ(settings().value("Settings/LastImageIndex").toInt(), 0);
    // The caption "a" sits at the bottom in yellow.
    int yellow = 0;
    // Counts yellow pixels in the lower band, yellow being the default caption colour 0xFFFF.
    for (int y = 90; y < 120; ++y)
        for (int x = 60; x < 100; ++x)
            yellow += w->screenImage().pixelColor(x, y) == QColor(Qt::yellow);
    EXPECT_GT(yellow, 5);

    // A new run resumes after the saved position.
    settings().setValue("Settings/LastImageIndex", 1);
    shownFiles.clear();
    auto again = make();
    again->tick();
    waitShown(*again, 1);
    EXPECT_EQ(shownFiles, QStringList{"c.png"});
}

TEST_F(Window, SpacePausesAndResumesEveryWindowEnterAndLeftMoveThroughTheShow)
{
    settings().setValue("Settings/KeyCmd", 1);
    auto w = make();
    w->tick();
    waitShown(*w, 1);
    // With KeyCmd on, key presses go through the host's broadcast to every window.
    key(*w, Qt::Key_Space);
    EXPECT_TRUE(w->paused());
    w->tick();  // paused: no change
    kvo::test::pumpPosted();
    EXPECT_EQ(shownFiles.size(), 1);
    key(*w, Qt::Key_Return);  // next, still paused
    waitShown(*w, 2);
    EXPECT_TRUE(w->paused());
    key(*w, Qt::Key_Space);  // resumes with a new picture at once
    waitShown(*w, 3);
    EXPECT_FALSE(w->paused());
    key(*w, Qt::Key_Left);
    waitShown(*w, 4);
    EXPECT_EQ(shownFiles, (QStringList{"a.png", "b.png", "c.png", "b.png"}));
    // Commands leave the one-hour timer interval unchanged.
    EXPECT_EQ(w->timerInterval(), 3600 * 1000);
    EXPECT_EQ(host.closeAll, 0);  // command keys do not end the saver
}

TEST_F(Window, InputEndsTheSaverOnlyAfterTheGraceTime)
{
    auto w = make();
    w->tick();
    waitShown(*w, 1);
    now = 900;
    // At 900 the saver is still within its start grace time, so the key is ignored.
    key(*w, Qt::Key_A);
    EXPECT_EQ(host.closeAll, 0);
    now = 2000;  // the refused request started a new second: still ignored at 1900
    move(*w, 10, 10);
    move(*w, 11, 11);
    EXPECT_EQ(host.closeAll, 0);
    // (12,10) is two pixels off the remembered (10,10) on x, so the move closes all windows once.
    move(*w, 12, 10);
    EXPECT_EQ(host.closeAll, 1);
    EXPECT_TRUE(host.closing());
}

TEST_F(Window, WithoutFoldersOrPicturesTheFirstTickSaysSoAndShowsNothing)
{
    settings().setValue("Paths/Count", 0);
    auto w = make();
    w->tick();
    kvo::test::pumpPosted();
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].startsWith("The image folder list hasn't been configured."));
    EXPECT_TRUE(shownFiles.isEmpty());

    settings().setValue("Paths/Count", 1);
    settings().setValue("Paths/Path0", root + "/empty");
    QDir().mkpath(root + "/empty");
    auto empty = make();
    empty->tick();
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1], "Can't find any file to show in the configured folder list !");
}

TEST_F(Window, MusicPlaysTheNextFileWhenOneEndsFailsOrFallsSilent)
{
    QDir().mkpath(root + "/music/sub");
    // skip.txt has no music extension and sub/3.mp3 sits in a subfolder, so the list holds three
    // files played in sorted order.
    for (const char* name : {"1.wav", "2.mid", "sub/3.mp3", "skip.txt"}) {
        QFile f(root + "/music/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QSettings s = settings();
    s.setValue("SndPaths/Count", 1);
    s.setValue("SndPaths/Path0", root + "/music");
    s.setValue("Settings/SndRandom", 0);
    s.sync();
    auto second = make(true);  // only the first window plays
    second->tick();
    waitShown(*second, 1);
    EXPECT_EQ(music, nullptr);
    EXPECT_EQ(second->music(), nullptr);

    auto w = make();
    w->tick();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->played, QStringList{"1.wav"});
    // ended starts the next file synchronously.
    music->ended();
    EXPECT_EQ(music->played, (QStringList{"1.wav", "2.mid"}));
    music->failed(5, "cannot decode");
    EXPECT_EQ(music->played.size(), 2);  // the next one follows from the event loop
    kvo::test::pumpPosted();
    EXPECT_EQ(music->played, (QStringList{"1.wav", "2.mid", "3.mp3"}));
    // Marking the fake silent makes the next tick start the next file, here wrapping to 1.wav and
    // saving index 0.
    music->playing = false;
    w->tick();
    EXPECT_EQ(music->played.last(), "1.wav");
    EXPECT_EQ(settings().value("Settings/LastSoundIndex").toInt(), 0);
    // When every file fails in a row the music waits for the next tick instead of spinning.
    music->ended();
    EXPECT_EQ(music->played.size(), 5);
    // Failures of 2.mid, 3.mp3 and 1.wav in turn make three in a row, the size of the list, after
    // which no further file starts until a tick.
    music->failed(5, "no device");
    kvo::test::pumpPosted();
    music->failed(5, "no device");
    kvo::test::pumpPosted();
    EXPECT_EQ(music->played.size(), 7);
    music->failed(5, "no device");  // the third failure in a row: the whole list
    kvo::test::pumpPosted();
    EXPECT_EQ(music->played.size(), 7);
    music->playing = false;
    // The next tick starts again once the fake reports silence.
    w->tick();
    EXPECT_EQ(music->played.size(), 8);
}

TEST_F(Window, ASmallPreviewShowsItsStillPictureCentredAndNeverChanges)
{
    auto w = make(false, true);
    w->resize(152, 112);
    // A small preview has no timer, reported as interval -1.
    EXPECT_EQ(w->timerInterval(), -1);
    const QImage shot = w->grab().toImage();
    const QImage still = SaverWindow::previewStill();
    // Offset of the centred still within the 152x112 window; pixels are read inside it and just
    // outside, where the window is black.
    const int x = (152 - still.width()) / 2, y = (112 - still.height()) / 2;
    EXPECT_EQ(shot.pixelColor(x + 1, y + 1), still.pixelColor(1, 1));
    EXPECT_EQ(shot.pixelColor(x + 100, y + 20), still.pixelColor(100, 20));
    EXPECT_EQ(shot.pixelColor(x - 1, y), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(x, y + still.height()), QColor(Qt::black));
    shot.save(QString::fromStdString(dir.file("preview.png")));
}

TEST(SaverWindowRects, OneWindowPerScreenQuartersOrThePrimaryAlone)
{
    SaverSettings s;
    const QRect primary(0, 0, 1024, 768);
    const QList<QRect> two{primary, QRect(1024, 0, 800, 600)};
    EXPECT_EQ(saverWindowRects(s, two, primary), two);
    s.splitScreen = 1;
    // With splitScreen the other screens are ignored and the primary is cut into quarters:
    // 1024x768 gives four 512x384 rectangles, left to right, then top to bottom.
    EXPECT_EQ(saverWindowRects(s, two, primary), (QList<QRect>{QRect(QPoint(0, 0), QPoint(511, 383)),
                                                                QRect(QPoint(512, 0), QPoint(1023, 383)),
                                                                QRect(QPoint(0, 384), QPoint(511, 767)),
                                                                QRect(QPoint(512, 384), QPoint(1023, 767))}));
    // An odd width of 1023 splits as 511 on the left and 512 on the right.
    const QList<QRect> odd = saverWindowRects(s, {}, QRect(0, 0, 1023, 768));
    EXPECT_EQ(odd[0].width(), 511);
    EXPECT_EQ(odd[1].width(), 512);
    // disableMultiMonitor gives the primary alone even with splitScreen still set.
    s.disableMultiMonitor = 1;
    EXPECT_EQ(saverWindowRects(s, two, primary), QList<QRect>{primary});
}
