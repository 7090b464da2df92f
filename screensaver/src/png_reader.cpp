// PNG through libpng: 16-bit samples stripped, palettes, low bit depths and transparency
// expanded, grey made RGB, composited on the file's background colour, gamma corrected for a
// screen gamma of 1.0; any alpha that remains is dropped. libpng delivers blue, green, red
// rows straight into the DIB. A file that fails gives an error code and no picture.
#include "picture_readers.h"
#include "progress.h"
#include "trace_log.h"

#include <cstring>

#include <png.h>

namespace vistrelle {
namespace {

// State shared between decode and the libpng callbacks, which reach it through the io pointer.
// failure is the code decode returns after a longjmp; it stays kPictureDecoderFailed unless set
// before png_error.
struct PngJob {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    CDib* out = nullptr;
    std::vector<uint8_t> scratch;
    std::vector<png_bytep> rows;
    int failure = kPictureDecoderFailed;
};

void readBytes(png_structp png, png_bytep to, png_size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // Written as n > size - pos so the bound check cannot overflow; pos never passes size, so the
    // subtraction cannot wrap. A truncated file ends in png_error and so in failDecoder.
    if (n > job->size - job->pos)
        png_error(png, "Read Error");
    std::memcpy(to, job->data + job->pos, n);
    job->pos += n;
}

// Traces the message and jumps back to the setjmp in decode, because libpng's error handler must
// not return.
[[noreturn]] void failDecoder(png_structp png, png_const_charp message)
{
    TraceLog("PngRead: %s", message);
    png_longjmp(png, 1);
}

void traceWarning(png_structp, png_const_charp message) { TraceLog("PngRead: %s", message); }

void rowDone(png_structp png, png_uint_32 row, int pass)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    int passes = png_get_interlace_type(png, job->info) == PNG_INTERLACE_NONE ? 1 : 7;
    uint64_t height = png_get_image_height(png, job->info);
    // Percent over all passes: an interlaced image counts seven. With height 100, pass 2 row 50
    // gives (200 + 50) * 100 / 700 = 35.
    progressPosition((uint64_t(pass) * height + row) * 100 / (uint64_t(passes) * height));
}

int decode(PngJob& job)
{
    png_structp png = job.png;
    png_infop info = job.info;
    // Every png_error after this point lands here with setjmp returning non-zero, and the partly
    // filled DIB is discarded.
    if (setjmp(png_jmpbuf(png))) {
        *job.out = CDib();
        return job.failure;
    }
    png_set_read_fn(png, &job, readBytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The product is checked in 64 bits before any allocation, so a forged header cannot overflow
    // it. This exit returns normally, without a longjmp.
    if (uint64_t(width) * height > maxPicturePixels()) {
        TraceLog("PngRead: %s", "Image too large");
        return kPictureNoMemory;
    }
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (bitDepth < 8)
        png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background))
        png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 1.0, gamma);
    // Removes any alpha left after the transforms above, for example when the file has no bKGD
    // chunk to composite on.
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    int made = CreateDib(int(width), int(height), 24, 0, nullptr, *job.out);
    if (made != kPictureOk) {
        // Stored before png_error so that the setjmp branch returns the allocation's own code
        // rather than kPictureDecoderFailed.
        job.failure = made;
        png_error(png, "Insufficient memory");
    }
    int channels = png_get_channels(png, info);
    std::size_t rowBytes = png_get_rowbytes(png, info);
    job.rows.resize(height);
    // libpng writes straight into the DIB rows only when its output rows are exactly width * 3
    // bytes of 8-bit triples. Otherwise rows go to scratch and are copied afterwards.
    bool direct = channels == 3 && png_get_bit_depth(png, info) == 8 && rowBytes == std::size_t(width) * 3;
    if (direct) {
        for (png_uint_32 y = 0; y < height; ++y)
            job.rows[y] = job.out->rowFromTop(int(y));
    } else {
        // Guards the copy loop below: each scratch row must hold width pixels of channels bytes,
        // of which only the first three are kept.
        if (channels < 3 || png_get_bit_depth(png, info) != 8 || rowBytes < std::size_t(width) * channels)
            png_error(png, "Unexpected row format");
        job.scratch.resize(rowBytes * height);
        for (png_uint_32 y = 0; y < height; ++y)
            job.rows[y] = job.scratch.data() + std::size_t(y) * rowBytes;
    }
    png_set_read_status_fn(png, rowDone);
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);
    if (!direct) {
        for (png_uint_32 y = 0; y < height; ++y) {
            const uint8_t* from = job.rows[y];
            uint8_t* to = job.out->rowFromTop(int(y));
            for (png_uint_32 x = 0; x < width; ++x, from += channels, to += 3)
                std::memcpy(to, from, 3);
        }
    }
    return kPictureOk;
}

} // namespace

int decodePng(const uint8_t* data, std::size_t size, CDib& out)
{
    // The output is cleared first, so every early return leaves it empty.
    out = CDib();
    if (size < 8)
        return kPictureReadError;
    if (png_sig_cmp(data, 0, 8) != 0)
        return kPictureBadFormat;
    PngJob job;
    job.data = data;
    job.size = size;
    job.out = &out;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecoder, traceWarning);
    if (!job.png)
        return kPictureNoMemory;
    job.info = png_create_info_struct(job.png);
    if (!job.info) {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        return kPictureNoMemory;
    }
    progressBegin(100, "", kProgressRead);
    int result = decode(job);
    progressEnd();
    // Both structures are destroyed whatever decode returned, including after a longjmp.
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return result;
}

} // namespace vistrelle

int PngRead(const std::string& path, vistrelle::CDib& out)
{
    using namespace vistrelle;
    // Also cleared here, because a failed file read returns before decodePng could clear it.
    out = CDib();
    std::vector<uint8_t> bytes;
    int result = readPictureFile(path, bytes);
    if (result != kPictureOk)
        return result;
    return decodePng(bytes.data(), bytes.size(), out);
}
