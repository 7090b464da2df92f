// JPEG through libjpeg-turbo. Our error manager returns to the reader instead of ending the
// process, and the decoder writes its rows straight into the DIB: blue, green, red for colour
// pictures, one byte per pixel with a grey palette for greyscale output.
#include "picture_readers.h"
#include "progress.h"
#include "trace_log.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vistrelle {
namespace {

struct ReaderErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void leaveDecoder(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    TraceLog("JpegRead Error: %s", text);
    std::longjmp(reinterpret_cast<ReaderErrors*>(info->err)->back, 1);
}

// Warnings about damaged data go to the trace, never to the terminal.
void traceWarning(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    TraceLog("JpegRead Error: %s", text);
}

void reportProgress(j_common_ptr info)
{
    jpeg_progress_mgr* p = info->progress;
    uint64_t total = uint64_t(p->total_passes) * uint64_t(p->pass_limit);
    uint64_t done = uint64_t(p->completed_passes) * uint64_t(p->pass_limit) + uint64_t(p->pass_counter);
    if (total)
        progressPosition(done * 100 / total);
}

// Everything the decoder touches after setjmp lives here, so nothing depends on locals that a
// longjmp may have left stale.
struct JpegJob {
    jpeg_decompress_struct info;
    ReaderErrors errors;
    jpeg_progress_mgr progress;
    CDib* out;
};

int decode(JpegJob& job, const uint8_t* data, std::size_t size, int flags)
{
    jpeg_decompress_struct& info = job.info;
    if (setjmp(job.errors.back)) {
        *job.out = CDib();
        jpeg_destroy_decompress(&info);
        return kPictureDecoderFailed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (flags & kJpegGreyscale)
        info.out_color_space = JCS_GRAYSCALE;
    else if (info.out_color_space == JCS_RGB)
        info.out_color_space = JCS_EXT_BGR;
    if (flags & kJpegFast) {
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&info);
    int bits = 0;
    if (info.out_color_space == JCS_GRAYSCALE && info.output_components == 1)
        bits = 8;
    else if (info.out_color_space == JCS_EXT_BGR && info.output_components == 3)
        bits = 24;
    if (!bits) {
        TraceLog("JpegRead: Unsupported Color Space 0x%x", unsigned(info.out_color_space));
        jpeg_destroy_decompress(&info);
        return kPictureDecoderFailed;
    }
    Rgb grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    int made = uint64_t(info.output_width) * info.output_height > maxPicturePixels()
        ? kPictureNoMemory
        : CreateDib(int(info.output_width), int(info.output_height), bits, bits == 8 ? 256 : 0, grey, *job.out);
    if (made != kPictureOk) {
        TraceLog("JpegRead: InitBmp/InitDib Error %d", made);
        TraceLog("          width=%d, height=%d", int(info.output_width), int(info.output_height));
        TraceLog("          bitcount=%d, ncol=%d", bits, bits == 8 ? 256 : 0);
        jpeg_destroy_decompress(&info);
        return kPictureDecoderFailed;
    }
    job.progress.progress_monitor = reportProgress;
    info.progress = &job.progress;
    jpeg_start_decompress(&info);
    JSAMPROW rows[8];
    while (info.output_scanline < info.output_height) {
        JDIMENSION first = info.output_scanline;
        JDIMENSION n = std::min<JDIMENSION>(8, info.output_height - first);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = job.out->rowFromTop(int(first + i));
        jpeg_read_scanlines(&info, rows, n);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return kPictureOk;
}

} // namespace

int decodeJpeg(const uint8_t* data, std::size_t size, int flags, CDib& out)
{
    out = CDib();
    if (!data || size == 0) {
        TraceLog("JpegRead Error: %s", "Empty input file");
        return kPictureDecoderFailed;
    }
    JpegJob job{};
    job.out = &out;
    job.info.err = jpeg_std_error(&job.errors.manager);
    job.errors.manager.error_exit = leaveDecoder;
    job.errors.manager.output_message = traceWarning;
    progressBegin(100, "", kProgressRead);
    int result = decode(job, data, size, flags);
    progressEnd();
    return result;
}

} // namespace vistrelle

int JpegRead(const std::string& path, int flags, vistrelle::CDib& out)
{
    using namespace vistrelle;
    out = CDib();
    std::vector<uint8_t> bytes;
    int result = readPictureFile(path, bytes);
    if (result != kPictureOk)
        return result;
    return decodeJpeg(bytes.data(), bytes.size(), flags, out);
}
