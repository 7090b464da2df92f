/*
 * Google Test checks for the artwork tool. They cover the canvas flattening onto its key colour,
 * button strips whose frames share the shape of their first frame, GIF round trips with few and
 * with many colours, and PictureSet writing skin files with fixed permissions along with its
 * resource index. Tests that build captions or write a PictureSet call app() first, so a single
 * QGuiApplication exists for the whole run. Pixels are read through rgb(), so comparisons never
 * depend on alpha.
 */
#include "kvo/artwork/artwork.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ios>

#include <sys/stat.h>

using namespace kvo::artwork;

namespace {

// argc, argv and the application are all static, so the argument storage outlives the application,
// as QGuiApplication requires. The instance is created on the first call and reused afterwards.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "artwork_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication instance(argc, argv);
    return instance;
}

// Forcing the alpha byte to 0xFF makes a pixel compare equal to kKey whatever alpha the image
// format reports.
QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

} // namespace

TEST(Canvas, UntouchedPixelsAreExactKeyAndDrawnPixelsSitOnTheMatte)
{
    Canvas canvas(QSize(10, 4), QColor::fromRgb(theme::chrome));
    // Without antialiasing the fills cover whole columns exactly: 0 to 4 are half-transparent
    // white, 5 and 6 are magenta, and 7 to 9 stay untouched.
    canvas.painter().setRenderHint(QPainter::Antialiasing, false);
    canvas.painter().fillRect(QRect(0, 0, 5, 4), QColor(255, 255, 255, 128));
    canvas.painter().fillRect(QRect(5, 0, 2, 4), QColor(255, 0, 255));
    const QImage picture = canvas.flatten();
    ASSERT_EQ(picture.format(), QImage::Format_RGB32);
    // Columns 7 to 9 were never painted, so each must be exactly the key.
    for (int x = 7; x < 10; ++x)
        EXPECT_EQ(rgb(picture, x, 2), kKey) << x;
    // Half white over the chrome: between the two, opaque.
    const QRgb blended = rgb(picture, 2, 2);
    // A half-transparent white over the chrome must give a red channel strictly between the
    // chrome's red and 255.
    EXPECT_GT(qRed(blended), qRed(theme::chrome));
    EXPECT_LT(qRed(blended), 255);
    // Magenta drawn on purpose must not read as key.
    EXPECT_NE(rgb(picture, 5, 2), kKey);
}

TEST(ButtonStrip, EveryFrameHasTheShapeOfTheFirst)
{
    // The button's region is cut from its first frame only, so the others must not stick out.
    for (const int frames : {1, 2, 3, 4}) {
        // Each frame is 30 by 21 pixels, so four frames give a strip of 120 by 21.
        const QImage strip = buttonStrip(QSize(30, 21), frames, Glyph::Close, dangerButtonLook());
        ASSERT_EQ(strip.size(), QSize(30 * frames, 21));
        // Each later frame is compared with frame 0 only on whether a pixel is key. The colours
        // may differ by state, but the outline must not.
        for (int f = 1; f < frames; ++f) {
            for (int y = 0; y < 21; ++y) {
                for (int x = 0; x < 30; ++x)
                    ASSERT_EQ(rgb(strip, x, y) == kKey, rgb(strip, f * 30 + x, y) == kKey) << f << " " << x << "," << y;
            }
        }
        EXPECT_EQ(rgb(strip, 0, 10), kKey) << "a key column keeps neighbours apart";
        // The middle of the first frame, at (15, 10), must be drawn.
        EXPECT_NE(rgb(strip, 15, 10), kKey);
    }
}

TEST(Gif, FewColoursComeBackExactly)
{
    // A key background with row 3 in 16 colours, for example x = 2 giving (32, 223, 7). These 17
    // colours are few enough to come back unchanged.
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(kKey);
    for (int x = 0; x < 16; ++x)
        picture.setPixel(x, 3, qRgb(x * 16, 255 - x * 16, 7));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("few.gif"));
    QString error;
    ASSERT_TRUE(writeGif(picture, path, &error)) << error.toStdString();
    const QImage back(path);
    ASSERT_EQ(back.size(), picture.size());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(rgb(back, x, y), rgb(picture, x, y)) << x << "," << y;
    }
}

