// A chat line that names a picture of the presentation folder 400 times (as a peer may, once a
// file it sent was accepted): what the chat display spends on the user-interface thread to show
// it, for a picture cut short in transfer, a valid 4000 x 4000 PNG and a 4000 x 4000 JPEG, beside
// the raw path: decoding that file once at its full size with QImage.
#include "rich_text_ctrl.h"
#include "text_display_edit.h"
#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace

BENCHMARK_MAIN();
