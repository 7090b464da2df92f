// The screen saver's picture readers beside bare libjpeg-turbo and libpng decoding the same
// 1920 x 1080 files from memory, and one transition frame at 1920 x 1080 beside a plain copy
// of a whole frame; and the fitting of a loaded picture to the window beside a bare QImage scale.
#include "bitmap_ex.h"
#include "picture_readers.h"
#include "slide_show.h"
#include "transition_plan.h"
#include "transition_player.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <random>

#include <jpeglib.h>
#include <png.h>

namespace {

// SetBytesProcessed counts kW * kH * 3 bytes per iteration. For 1920 x 1080 that is 6,220,800
// bytes, so the throughput of every reader is measured against the same figure.
constexpr int kW = 1920, kH = 1080;

// A photograph stand-in: smooth gradients with a little noise, so both codecs work as hard
// as they do on real pictures.
std::vector<uint8_t> photoRgb()
{
    // Three bytes per pixel in RGB order, with rows packed and no padding, which is the layout
    // both encoders below read row by row.
    std::vector<uint8_t> rgb(std::size_t(kW) * kH * 3);
    // A fixed seed builds the same picture on every run, so the encoded files and their decode
    // cost do not change between runs.
    std::mt19937 random(5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(std::size_t(y) * kW + x) * 3];
            // Noise runs from -4 to 4, since random() % 9 gives 0 to 8, so neighbouring pixels
            // differ slightly and neither codec sees perfectly flat areas.
            int n = int(random() % 9) - 4;
            // Red ramps with x. At x = 960 the ramp gives 960 * 255 / 1920 = 127 before noise, and
            // the clamp keeps the sum inside a byte at both edges.
            p[0] = uint8_t(std::clamp(x * 255 / kW + n, 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / kH + n, 0, 255));
            // Blue alternates between 60 and 180 in 40-pixel squares, since (x / 40 + y / 40) % 2
            // picks 0 or 1. For example, x = 50 and y = 10 give (1 + 0) % 2 = 1, so 1 * 120 + 60 =
            // 180.
            p[2] = uint8_t(std::clamp(((x / 40 + y / 40) % 2) * 120 + 60 + n, 0, 255));
        }
    return rgb;
}

const std::vector<uint8_t>& jpegFile()
{
    // Built on the first call and kept for the whole process, so encoding cost never falls inside
    // a timed loop and every later call returns the same bytes.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgb = photoRgb();
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // libjpeg allocates the output buffer itself and reports its address and length through
        // out and size once compression finishes.
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kW;
        info.image_height = kH;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // jpeg_set_defaults picks its defaults from in_color_space, so it must come after that
        // field is set. The quality is set afterwards so the defaults do not overwrite it.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // next_scanline grows by one per row written, so this loop hands each row to the encoder
        // exactly once.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &rgb[std::size_t(info.next_scanline) * kW * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // The bytes are copied into a vector before free, because the libjpeg buffer is
        // malloc-allocated and released on the next line.
        std::vector<uint8_t> bytes(out, out + size);
        free(out);
        return bytes;
    }();
    return file;
}

const std::vector<uint8_t>& pngFile()
{
    // Built once and held for the whole run, the same way as the JPEG file.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgb = photoRgb();
        std::vector<uint8_t> bytes;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // The write callback appends each chunk libpng emits to bytes through the io pointer. No
        // flush function is given.
        png_set_write_fn(png, &bytes,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                out->insert(out->end(), data, data + n);
            },
            nullptr);
        // 8-bit RGB without interlacing matches photoRgb's packed rows, so each row is written
        // unchanged.
        png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kH; ++y)
            png_write_row(png, &rgb[std::size_t(y) * kW * 3]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return bytes;
    }();
    return file;
}

