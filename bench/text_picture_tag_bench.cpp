// A chat line that names a picture of the presentation folder 400 times (as a peer may, once a
// file it sent was accepted): what the chat display spends on the user-interface thread to show
// it, for a picture cut short in transfer, a valid 4000 x 4000 PNG and a 4000 x 4000 JPEG, beside
// the raw path: decoding that file once at its full size with QImage.
// The picture table: pictures a peer names in chat as one may to hurt (a JPEG header announcing
// 16000 x 16000 pixels, progressive or baseline; an icon listed 16 x 16 that holds a 5600 x 5600
// PNG; a PNG named while cut short, then whole; 400 distinct pictures of 320 x 320, then pushed
// out of the history), each shown in a display whose window thread is watched: the longest it was held,
// the peak memory above where the case began, the memory still held once the lines naming the
// pictures have left, and whether the completed PNG shows. Then PNGs of a 16 x 16 picture that
// carry compressed text chunks of 7.9 MB each (eight copies of a 72 KB one on one line, one of
// 215 KB, one of 430 KB, one of 1,000 chunks): the same, and how long after the line the last
// picture was decoded.
// Last, how soon a decoding ends once told to stop in each phase of a hostile file (a PNG's
// header, text chunks, image data; a JPEG's application segments, progressive scans; a GIF's
// comments, image data), beside the raw path: the same file decoded whole, never told.
#include "rich_text_ctrl.h"
#include "file_pictures.h"
#include "text_display_edit.h"
#include "picture_files.h"
#include "kvo/testing/process_memory.h"
#include "kvo/testing/temp_dir.h"
#include "brief_run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using namespace kvo::text;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "kvo_text_picture_tag_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

const char* const kFiles[] = {"cut.png", "huge.png", "huge.jpg"};