TEST(Gif, ManyColoursKeepTheKeyExactAndNeverInventIt)
{
    // Pixels where (x + y) is a multiple of 7 are key and the rest vary smoothly, for example (1,
    // 2) giving (4, 8, 248). That is far more than a GIF palette holds, so the colours must be
    // reduced.
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, (x + y) % 7 == 0 ? kKey : qRgb(x * 4, y * 4, 250 - x * 2));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.gif"));
    ASSERT_TRUE(writeGif(picture, path));
    const QImage back(path);
    ASSERT_EQ(back.size(), picture.size());
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb was = rgb(picture, x, y);
            const QRgb now = rgb(back, x, y);
            // Key must stay exactly key in both directions. Other pixels may drift by at most 64
            // per channel.
            ASSERT_EQ(was == kKey, now == kKey) << x << "," << y;
            if (was != kKey) {
                EXPECT_LE(std::abs(qRed(was) - qRed(now)), 64);
                EXPECT_LE(std::abs(qGreen(was) - qGreen(now)), 64);
                EXPECT_LE(std::abs(qBlue(was) - qBlue(now)), 64);
            }
        }
    }
}

// The skin files ship with the program: readable by everyone (as installed files are) however
// strict the builder's umask, also where an earlier build left a file for its owner only.
TEST(PictureSet, SkinFilesAreReadableByEveryoneWhateverTheBuildersUmask)
{
    app();
    struct Case {
        const char* what;
        bool leftOwnerOnly;
    };
    for (const Case c : {Case{"a new file", false}, Case{"a file an earlier build left for its owner only", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString skin = dir.filePath(QStringLiteral("skin"));
        const QString file = QDir(skin).filePath(QStringLiteral("a.gif"));
        if (c.leftOwnerOnly) {
            ASSERT_TRUE(QDir().mkpath(skin));
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            // Leaves the earlier file at mode 0600, readable by its owner only.
            ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        PictureSet set;
        set.skinFile(QStringLiteral("a.gif"), buttonStrip(QSize(20, 20), 4, Glyph::Menu));
        // Umask 077 would make new files 0600. It is set only around write() and then restored so
        // that other tests are not affected.
        const mode_t was = ::umask(077);
        const bool written = set.write(dir.filePath(QStringLiteral("res")), QStringLiteral("demo"), skin);
        ::umask(was);
        ASSERT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Both cases must end at 0644. The mode is printed in octal when the check fails.
        EXPECT_EQ(st.st_mode & 0777, 0644u) << std::oct << (st.st_mode & 0777);
        // Four 20-pixel frames side by side give 80 by 20.
        EXPECT_EQ(QImage(file).size(), QSize(80, 20));
    }
}

TEST(PictureSet, WritesResourcesAndTheirIndex)
{
    app();
    PictureSet set;
    const Glyph glyph = Glyph::Person;
    // Id 7 lands in res/7.png. The glyph pointer adds the Person glyph before the text.
    set.bitmap(7, captionPicture(QSize(80, 19), QStringLiteral("Hello"), Qt::black, Qt::white, 13, &glyph, Qt::blue));
    set.cursorShape(9, QStringLiteral("PointingHandCursor"));
    set.skinFile(QStringLiteral("a.gif"), buttonStrip(QSize(20, 20), 4, Glyph::Menu));
    QTemporaryDir dir;
    ASSERT_TRUE(set.write(dir.filePath(QStringLiteral("res")), QStringLiteral("demo"), dir.filePath(QStringLiteral("skin"))));
    const QImage caption(dir.filePath(QStringLiteral("res/7.png")));
    ASSERT_EQ(caption.size(), QSize(80, 19));
    EXPECT_FALSE(caption.hasAlphaChannel());
    QFile qrc(dir.filePath(QStringLiteral("res/pictures.qrc")));
    ASSERT_TRUE(qrc.open(QIODevice::ReadOnly));
    const QByteArray index = qrc.readAll();
    EXPECT_TRUE(index.contains("prefix=\"/kvo/demo\""));
    EXPECT_TRUE(index.contains("<file>7.png</file>"));
    EXPECT_TRUE(index.contains("<file>cursor/9.txt</file>"));
    // The skin file goes only to the skin folder and never into the index.
    EXPECT_FALSE(index.contains("a.gif"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("skin/a.gif"))).size(), QSize(80, 20));

    PictureSet twice;
    twice.bitmap(1, caption);
    twice.bitmap(1, caption);
    // Two bitmaps with id 1 both give "1.png", so write() fails. The empty skin folder is accepted
    // because this set has no skin files.
    EXPECT_FALSE(twice.write(dir.filePath(QStringLiteral("again")), QStringLiteral("demo"), QString()));
}