// Uses a fresh CDib on each iteration, so every decode starts from an empty bitmap.
void BM_JpegRead_Ours(benchmark::State& state)
{
    const auto& file = jpegFile();
    for (auto _ : state) {
        vistrelle::CDib dib;
        // A nonzero return marks the benchmark as failed instead of timing a broken decode.
        if (vistrelle::decodeJpeg(file.data(), file.size(), 0, dib) != 0)
            state.SkipWithError("decode failed");
        // Touching the pixel data keeps the compiler from dropping the decode as unused.
        benchmark::DoNotOptimize(dib.bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_JpegRead_Ours)->Unit(benchmark::kMillisecond);

// The bare library: RGB rows into a buffer of its own, default error manager.
void BM_JpegRead_BareLibjpegTurbo(benchmark::State& state)
{
    const auto& file = jpegFile();
    for (auto _ : state) {
        // Setup and teardown sit inside the loop, so each iteration pays for a complete decode, as
        // the saver's reader does.
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // output_width and output_height are filled in by jpeg_start_decompress, so the buffer can
        // only be sized after that call.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[std::size_t(info.output_width) * info.output_height * 3]);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.get() + std::size_t(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_JpegRead_BareLibjpegTurbo)->Unit(benchmark::kMillisecond);

void BM_PngRead_Ours(benchmark::State& state)
{
    const auto& file = pngFile();
    for (auto _ : state) {
        vistrelle::CDib dib;
        if (vistrelle::decodePng(file.data(), file.size(), dib) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dib.bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_PngRead_Ours)->Unit(benchmark::kMillisecond);

// data is the start of the PNG file in memory, and pos counts the bytes already handed to libpng.
struct MemoryReader {
    const uint8_t* data;
    std::size_t pos;
};

// The bare library: RGB rows into a buffer of its own.
void BM_PngRead_BareLibpng(benchmark::State& state)
{
    const auto& file = pngFile();
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        MemoryReader reader{file.data(), 0};
        // Copies the next n bytes and advances pos, so successive calls walk through the file in
        // order.
        png_set_read_fn(png, &reader, [](png_structp p, png_bytep to, png_size_t n) {
            auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
            std::memcpy(to, r->data + r->pos, n);
            r->pos += n;
        });
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // png_get_rowbytes reflects the output format only after png_read_update_info. Here each
        // row is 1920 * 3 = 5760 bytes.
        png_read_update_info(png, info);
        std::size_t rowBytes = png_get_rowbytes(png, info);
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * h]);
        // libpng reads through one pointer per row. Each pointer aims into the single contiguous
        // buffer at y * rowBytes.
        std::vector<png_bytep> rows(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = pixels.get() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.get());
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_PngRead_BareLibpng)->Unit(benchmark::kMillisecond);

// Fills the whole frame with one colour derived from seed. Seeds 200 and 10 give (200, 55, 100)
// and (10, 245, 5), so source and screen clearly differ.
QImage frame(int seed)
{
    QImage image(kW, kH, QImage::Format_RGB32);
    image.fill(qRgb(seed, 255 - seed, seed / 2));
    return image;
}

// One step of an effect at 1920 x 1080 through the player, the way the saver draws it.
void playFrames(benchmark::State& state, int effect, bool alphaBlend)
{
    vistrelle::CBitmapEx picture;
    picture.TakeDdb(frame(200));
    QImage screen = frame(10);
    vistrelle::PacedSleep pacer;
    vistrelle::TransitionPlan plan = vistrelle::planTransition(effect, kW, kH, 6, alphaBlend);
    vistrelle::TransitionPlayer player(pacer);
    player.start(plan, picture, screen, nullptr, nullptr);
    for (auto _ : state) {
        // A negative return means the plan has run out. The player is then restarted with timing
        // paused, so only steps are measured and the restart cost is left out.
        if (player.playStep() < 0) {
            state.PauseTiming();
            player.start(plan, picture, screen, nullptr, nullptr);
            state.ResumeTiming();
        }
    }
}

// The two dissolve benchmarks pass the same effect and differ only in the alphaBlend flag.
void BM_TransitionFrame_DissolveOwnBlend(benchmark::State& state) { playFrames(state, 20, false); }
BENCHMARK(BM_TransitionFrame_DissolveOwnBlend)->Unit(benchmark::kMillisecond);
void BM_TransitionFrame_DissolveAlphaBlend(benchmark::State& state) { playFrames(state, 20, true); }
BENCHMARK(BM_TransitionFrame_DissolveAlphaBlend)->Unit(benchmark::kMillisecond);
void BM_TransitionFrame_SlideIn(benchmark::State& state) { playFrames(state, 21, true); }
BENCHMARK(BM_TransitionFrame_SlideIn)->Unit(benchmark::kMillisecond);
void BM_TransitionFrame_TopBottomWipe(benchmark::State& state) { playFrames(state, 0, true); }
BENCHMARK(BM_TransitionFrame_TopBottomWipe)->Unit(benchmark::kMicrosecond);
void BM_TransitionFrame_SpiralCloseRing(benchmark::State& state) { playFrames(state, 12, true); }
BENCHMARK(BM_TransitionFrame_SpiralCloseRing)->Unit(benchmark::kMicrosecond);

// The raw path a frame competes with: one whole-frame copy.
void BM_TransitionFrame_BareFrameCopy(benchmark::State& state)
{
    QImage from = frame(200), to = frame(10);
    for (auto _ : state) {
        // sizeInBytes covers the whole RGB32 frame: 1920 * 1080 * 4 = 8,294,400 bytes. Both frames
        // have the same format and size.
        std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.bits());
    }
}
BENCHMARK(BM_TransitionFrame_BareFrameCopy)->Unit(benchmark::kMillisecond);

// Planning the largest effects at 1920 x 1080 (done once per picture, before the first step).
void BM_TransitionPlan_RandomDots(benchmark::State& state)
{
    // Only the step count of each plan is kept, which is enough to keep the planning call from
    // being optimised away.
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrelle::planTransition(18, kW, kH, 3, true).steps.size());
}
BENCHMARK(BM_TransitionPlan_RandomDots)->Unit(benchmark::kMillisecond);
void BM_TransitionPlan_RandomMosaic(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vistrelle::planTransition(16, kW, kH, 3, true).steps.size());
}
BENCHMARK(BM_TransitionPlan_RandomMosaic)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Fitting a loaded 2592 x 1944 photograph to a 1920 x 1080 window, once per picture: the
// saver's ResizeBmp (background, aspect kept, centred) beside a bare QImage scale of the same
// size drawn onto a background.
vistrelle::CBitmapEx cameraPicture()
{
    QImage image(2592, 1944, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    vistrelle::CBitmapEx picture;
    picture.TakeDdb(image);
    return picture;
}

// Always returns 0, so whatever ResizeBmp draws from it is the same on every iteration.
class NoRandom : public vistrelle::RandomSource {
public:
    uint32_t next(uint32_t) override { return 0; }
};

} // namespace

void BM_FitPicture_Ours(benchmark::State& state)
{
    // The source picture and the default settings are built once, outside the timed loop. Each
    // iteration fits into a fresh display.
    vistrelle::CBitmapEx picture = cameraPicture();
    vistrelle::SaverSettings settings;
    NoRandom random;
    for (auto _ : state) {
        vistrelle::CBitmapEx display;
        vistrelle::ResizeBmp(display, picture, kW, kH, true, settings, random);
        benchmark::DoNotOptimize(display.width());
    }
}
BENCHMARK(BM_FitPicture_Ours)->Unit(benchmark::kMillisecond);

void BM_FitPicture_BareQImageScale(benchmark::State& state)
{
    // The picture is converted to a QImage once, so the loop times only the fill, scale and draw.
    const QImage source = cameraPicture().toImage();
    for (auto _ : state) {
        QImage canvas(kW, kH, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        // FastTransformation scales without smoothing. KeepAspectRatio limits a 4:3 source in a
        // 16:9 window by height: the scale is 1080 / 1944, giving 2592 * 1080 / 1944 = 1440 by
        // 1080.
        const QImage scaled = source.scaled(kW, kH, Qt::KeepAspectRatio, Qt::FastTransformation);
        QPainter painter(&canvas);
        // Centring offsets: (1920 - 1440) / 2 = 240 across and (1080 - 1080) / 2 = 0 down, leaving
        // a 240-pixel band of background on each side.
        painter.drawImage((kW - scaled.width()) / 2, (kH - scaled.height()) / 2, scaled);
        // Ends painting before the canvas bits are touched, so the draw is complete inside the
        // timed iteration.
        painter.end();
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_FitPicture_BareQImageScale)->Unit(benchmark::kMillisecond);
