#include "picture_decoders.h"

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace kvo::text {

namespace {

// The size a picture of width x height is shown at: within side x side, its shape kept.
QSize shownWithin(qint64 width, qint64 height, int side)
{
    QSize shown(int(std::min<qint64>(width, INT_MAX)), int(std::min<qint64>(height, INT_MAX)));
    if (shown.width() > side || shown.height() > side)
        shown = shown.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return shown;
}

// ---- PNG ----

// The most libpng may hold of any one chunk besides the image data, or inflate of one: the
// chunks it keeps (the palette, the transparency) are far shorter.
constexpr png_alloc_size_t kPngChunkBytes = 64 * 1024;

// Everything the decoder touches after setjmp lives here (a longjmp leaves locals stale).
struct PngJob {
    QIODevice* in = nullptr;
    const BackgroundQueue::Stopped* stopped = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    QImage image;
    qint64 libraryBytes = 0; // what libpng holds now, of its own allocations
    PictureWork* work = nullptr;
};

// libpng's memory, each block counted while it is held: a block starts after its length.
constexpr std::size_t kPngBlockHead = alignof(std::max_align_t);

png_voidp pngAllocate(png_structp png, png_alloc_size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    if (length > std::numeric_limits<png_alloc_size_t>::max() - kPngBlockHead)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPngBlockHead + length));
    if (!block)
        return nullptr;
    std::memcpy(block, &length, sizeof length);
    job->libraryBytes += qint64(length);
    job->work->pngLibraryBytes = std::max(job->work->pngLibraryBytes, job->libraryBytes);
    return block + kPngBlockHead;
}

void pngFree(png_structp png, png_voidp at)
{
    if (!at)
        return;
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(at) - kPngBlockHead;
    png_alloc_size_t length = 0;
    std::memcpy(&length, block, sizeof length);
    job->libraryBytes -= qint64(length);
    std::free(block);
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep to, size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->in->read(reinterpret_cast<char*>(to), qint64(length)) != qint64(length))
        png_error(png, "cut short or stopped");
}

void decodePng(PngJob& job, const PictureBounds& bounds)
{
    png_structp png = job.png;
    png_infop info = job.info;
    if (setjmp(png_jmpbuf(png))) {
        job.image = QImage();
        return;
    }
    png_set_read_fn(png, &job, pngRead);
    // Every ancillary chunk libpng knows but the transparency (text, compressed or not, colour
    // profiles, suggested palettes, Exif...) and every chunk it does not know is skipped as it
    // is read: nothing is inflated or kept but the pixels.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    png_set_chunk_cache_max(png, 1);
    const auto side = png_uint_32(std::min<qint64>(bounds.wholeImagePixels, PNG_UINT_31_MAX));
    png_set_user_limits(png, side, side);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (qint64(width) * height > bounds.wholeImagePixels)
        png_error(png, "too large");
    // Eight-bit red, green, blue and alpha, whatever the file holds.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        png_error(png, "unexpected row format");
    job.image = QImage(int(width), int(height), QImage::Format_RGBA8888);
    if (job.image.isNull())
        png_error(png, "no memory");
    // Each pass of an interlaced image lays its pixels over the rows the passes before it left.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if ((*job.stopped)())
                png_error(png, "stopped");
            png_read_row(png, job.image.scanLine(int(y)), nullptr);
        }
    // What follows the image data is never read.
}

// ---- JPEG ----

struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf back{};
    QIODevice* in = nullptr;
    const BackgroundQueue::Stopped* stopped = nullptr;
    int scans = 0; // the most the file may hold
    PictureWork* work = nullptr;
    std::array<JOCTET, 16 * 1024> buffer{};
    std::array<JOCTET, 2> end{0xFF, JPEG_EOI};
    // The memory manager's own, which the counting ones below hand each block on to.
    void* (*allocateSmall)(j_common_ptr, int, std::size_t) = nullptr;
    void* (*allocateLarge)(j_common_ptr, int, std::size_t) = nullptr;
    std::vector<JOCTET> row; // a CMYK row before it is made RGB
    QImage image;
};

JpegJob& jpegJob(j_common_ptr info) { return *reinterpret_cast<JpegJob*>(info->client_data); }

[[noreturn]] void jpegLeave(j_common_ptr info) { std::longjmp(jpegJob(info).back, 1); }
void jpegQuiet(j_common_ptr) {}