// The presentation folder with the three pictures, made once.
const std::string& folder()
{
    static kvo::test::TempDir dir;
    static const std::string path = [] {
        const std::string f = dir.path() + "/";
        QImage image(4000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
        image.save(QString::fromStdString(f + "cut.png"), "PNG");
        image.save(QString::fromStdString(f + "huge.png"), "PNG");
        image.save(QString::fromStdString(f + "huge.jpg"), "JPEG");
        std::filesystem::resize_file(f + "cut.png", std::filesystem::file_size(f + "cut.png") / 2);
        return f;
    }();
    return path;
}

void BM_LineOf400PictureTags(benchmark::State& state)
{
    app();
    folder();
    const std::string file = kFiles[state.range(0)];
    Utf16 line;
    for (int i = 0; i < 400; ++i)
        line += u"/" + Utf16(file.begin(), file.end()) + u"/";
    for (auto _ : state) {
        CTextDisplayEdit box;
        box.resize(460, 300);
        TagFolders folders;
        folders.presentation = folder();
        box.setFolders(folders);
        box.AppendTaggedText(line, TextFormat{});
        benchmark::DoNotOptimize(box.document()->documentLayout()->documentSize());
        QApplication::processEvents();
    }
    state.SetLabel(file + ", shown in a new display");
}
BENCHMARK(BM_LineOf400PictureTags)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw path: the file decoded once at its full size.
void BM_DecodeOnceAtFullSize(benchmark::State& state)
{
    app();
    const std::string file = kFiles[state.range(0)];
    const QString path = QString::fromStdString(folder() + file);
    QSize size;
    for (auto _ : state) {
        QImage image(path);
        size = image.size();
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetLabel(file + (size.isEmpty() ? std::string(", does not decode")
                                          : ", " + std::to_string(size.width()) + " x " + std::to_string(size.height())));
}
BENCHMARK(BM_DecodeOnceAtFullSize)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();


// The process's memory now and at its peak since the last reset, in MB.
struct Memory {
    double residentMb = 0, peakMb = 0;
};
Memory memoryNow()
{
    const kvo::test::ProcessMemory m = kvo::test::processMemory(::getpid());
    return {m.residentKb / 1024.0, m.peakKb / 1024.0};
}
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The pictures the display shows now.
int picturesShown(const QTextDocument* document)
{
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            count += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
    return count;
}

// Runs the window thread's loop until the display has not changed for 1.5 s (or a minute has
// passed), with the steps run from it first, one each 10 ms as a peer's lines come at most; the
// longest the thread went without its 1 ms tick.
double runWatched(CTextDisplayEdit& box, const std::vector<std::function<void()>>& steps, qint64* decodedMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longest = 0, lastChange = 0;
    int revision = -1;
    std::size_t next = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        if (decodedMs && *decodedMs < 0 && next >= steps.size() && box.filePicturesDecoding() == 0)
            *decodedMs = now;
        if (box.document()->revision() != revision) {
            revision = box.document()->revision();
            lastChange = now;
        }
    });
    tick.start();
    if (decodedMs)
        *decodedMs = -1;
    QTimer pace;
    pace.setInterval(10);
    // The quiet that ends the run is counted from the last step's end too, so that the ticks a
    // long step held back are still seen.
    const auto step = [&] {
        if (next < steps.size())
            steps[next++]();
        else
            pace.stop();
        lastChange = clock.elapsed();
    };
    QObject::connect(&pace, &QTimer::timeout, step);
    pace.start();
    QTimer::singleShot(0, step);
    const qint64 quietMs = kvo::bench::fullOrBrief(1500, 200);
    // A decoding still on its way is waited for too: its picture is still to land.
    while ((next < steps.size() || box.filePicturesDecoding() > 0 || clock.elapsed() - lastChange < quietMs) &&
           clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(longest);
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

void writeFile(const std::string& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A small JPEG whose frame claims 16000 x 16000.
QByteArray claimingJpeg(bool progressive)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes = encoded(image, "JPEG", progressive);
    const qsizetype frame = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    for (int i : {5, 7}) {
        bytes[frame + i] = char(16000 >> 8);
        bytes[frame + i + 1] = char(16000 & 0xFF);
    }
    return bytes;
}

QByteArray iconHolding(const QByteArray& png)
{
    QByteArray file;
    const auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            file.append(char(v >> (8 * i)));
    };
    le(0, 2), le(1, 2), le(1, 2);
    file.append(char(16)).append(char(16)).append(char(0)).append(char(0));
    le(1, 2), le(32, 2), le(uint32_t(png.size()), 4), le(22, 4);
    return file + png;
}

const char* const kTableCases[] = {"progressive JPEG header, 16000 x 16000", "baseline JPEG header, 16000 x 16000",
                                   "icon listed 16 x 16 holding a 5600 x 5600 PNG", "PNG cut short, then whole",
                                   "400 pictures of 320 x 320, then the history cut",
                                   "8 copies of a 72 KB PNG with text chunks, on one line",
                                   "a 215 KB PNG with text chunks", "a 430 KB PNG with text chunks",
                                   "a PNG with 1,000 compressed text chunks"};

void BM_PictureTable(benchmark::State& state)
{
    app();
    static kvo::test::TempDir dir;
    const std::string folder = dir.path() + "/";
    const int which = int(state.range(0));
    // The case's files, and the lines that name them.
    std::vector<Utf16> lines;
    std::function<void()> completed; // makes the cut file whole
    switch (which) {
    case 0:
    case 1:
        writeFile(folder + "claim.jpg", claimingJpeg(which == 0));
        lines.push_back(u"/claim.jpg/");
        break;
    case 2: {
        const int side = kvo::bench::fullOrBrief(5600, 1800);
        QImage big(side, side, QImage::Format_RGB32);
        big.fill(Qt::darkGreen);
        writeFile(folder + "small.ico", iconHolding(encoded(big, "PNG")));
        lines.push_back(u"/small.ico/");
        break;
    }
    case 3: {
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QByteArray whole = encoded(picture, "PNG");
        writeFile(folder + "arriving.png", whole.left(whole.size() / 2));
        lines.push_back(u"/arriving.png/");
        completed = [=] { writeFile(folder + "arriving.png", whole); };
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        using namespace kvo::text::test;
        const QByteArray file =
            which == 8 ? pngWithBigText(1000) : pngWithBigTextOfAbout((which == 5 ? 72 : which == 6 ? 215 : 430) * 1024);
        Utf16 line;
        for (int i = 0; i < (which == 5 ? 8 : 1); ++i) {
            const std::string name = "text" + std::to_string(which) + "_" + std::to_string(i) + ".png";
            writeFile(folder + name, file);
            line += u"/" + Utf16(name.begin(), name.end()) + u"/ ";
        }
        lines.push_back(line);
        break;
    }
    default:
        const int count = kvo::bench::fullOrBrief(400, 40);
        for (int i = 0; i < count; ++i) {
            QImage picture(320, 320, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i % 360, 200, 200));
            writeFile(folder + "small" + std::to_string(i) + ".png", encoded(picture, "PNG"));
        }
        for (int first = 0; first < count; first += 8) {
            Utf16 line;
            for (int i = first; i < first + 8; ++i) {
                const std::string name = "/small" + std::to_string(i) + ".png/";
                line += Utf16(name.begin(), name.end());
            }
            lines.push_back(line);
        }
    }
    double hold = 0, peak = 0, afterCut = 0;
    qint64 decodedMs = -1;
    int shown = 0;
    for (auto _ : state) {
        auto box = std::make_unique<CTextDisplayEdit>();
        box->resize(460, 300);
        TagFolders folders;
        folders.presentation = folder;
        box->setFolders(folders);
        resetPeak();
        const Memory before = memoryNow();
        std::vector<std::function<void()>> showLines;
        for (const Utf16& line : lines)
            showLines.push_back([&box, &line] { box->AppendTaggedText(line, TextFormat{}); });
        hold = runWatched(*box, showLines, &decodedMs);
        if (completed) {
            completed();
            hold = std::max(hold, runWatched(*box, {showLines[0]}));
        }
        shown = picturesShown(box->document());
        peak = memoryNow().peakMb - before.residentMb;
        // Enough later lines that those naming the pictures leave the history.
        // (Its own hold is the text's, the same either way: not counted.)
        runWatched(*box, {[&box] {
            for (int i = 0; i < 2000; ++i)
                box->AppendTaggedText(u"a later line\r\n", TextFormat{});
        }});
        malloc_trim(0);
        afterCut = memoryNow().residentMb - before.residentMb;
    }
    state.counters["ui_hold_ms"] = hold;
    state.counters["peak_MB"] = peak;
    state.counters["after_cut_MB"] = afterCut;
    state.counters["pictures_shown"] = shown;
    state.counters["decoded_ms"] = double(decodedMs);
    state.SetLabel(kTableCases[which]);
}
BENCHMARK(BM_PictureTable)->DenseRange(0, 8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file that raises the stop flag at its first read starting at or past stopAt, as the
// queue's owner would at that moment, and notes when.
class StoppingFile final : public QBuffer {
public:
    StoppingFile(const QByteArray& bytes, qint64 stopAt, std::atomic<bool>& stop) : stopAt_(stopAt), stop_(stop)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    QElapsedTimer told;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!told.isValid() && pos() >= stopAt_) {
            told.start();
            stop_.store(true);
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    const qint64 stopAt_;
    std::atomic<bool>& stop_;
};

struct StopCase {
    const char* phase;
    QByteArray file;
    qint64 stopAt;
};

const std::vector<StopCase>& stopCases()
{
    using namespace kvo::text::test;
    static const std::vector<StopCase> cases = [] {
        const QByteArray textPng = pngFile(noise(400, 400, 1), std::vector<QByteArray>(30, pngCompressedText("Comment", bigDeflatedText())));
        const QByteArray pixelPng = pngFile(noise(1200, 1200, 2));
        const QByteArray markedJpeg =
            jpegFile(noise(600, 600, 3), true, std::vector<QByteArray>(3, jpegSegment(0xE1, QByteArray(65'000, 'x'))));
        const QByteArray bigJpeg = jpegFile(noise(1500, 1500, 4), true);
        const QByteArray commentedGif = gifFile(indexedNoise(100, 100, 5), std::vector<QByteArray>(3, QByteArray(50'000, 'g')));
        const QByteArray bigGif = gifFile(indexedNoise(1500, 1500, 6));
        return std::vector<StopCase>{
            {"PNG header", textPng, 8},
            {"PNG text chunks", textPng, textPng.indexOf("zTXt") + 15 * bigDeflatedText().size()},
            {"PNG image data", pixelPng, pixelPng.size() / 2},
            {"JPEG application segments", markedJpeg, 100'000},
            {"JPEG progressive scans", bigJpeg, bigJpeg.size() / 2},
            {"GIF comments", commentedGif, 60'000},
            {"GIF image data", bigGif, bigGif.size() / 2},
        };
    }();
    return cases;
}

void BM_StopInEachPhase(benchmark::State& state)
{
    app();
    const StopCase& c = stopCases()[std::size_t(state.range(0))];
    double longest = 0;
    bool allStopped = true;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        StoppingFile file(c.file, c.stopAt, stop);
        const kvo::BackgroundQueue::Stopped stopped = [&stop] { return stop.load(); };
        const FilePictureDecode decoded = decodePicture(file, stopped);
        allStopped = allStopped && decoded.stopped && file.told.isValid();
        longest = std::max(longest, file.told.isValid() ? double(file.told.nsecsElapsed()) / 1e6 : -1.0);
    }
    // The raw path: the whole file, never told to stop.
    QBuffer whole;
    whole.setData(c.file);
    whole.open(QIODevice::ReadOnly);
    QElapsedTimer clock;
    clock.start();
    const FilePictureDecode decoded = decodePicture(whole, [] { return false; });
    state.counters["stop_ms"] = longest;
    state.counters["stopped"] = allStopped ? 1 : 0;
    state.counters["whole_decode_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["whole_shown"] = decoded.image.isNull() ? 0 : 1;
    state.SetLabel(c.phase);
}
BENCHMARK(BM_StopInEachPhase)->DenseRange(0, 6)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
