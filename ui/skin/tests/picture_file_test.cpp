/*
 * Tests LoadPictureFile, which decodes a file into a QImage and returns 1 on success or 0 on
 * failure. A 24x16 sample is written as JPEG, BMP, PNG and GIF into a temporary folder. The first
 * eight pixels of its top row hold the key colour 0xFFFF00FF so the GIF round trip can show that
 * exact colour survives. On failure, and for a null bitmap pointer, the result is 0 and the
 * caller's bitmap is left unchanged.
 */
#include "kvo/artwork/artwork.h"
#include "kvo/skin/picture_file.h"
#include "skin_test_support.h"

#include <QFile>
#include <QTemporaryDir>

class PictureFileTest : public SkinTest {
protected:
    QTemporaryDir dir;
    QImage sample{QSize(24, 16), QImage::Format_RGB32};

    void SetUp() override
    {
        sample.fill(0xFF336699);
        // Only row 0, x 0 to 7, gets the key colour, so (3, 0) is key and (3, 1) is fill.
        for (int x = 0; x < 8; ++x)
            sample.setPixel(x, 0, 0xFFFF00FF);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void writeBytes(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(PictureFileTest, ReadsEveryKindThePicturesComeIn)
{
    ASSERT_TRUE(sample.save(path("a.jpg"), "JPEG", 90));
    ASSERT_TRUE(sample.save(path("a.bmp"), "BMP"));
    ASSERT_TRUE(sample.save(path("a.png"), "PNG"));
    ASSERT_TRUE(kvo::artwork::writeGif(sample, path("a.gif")));
    // The name says nothing: the content decides.
    ASSERT_TRUE(QFile::copy(path("a.png"), path("png-named.gif")));
    for (const char* name : {"a.jpg", "a.bmp", "a.png", "a.gif", "png-named.gif"}) {
        QImage bitmap;
        ASSERT_EQ(LoadPictureFile(path(name), &bitmap), 1) << name;
        EXPECT_EQ(bitmap.size(), QSize(24, 16)) << name;
    }
    // Skin pictures keep their exact key colour through GIF.
    QImage gif;
    ASSERT_EQ(LoadPictureFile(path("a.gif"), &gif), 1);
    EXPECT_EQ(rgbAt(gif, 3, 0), 0xFFFF00FFu);
    EXPECT_EQ(rgbAt(gif, 3, 1), 0xFF336699u);
}

TEST_F(PictureFileTest, FailuresLeaveTheBitmapAsItWas)
{
    // A short file named .jpg whose content does not decode as a picture.
    writeBytes("garbage.jpg", QByteArray("\xff\xd8\xff\xe0 not really a jpeg", 22));
    writeBytes("empty.png", QByteArray());
    for (const char* name : {"missing.jpg", "garbage.jpg", "empty.png"}) {
        // The bitmap starts as a copy of the sample, so equality afterwards proves it was not
        // touched.
        QImage bitmap = sample;
        EXPECT_EQ(LoadPictureFile(path(name), &bitmap), 0) << name;
        EXPECT_EQ(bitmap, sample) << name;
    }
    ASSERT_TRUE(sample.save(path("ok.png"), "PNG"));
    // A valid file still fails when there is nowhere to put the result.
    EXPECT_EQ(LoadPictureFile(path("ok.png"), nullptr), 0);
    // The folder path exists but is not a file, so loading fails.
    EXPECT_EQ(LoadPictureFile(dir.path(), &sample), 0) << "a folder is not a picture";
}