void* jpegAllocateSmall(j_common_ptr info, int pool, std::size_t length)
{
    JpegJob& job = jpegJob(info);
    job.work->jpegLibraryBytes += qint64(length);
    return job.allocateSmall(info, pool, length);
}

void* jpegAllocateLarge(j_common_ptr info, int pool, std::size_t length)
{
    JpegJob& job = jpegJob(info);
    job.work->jpegLibraryBytes += qint64(length);
    return job.allocateLarge(info, pool, length);
}

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr info)
{
    JpegJob& job = jpegJob(reinterpret_cast<j_common_ptr>(info));
    const qint64 got = job.in->read(reinterpret_cast<char*>(job.buffer.data()), qint64(job.buffer.size()));
    if (got < 0 && (*job.stopped)())
        jpegLeave(reinterpret_cast<j_common_ptr>(info));
    if (got <= 0) {
        // A file cut short (still on its way, say) ends where it ends, as the library's own
        // sources end it.
        info->src->next_input_byte = job.end.data();
        info->src->bytes_in_buffer = job.end.size();
        return TRUE;
    }
    info->src->next_input_byte = job.buffer.data();
    info->src->bytes_in_buffer = std::size_t(got);
    return TRUE;
}

// Comments and application segments pass here unread: the source seeks past them.
void jpegSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& source = *info->src;
    if (std::size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= std::size_t(count);
        return;
    }
    JpegJob& job = jpegJob(reinterpret_cast<j_common_ptr>(info));
    const qint64 past = qint64(count) - qint64(source.bytes_in_buffer);
    source.bytes_in_buffer = 0;
    if (job.in->seek(job.in->pos() + past))
        return;
    if ((*job.stopped)())
        jpegLeave(reinterpret_cast<j_common_ptr>(info));
    job.in->seek(job.in->size()); // past the end: what follows is the end
}

// Called between rows of blocks while the library reads a whole image in (a progressive one), and
// before it reads on into the next scan: a scan past the bound is left before any of its data.
void jpegProgress(j_common_ptr info)
{
    JpegJob& job = jpegJob(info);
    job.work->scans = job.info.input_scan_number;
    if (job.info.input_scan_number > job.scans) {
        job.work->pastScans = true;
        jpegLeave(info);
    }
    if ((*job.stopped)())
        jpegLeave(info);
}

