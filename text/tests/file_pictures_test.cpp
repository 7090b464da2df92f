#include "file_pictures.h"
#include "picture_files.h"
#include "picture_size.h"
#include "kvo/testing/child_process.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorSpace>
#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryFile>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

using namespace kvo::text;
using namespace kvo::text::test;

namespace {

void needApp()
{
    static int argc = 1;
    static char name[] = "file_pictures_test";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

const kvo::BackgroundQueue::Stopped kNeverStopped = [] { return false; };

FilePictureDecode decodeBytes(const QByteArray& bytes, const kvo::BackgroundQueue::Stopped& stopped = kNeverStopped)
{
    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    return decodePicture(file, stopped);
}

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

// Two colours in an indexed picture, the second transparent where the file can say so; the
// left half of each row the first, the right half the second.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable({qRgba(200, 30, 40, 255), qRgba(10, 20, 250, 0)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? 0 : 1);
    return image;
}

// An icon whose directory lists one 16 x 16 image that is the given PNG.
QByteArray iconHolding(const QByteArray& png)
{
    QByteArray file;
    const auto le = [&file](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.append(char(v >> (8 * i)));
    };
    le(0, 2), le(1, 2), le(1, 2);
    file.append(char(16)).append(char(16)).append(char(0)).append(char(0));
    le(1, 2), le(32, 2), le(uint32_t(png.size()), 4), le(22, 4);
    return file + png;
}

QByteArray written(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QByteArray bmpFile(const QImage& image) { return written(image, "BMP"); }

// The image, saying how many of its pixels go to a metre.
QImage withResolution(QImage image, int dotsPerMeter)
{
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// An icon of one image, a bitmap as Qt writes icons.
QByteArray iconFile(const QImage& image) { return written(image, "ICO"); }

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

TEST(FilePictures, APictureKeepsItsPixelsAndNothingTheFileCarriesBesideThem)
{
    needApp();
    const QByteArray someText = deflated(QByteArray(100'000, 't'));
    const std::vector<QByteArray> pngMetadata = {
        pngText("Title", "a title"), pngCompressedText("Comment", someText), pngInternationalText("Description", someText),
        pngChunk("iCCP", QByteArray("profile") + '\0' + '\0' + someText), pngChunk("eXIf", QByteArray(5000, 'e')),
        pngChunk("vpAg", QByteArray(9, 'v')) /* one libpng does not know */,
        pngText("Long", QByteArray(1'100'000, 'l'))};
    std::vector<QByteArray> jpegMetadata = {
        jpegSegment(0xFE, QByteArray(60'000, 'c')), jpegSegment(0xE1, "Exif" + QByteArray(2, '\0') + QByteArray(60'000, 'x')),
        jpegSegment(0xE2, "ICC_PROFILE" + QByteArray(1, '\0') + QByteArray(30'000, 'p')), jpegSegment(0xED, QByteArray(500, 'i'))};
    for (int app = 0; app < 16; ++app)
        jpegMetadata.push_back(jpegSegment(uint8_t(0xE0 + app), QByteArray(2000, char('a' + app))));
    const QColor red(200, 30, 40), blue(10, 20, 250), clear(0, 0, 0, 0);
    struct Case {
        const char* name;
        QByteArray file;
        QSize shown;
        QColor left, right; // at a quarter and three quarters across the middle row
        int tolerance;
        QByteArray bare = {}; // its pixels alone: the decoding library holds no more for the file than for it
    } cases[] = {
        {"PNG with every kind of text, a profile and Exif", pngFile(filled(40, 30, red), pngMetadata), QSize(40, 30), red, red, 0,
         pngFile(filled(40, 30, red))},
        {"interlaced PNG with a palette and transparency", pngFile(halves(37, 23), pngMetadata, true), QSize(37, 23), red, clear, 0,
         pngFile(halves(37, 23), {}, true)},
        {"PNG scaled to its side", pngFile(filled(2000, 1000, red), pngMetadata), QSize(kFilePictureSide, kFilePictureSide / 2), red, red, 0,
         pngFile(filled(2000, 1000, red))},
        {"JPEG with comments and application segments", jpegFile(filled(64, 48, blue), false, jpegMetadata), QSize(64, 48), blue,
         blue, 8, jpegFile(filled(64, 48, blue))},
        {"progressive JPEG shrunk while decoded", jpegFile(filled(2000, 1000, blue), true, jpegMetadata),
         QSize(kFilePictureSide, kFilePictureSide / 2), blue, blue, 8, jpegFile(filled(2000, 1000, blue), true)},
        {"greyscale JPEG", jpegFile(filled(50, 50, QColor(90, 90, 90), QImage::Format_Grayscale8), false, jpegMetadata),
         QSize(50, 50), QColor(90, 90, 90), QColor(90, 90, 90), 4,
         jpegFile(filled(50, 50, QColor(90, 90, 90), QImage::Format_Grayscale8))},
        {"GIF with comments and a transparent colour", gifFile(halves(30, 20), {QByteArray(5000, 'g'), "hello"}, 1),
         QSize(30, 20), red, clear, 0},
        {"interlaced GIF", gifFile(halves(30, 21), {}, -1, true), QSize(30, 21), red, blue, 0},
        {"icon holding a PNG with text", iconHolding(pngFile(filled(40, 40, red), pngMetadata)), QSize(40, 40), red, red, 0,
         iconHolding(pngFile(filled(40, 40, red)))},
        // The image reader keeps a bitmap's resolution, and an icon's depth as text.
        {"BMP with its resolution, read by the image reader", bmpFile(withResolution(filled(24, 24, blue), 5000)), QSize(24, 24),
         blue, blue, 0},
        {"BMP scaled to its side", bmpFile(withResolution(filled(640, 480, blue), 5000)),
         QSize(kFilePictureSide, kFilePictureSide * 3 / 4), blue, blue, 0},
        {"icon holding a bitmap, read by the image reader", iconFile(filled(32, 32, blue)), QSize(32, 32), blue, blue, 0},
    };
    const QImage made(1, 1, QImage::Format_RGB32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePictureDecode decoded = decodeBytes(c.file);
        ASSERT_FALSE(decoded.stopped);
        ASSERT_FALSE(decoded.image.isNull());
        EXPECT_EQ(decoded.image.size(), c.shown);
        EXPECT_TRUE(decoded.image.textKeys().isEmpty()) << decoded.image.textKeys().join(", ").toStdString();
        EXPECT_FALSE(decoded.image.colorSpace().isValid()) << "a colour profile is the file's, not the picture's";
        EXPECT_EQ(decoded.image.dotsPerMeterX(), made.dotsPerMeterX()) << "the resolution is the file's, not the picture's";
        EXPECT_EQ(decoded.image.dotsPerMeterY(), made.dotsPerMeterY());
        const int y = c.shown.height() / 2;
        const QColor left = decoded.image.pixelColor(c.shown.width() / 4, y);
        const QColor right = decoded.image.pixelColor(c.shown.width() * 3 / 4, y);
        EXPECT_TRUE(near(left, c.left, c.tolerance)) << left.name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(near(right.alpha() == 0 ? clear : right, c.right, c.tolerance)) << right.name(QColor::HexArgb).toStdString();
        if (!c.bare.isEmpty()) {
            const FilePictureDecode bare = decodeBytes(c.bare);
            ASSERT_GT(bare.work.pngLibraryBytes + bare.work.jpegLibraryBytes, 0);
            EXPECT_EQ(decoded.work.pngLibraryBytes, bare.work.pngLibraryBytes)
                << "libpng held more for the file than for its pixels alone: it kept or inflated what they carry beside them";
            EXPECT_EQ(decoded.work.jpegLibraryBytes, bare.work.jpegLibraryBytes)
                << "libjpeg held more for the file than for its pixels alone: it kept the segments they carry beside them";
        }
    }
}

TEST(FilePictures, WhatIsNoPictureOrPastTheBoundsIsNotDecoded)
{
    needApp();
    const QByteArray png = pngFile(filled(40, 30, Qt::red));
    QByteArray hugePng = pngFile(filled(16, 16, Qt::red));
    hugePng.replace(16, 8, bigEndian32(20000) + bigEndian32(20000)); // the header claims 20000 x 20000
    const QByteArray jpeg = jpegFile(filled(64, 48, Qt::blue));
    struct Case {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"nothing", {}},
        {"text", "just some words"},
        {"PNG cut in its header", png.left(20)},
        {"PNG header claiming more than it holds", hugePng},
        {"JPEG of its start only", jpeg.left(2)},
        {"GIF without an image", QByteArray("GIF89a\x10\0\x10\0\0\0\0;", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePictureDecode decoded = decodeBytes(c.file);
        EXPECT_TRUE(decoded.image.isNull());
        EXPECT_FALSE(decoded.stopped);
    }
}

namespace {

// A file that counts the bytes read of it.
class CountedFile final : public QBuffer {
public:
    explicit CountedFile(const QByteArray& bytes)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    qint64 bytesRead() const { return read_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = QBuffer::readData(data, maxSize);
        read_ += std::max<qint64>(got, 0);
        return got;
    }

private:
    qint64 read_ = 0;
};

} // namespace

TEST(FilePictures, AJpegOfMoreScansThanPicturesAreWrittenInIsGivenUpAtTheFirstScanPastTheBound)
{
    needApp();
    const QByteArray progressive = jpegFile(filled(64, 64, QColor(10, 20, 250)), true);
    struct Case {
        const char* name;
        QByteArray file;
        int scans;
        bool shown;
    } cases[] = {
        {"as encoders write it", progressive, 10, true},
        {"CMYK as encoders write it", jpegCmykFile(64, 64, {255, 200, 40, 255}, true), 18, true},
        {"as many scans as the bound", jpegWithScans(progressive, kFilePictureJpegScans), kFilePictureJpegScans, true},
        {"one scan past the bound", jpegWithScans(progressive, kFilePictureJpegScans + 1), kFilePictureJpegScans + 1, false},
        {"100,000 scans", jpegWithScans(progressive, 100'000), 100'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scans = jpegScans(c.file);
        ASSERT_EQ(qsizetype(scans.size()), c.scans);
        CountedFile file(c.file);
        const FilePictureDecode decoded = decodePicture(file, kNeverStopped);
        EXPECT_FALSE(decoded.stopped);
        EXPECT_EQ(decoded.image.isNull(), !c.shown) << "shown by its name when past the bound, and only then";
        EXPECT_EQ(decoded.work.pastScans, !c.shown);
        EXPECT_EQ(decoded.work.scans, c.shown ? c.scans : kFilePictureJpegScans + 1) << "scans begun";
        if (!c.shown) {
            // Beside the look for its header, what it read ends within a read or two past the
            // scan it gave up at.
            const auto [start, length] = scans[std::size_t(kFilePictureJpegScans)];
            EXPECT_LE(file.bytesRead(), std::max<qint64>(qint64(kPictureHeadBytes), start + length) + 2 * 16 * 1024)
                << "of " << c.file.size();
        }
    }
}

TEST(FilePictures, AJpegSegmentRunningPastTheFilesEndEndsTheFileWhateverTheSegmentHolds)
{
    needApp();
    // A picture whose frame is followed by a comment that claims 65533 bytes where the file ends
    // sooner, holding, past what a first read takes in, the picture's scan.
    const QByteArray whole = jpegFile(filled(64, 48, Qt::blue));
    ASSERT_FALSE(decodeBytes(whole).image.isNull());
    const qsizetype scan = jpegScans(whole).front().first;
    const QByteArray file = whole.left(scan) + QByteArray("\xFF\xFE\xFF\xFF", 4) + QByteArray(40'000, '\0') + whole.mid(scan);
    ASSERT_LT(file.size(), scan + 4 + 0xFFFF);
    QTemporaryFile saved;
    ASSERT_TRUE(saved.open());
    ASSERT_EQ(saved.write(file), file.size());
    ASSERT_TRUE(saved.flush());
    QBuffer inMemory;
    inMemory.setData(file);
    inMemory.open(QIODevice::ReadOnly);
    for (QIODevice* device : {static_cast<QIODevice*>(&saved), static_cast<QIODevice*>(&inMemory)}) {
        SCOPED_TRACE(device == &saved ? "a file on disk" : "a file in memory");
        const FilePictureDecode decoded = decodePicture(*device, kNeverStopped);
        EXPECT_FALSE(decoded.stopped);
        EXPECT_TRUE(decoded.image.isNull()) << "what the comment holds was read as the picture";
    }
}

TEST(FilePictures, EveryRowDecodedAsksWhetherToStopThoughNothingIsLeftToRead)
{
    needApp();
    // Pictures of one colour: all their data comes in a few reads (a GIF's in sub-blocks of 255
    // bytes, so many more rows for it), and only the rows' own asking lets a stop land before
    // the last row.
    const auto plain = [](int side) {
        QImage image = halves(side, side);
        image.fill(0);
        return image;
    };
    struct Case {
        const char* name;
        QByteArray file;
        int rows; // decoded
    } cases[] = {
        {"PNG", pngFile(plain(300)), 300},
        {"interlaced PNG", pngFile(plain(300), {}, true), 300},
        {"JPEG", jpegFile(filled(300, 300, Qt::blue)), 300},
        {"progressive JPEG", jpegFile(filled(300, 300, Qt::blue), true), 300},
        {"GIF", gifFile(plain(1000)), 1000},
        {"interlaced GIF", gifFile(plain(1000), {}, -1, true), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 32 * 1024) << "the picture's data would take more than a few reads";
        int asked = 0;
        const FilePictureDecode decoded = decodeBytes(c.file, [&asked] {
            ++asked;
            return false;
        });
        ASSERT_FALSE(decoded.image.isNull());
        EXPECT_GE(asked, c.rows) << "asked " << asked << " times for " << c.rows << " rows";
    }
}

namespace {

// A file that, at its first read starting at or past pauseAt, waits there until let go: the
// decoding is then in the phase the offset belongs to, and stays there while it is told to stop.
// Unbuffered, so that each read the decoding makes of it is a read of its bytes, counted once it
// is let go.
class PausingFile final : public QBuffer {
public:
    PausingFile(const QByteArray& bytes, qint64 pauseAt) : pauseAt_(pauseAt)
    {
        setData(bytes);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool waitPaused(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return paused_; });
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The bytes read by the reads begun after it was let go; read once the decoding has ended.
    qint64 bytesReadAfterLetGo() const { return readAfter_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        bool after = false;
        {
            std::unique_lock lock(mutex_);
            after = released_;
            if (!paused_ && pos() >= pauseAt_) {
                paused_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
        }
        const qint64 got = QBuffer::readData(data, maxSize);
        if (after)
            readAfter_ += std::max<qint64>(got, 0);
        return got;
    }

private:
    const qint64 pauseAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool released_ = false;
    qint64 readAfter_ = 0; // only by the decoding's thread, while it runs
};

qint64 offsetOf(const QByteArray& file, const QByteArray& what, qsizetype from = 0)
{
    const qsizetype at = file.indexOf(what, from);
    EXPECT_GE(at, 0) << what.toStdString();
    return at;
}

// The JPEG with the segments put between its frame and its first scan, where no look for its
// header has to pass them.
QByteArray jpegWithSegmentsBeforeItsScans(const QByteArray& jpeg, const std::vector<QByteArray>& segments)
{
    const qsizetype scan = jpegScans(jpeg).front().first;
    QByteArray file = jpeg.left(scan);
    for (const QByteArray& segment : segments)
        file += segment;
    return file + jpeg.mid(scan);
}

} // namespace

TEST(FilePictures, ADecodingToldToStopInAnyPhaseEndsStoppedWithinIt)
{
    needApp();
    // Each file holds a megabyte or more past where the decoding is told to stop, and each phase
    // a hundred kilobytes or more: a decoder that read on to the end of the phase (or of the
    // file) would read them.
    constexpr qint64 kLeft = 1'000'000;
    // What a decoding may read once told to stop: a read or two (a library reads 16 KB at most
    // at once) before it next asks whether to stop. The device refuses every read after the
    // stop, so it reads none.
    constexpr qint64 kReadAfterStop = 2 * 16 * 1024;
    const QByteArray bigText(2'000'000, 't');
    std::vector<QByteArray> textChunks(30, pngCompressedText("Comment", bigDeflatedText()));
    textChunks.push_back(pngText("Comment", bigText));
    const QByteArray textPng = pngFile(noise(400, 400, 1), textChunks);
    const QByteArray pixelPng = pngFile(noise(1000, 1000, 2));
    const QByteArray markedJpeg = jpegWithSegmentsBeforeItsScans(
        jpegFile(noise(600, 600, 3), true), std::vector<QByteArray>(40, jpegSegment(0xE1, QByteArray(65'000, 'x'))));
    // Comments of nothing, that the library reads each through, none skipped past; but for a long
    // one where the look for the file's header ends (at 256 KB), which has to end within one.
    std::vector<QByteArray> comments(60'000, jpegSegment(0xFE, {}));
    comments.push_back(jpegSegment(0xFE, QByteArray(60'000, 'c')));
    comments.insert(comments.end(), 400'000, jpegSegment(0xFE, {}));
    const QByteArray commentedJpeg = jpegWithSegmentsBeforeItsScans(jpegFile(noise(600, 600, 3), true), comments);
    const QByteArray bigJpeg = jpegFile(noise(1500, 1500, 4), true);
    const QByteArray baselineJpeg = jpegFile(noise(1500, 1500, 8));
    // Comments within what the look for a GIF's size reads (256 KB), before a large image.
    const QByteArray commentedGif = gifFile(indexedNoise(1000, 1000, 5), std::vector<QByteArray>(2, QByteArray(115'000, 'g')));
    const QByteArray bigGif = gifFile(indexedNoise(1200, 1200, 6));
    const QByteArray bigBmp = bmpFile(noise(1200, 1000, 7));
    struct Case {
        const char* phase;
        QByteArray file;
        qint64 pauseAt;
    } cases[] = {
        {"PNG header", textPng, 8},
        {"PNG text chunks", textPng, offsetOf(textPng, "zTXt") + 15 * bigDeflatedText().size()},
        // Within the last text chunk: a reader that held the text would now hold it all, and
        // have reads to make only for the pixels.
        {"PNG text chunks, the last", textPng, offsetOf(textPng, "IDAT") - bigText.size() / 2},
        {"PNG image data", pixelPng, offsetOf(pixelPng, "IDAT") + pixelPng.size() / 2},
        {"JPEG application segments", markedJpeg, markedJpeg.size() / 3},
        {"JPEG comments, empty and many", commentedJpeg, commentedJpeg.size() / 3},
        {"JPEG progressive scans", bigJpeg, bigJpeg.size() / 3},
        {"JPEG image data, shrunk while decoded", baselineJpeg, baselineJpeg.size() / 3},
        {"GIF comments", commentedGif, 60'000},
        {"GIF image data", bigGif, bigGif.size() / 3},
        {"bitmap's pixels, read by the image reader", bigBmp, bigBmp.size() / 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.phase);
        ASSERT_GE(c.file.size() - c.pauseAt, kLeft);
        // Each file decodes whole when nobody stops it.
        ASSERT_FALSE(decodeBytes(c.file).image.isNull());
        PausingFile file(c.file, c.pauseAt);
        std::atomic<bool> stop{false};
        const kvo::BackgroundQueue::Stopped stopped = [&stop] { return stop.load(); };
        std::future<FilePictureDecode> decoding = std::async(std::launch::async, [&] { return decodePicture(file, stopped); });
        const bool paused = file.waitPaused(kvo::test::scaledWait(10'000));
        stop.store(true); // from this thread, as the queue's owner tells it
        file.letGo();
        ASSERT_TRUE(paused) << "the decoding never reached the phase";
        ASSERT_EQ(decoding.wait_for(kvo::test::scaledWait(1'000)), std::future_status::ready) << "it went on";
        const FilePictureDecode decoded = decoding.get();
        EXPECT_TRUE(decoded.stopped);
        EXPECT_TRUE(decoded.image.isNull());
        EXPECT_LE(file.bytesReadAfterLetGo(), kReadAfterStop)
            << "read on after the stop, of " << c.file.size() - c.pauseAt << " bytes left past where it was told";
    }
}