void decodeJpeg(JpegJob& job, const PictureBounds& bounds)
{
    jpeg_decompress_struct& info = job.info;
    if (setjmp(job.back)) {
        job.image = QImage();
        return;
    }
    jpeg_create_decompress(&info);
    info.client_data = &job;
    info.src = &job.source;
    info.progress = &job.progress;
    job.allocateSmall = std::exchange(info.mem->alloc_small, jpegAllocateSmall);
    job.allocateLarge = std::exchange(info.mem->alloc_large, jpegAllocateLarge);
    // Markers are never saved (no jpeg_save_markers): comments and application segments
    // (Exif, profiles, thumbnails) are skipped as they are read.
    jpeg_read_header(&info, TRUE);
    const qint64 width = info.image_width, height = info.image_height;
    // Several scans make the library hold every coefficient of the image until the last.
    const bool wholeHeld = jpeg_has_multiple_scans(&info);
    if (width * height > (wholeHeld ? bounds.wholeImagePixels : bounds.shrunkImagePixels))
        jpegLeave(reinterpret_cast<j_common_ptr>(&info));
    const QSize shown = shownWithin(width, height, bounds.side);
    unsigned denominator = 8;
    while (denominator > 1 && ((width + denominator - 1) / denominator < shown.width() ||
                               (height + denominator - 1) / denominator < shown.height()))
        denominator /= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    job.image = QImage(int(info.output_width), int(info.output_height),
                       cmyk ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
    if (job.image.isNull())
        jpegLeave(reinterpret_cast<j_common_ptr>(&info));
    if (cmyk)
        job.row.resize(std::size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        if ((*job.stopped)())
            jpegLeave(reinterpret_cast<j_common_ptr>(&info));
        const int y = int(info.output_scanline);
        JSAMPROW row = cmyk ? job.row.data() : job.image.scanLine(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (cmyk) {
            // Stored inverted, as Adobe's programs write it.
            auto* to = reinterpret_cast<QRgb*>(job.image.scanLine(y));
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const JOCTET* p = job.row.data() + std::size_t(x) * 4;
                to[x] = qRgb(p[3] * p[0] / 255, p[3] * p[1] / 255, p[3] * p[2] / 255);
            }
        }
    }
    job.work->scans = info.input_scan_number;
    // What follows the last row is never read.
}

// ---- GIF ----

struct GifJob {
    QIODevice* in = nullptr;
    const BackgroundQueue::Stopped* stopped = nullptr;
};

int gifRead(GifFileType* gif, GifByteType* to, int length)
{
    auto* job = static_cast<GifJob*>(gif->UserData);
    const qint64 got = job->in->read(reinterpret_cast<char*>(to), length);
    return got < 0 ? 0 : int(got);
}

QImage decodeGif(GifFileType* gif, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped)
{
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (stopped() || DGifGetRecordType(gif, &type) == GIF_ERROR)
            return {};
        if (type == EXTENSION_RECORD_TYPE) {
            // Read through 255 bytes at a time, kept by nobody; only the first image's
            // transparent colour is taken from its graphic control.
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return {};
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block) {
                if (stopped() || DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return {};
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        } else {
            return {}; // the end, without an image
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return {};
    const GifImageDesc& desc = gif->Image;
    const qint64 width = std::max<qint64>(gif->SWidth, qint64(desc.Left) + desc.Width);
    const qint64 height = std::max<qint64>(gif->SHeight, qint64(desc.Top) + desc.Height);
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (desc.Width <= 0 || desc.Height <= 0 || width * height > bounds.wholeImagePixels || !colours)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    static constexpr std::array<int, 4> kFirstRow = {0, 4, 2, 1}, kRowStep = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = desc.Interlace ? kRowStep[std::size_t(pass)] : 1;
        for (int y = desc.Interlace ? kFirstRow[std::size_t(pass)] : 0; y < desc.Height; y += step) {
            if (stopped())
                return {};
            // A picture cut short shows the rows it holds.
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                return image;
            auto* to = reinterpret_cast<QRgb*>(image.scanLine(desc.Top + y)) + desc.Left;
            for (int x = 0; x < desc.Width; ++x) {
                const int index = line[std::size_t(x)];
                if (index == transparent || index >= colours->ColorCount)
                    continue;
                const GifColorType& c = colours->Colors[index];
                to[x] = qRgb(c.Red, c.Green, c.Blue);
            }
        }
    }
    return image;
}

} // namespace

QImage decodePngPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped,
                        PictureWork& work)
{
    PngJob job;
    job.in = &in;
    job.stopped = &stopped;
    job.work = &work;
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning, &job, pngAllocate, pngFree);
    if (!job.png)
        return {};
    job.info = png_create_info_struct(job.png);
    if (job.info)
        decodePng(job, bounds);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return std::move(job.image);
}

QImage decodeJpegPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped,
                         PictureWork& work)
{
    auto job = std::make_unique<JpegJob>();
    job->in = &in;
    job->stopped = &stopped;
    job->scans = bounds.scans;
    job->work = &work;
    job->info.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = jpegLeave;
    job->errors.output_message = jpegQuiet;
    job->source.init_source = jpegInitSource;
    job->source.fill_input_buffer = jpegFill;
    job->source.skip_input_data = jpegSkip;
    job->source.resync_to_restart = jpeg_resync_to_restart;
    job->source.term_source = jpegTermSource;
    job->progress.progress_monitor = jpegProgress;
    decodeJpeg(*job, bounds);
    jpeg_destroy_decompress(&job->info);
    return std::move(job->image);
}

QImage decodeGifPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped)
{
    GifJob job{&in, &stopped};
    int error = 0;
    GifFileType* gif = DGifOpen(&job, gifRead, &error);
    if (!gif)
        return {};
    QImage image = decodeGif(gif, bounds, stopped);
    DGifCloseFile(gif, &error);
    return image;
}

QImage pixelsOnly(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage bare(image.size(), image.format());
    if (bare.isNull())
        return {};
    bare.setColorTable(image.colorTable());
    const qsizetype line = std::min(bare.bytesPerLine(), image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bare.scanLine(y), image.constScanLine(y), std::size_t(line));
    return bare;
}

} // namespace kvo::text
