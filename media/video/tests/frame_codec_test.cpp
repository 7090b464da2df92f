// The frame codec: the header, each capture format and pixel code through a round trip at the
// supported sizes, the row and component order of the wire against frames built by hand with
// libjpeg, and frames and pictures that must be refused.
#include "frame_codec.h"
#include "frame_palettes.h"
#include "test_pictures.h"
#include "video_frame.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace kvo::video {
namespace {

using test::Picture;

// Encodes a picture at its own header size into a buffer of capacity bytes, then trims the buffer
// to the length returned. A refused picture therefore gives an empty vector.
std::vector<uint8_t> encode(const Picture& p, int inputType = kInputCamera, std::size_t capacity = kMaxPictureBytes)
{
    std::vector<uint8_t> frame(capacity);
    const CaptureSize size{p.format.header.width, p.format.header.height, p.format.header.bitCount};
    const int n = encodeVideoFrame(p.format, p.pixels, size, inputType, kDefaultQuality, frame);
    frame.resize(std::size_t(n));
    return frame;
}

// A JPEG made with libjpeg alone from rows given in wire order, for comparing byte for byte.
std::vector<uint8_t> jpegByHand(int w, int h, int components, J_COLOR_SPACE space,
                                const std::function<void(int, uint8_t*)>& row, bool progressive = false,
                                int quality = kDefaultQuality)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard libjpeg error manager ends the process on an error instead of returning.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest has libjpeg allocate the output and set its size at finish. The bytes are
    // copied out, and the buffer is freed with free below.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    // Baseline is forced. Progressive is used only when asked for, to make a frame the decoder
    // must refuse.
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> line(std::size_t(w) * std::size_t(components));
    // Rows are requested in scanline order from 0, so row(j, out) decides which stored row becomes
    // JPEG row j.
    while (c.next_scanline < c.image_height) {
        row(int(c.next_scanline), line.data());
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// Writes a six-byte header of pixel code, source and size, then appends the JPEG, so any header
// can be paired with any JPEG, including mismatched ones.
std::vector<uint8_t> frameOf(uint8_t code, uint8_t source, int w, int h, const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> f(kFrameHeaderBytes);
    writeFrameHeader(std::span<uint8_t, kFrameHeaderBytes>(f.data(), kFrameHeaderBytes),
                     VideoFrameHeader{code, source, uint16_t(w), uint16_t(h)});
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    return f;
}

TEST(VideoFrameHeader, CameraPictureOf160x120StartsWithItsCodeSourceAndSize)
{
    const std::vector<uint8_t> frame = encode(test::bgr24(160, 120));
    ASSERT_GT(frame.size(), 6u);
    const std::vector<uint8_t> head(frame.begin(), frame.begin() + 6);
    // Pixel code 'F' and source 'A', then 160 = 0xA0 and 120 = 0x78 as little-endian 16-bit
    // values.
    EXPECT_EQ(head, (std::vector<uint8_t>{'F', 'A', 0xA0, 0x00, 0x78, 0x00}));
    // The input type sets the source byte: 'B' for screen view, 'C' for character.
    EXPECT_EQ(encode(test::bgr24(160, 120), kInputScreenView)[1], 'B');
    EXPECT_EQ(encode(test::bgr24(160, 120), kInputCharacter)[1], 'C');
}

TEST(VideoFrameHeader, SupportedSizesAreTheThreeCameraSizes)
{
    EXPECT_TRUE(IsSupportedFrameSize(160, 120));
    EXPECT_TRUE(IsSupportedFrameSize(176, 144));
    EXPECT_TRUE(IsSupportedFrameSize(320, 240));
    EXPECT_FALSE(IsSupportedFrameSize(640, 480));
    EXPECT_FALSE(IsSupportedFrameSize(200, 200));
    // A size must match in its orientation: 120 x 160 is refused although 160 x 120 is accepted.
    EXPECT_FALSE(IsSupportedFrameSize(120, 160));
}

// Each capture format at each supported size comes back within a PSNR bound of what the wire's
// conventions say a receiver shows.
struct RoundTrip {
    // make builds the source picture, code is the pixel code expected at byte 0, bitCount is the
    // decoded depth, and minPsnr is the lower bound in decibels.
    const char* name;
    std::function<Picture(int, int)> make;
    uint8_t code;
    int bitCount;
    // The decoded sample (bytes 0..2, or the index) expected at stored row r, column x.
    std::function<void(const Picture&, int r, int x, uint8_t* out)> expected;
    double minPsnr;
};

// Reads luma and chroma for pixel (x, y) as stored. In the packed 16-bit formats every 4 bytes
// hold two pixels, as U Y0 V Y1 for UYVY and Y0 U Y1 V for YUY2; for x = 5 the group starts at
// byte 8 of the row, and UYVY's luma is q[3]. In the planar formats a w x h Y plane is followed by
// two (w/2) x (h/2) planes, V first for YV12 and U first for I420.
void yuvAt(const Picture& p, int y, int x, uint8_t& yy, uint8_t& u, uint8_t& v)
{
    const int w = p.format.header.width, h = p.format.header.height;
    const uint32_t cc = p.format.header.compression;
    const uint8_t* px = p.pixels.data();
    if (p.format.header.bitCount == 16) {
        const uint8_t* q = px + std::size_t(y) * std::size_t(w) * 2 + std::size_t(x / 2) * 4;
        if (cc == fourCc('U', 'Y', 'V', 'Y'))
            u = q[0], v = q[2], yy = q[1 + 2 * (x % 2)];
        else
            yy = q[2 * (x % 2)], u = q[1], v = q[3];
        return;
    }
    const std::size_t cw = std::size_t(w) / 2, ch = std::size_t(h) / 2;
    const uint8_t* first = px + std::size_t(w) * std::size_t(h);
    const uint8_t* second = first + cw * ch;
    const std::size_t c = std::size_t(y / 2) * cw + std::size_t(x / 2);
    yy = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    const bool yv12 = cc == fourCc('Y', 'V', '1', '2');
    v = (yv12 ? first : second)[c];
    u = (yv12 ? second : first)[c];
}

std::vector<RoundTrip> roundTrips()
{
    // For 24 bits, decoded row r must match stored row r, whose rows are padded to dibStride.
    auto sameRow24 = [](const Picture& p, int r, int x, uint8_t* out) {
        const uint8_t* px = p.pixels.data() + std::size_t(r) * dibStride(p.format.header.width, 24) + 3 * std::size_t(x);
        out[0] = px[0], out[1] = px[1], out[2] = px[2];
    };
    // For YUV, decoded row r comes from stored row h - 1 - r when lastRowFirst is set. The
    // expected bytes convert from YCbCr with V in the Cb place and U in the Cr place, the wire's Y
    // V U order.
    auto fromYuv = [](bool lastRowFirst) {
        return [lastRowFirst](const Picture& p, int r, int x, uint8_t* out) {
            const int y = lastRowFirst ? p.format.header.height - 1 - r : r;
            uint8_t yy, u, v;
            yuvAt(p, y, x, yy, u, v);
            test::jpegYccToBytes(yy, v, u, out);
        };
    };
    auto index = [](const Picture& p, int r, int x) {
        return p.pixels[std::size_t(r) * dibStride(p.format.header.width, 8) + std::size_t(x)];
    };
    // Each 8 x 8 block gets the index (bx * 7 + by * 13) % 60, which stays within 0 to 59 and so
    // fits even the 64-entry palettes.
    auto blocks = [](int bx, int by) { return (bx * 7 + by * 13) % 60; };
    // Palette B and C frames decode to 8-bit indexes that are compared directly. The Upwards case
    // expects index i back as 63 - i.
    return {
        {"Bgr24", [](int w, int h) { return test::bgr24(w, h); }, 'F', 24, sameRow24, 33},
        {"Rgb555", test::rgb555, 'F', 24,
         [](const Picture& p, int r, int x, uint8_t* out) {
             const uint8_t* px = p.pixels.data() + std::size_t(r) * dibStride(p.format.header.width, 16) + 2 * std::size_t(x);
             const unsigned v = unsigned(px[0]) | unsigned(px[1]) << 8;
             // Each 5-bit channel is scaled by 8.2 with truncation: 31 becomes 254 and 1 becomes
             // 8.
             out[0] = uint8_t((v & 31) * 82 / 10), out[1] = uint8_t(((v >> 5) & 31) * 82 / 10);
             out[2] = uint8_t(((v >> 10) & 31) * 82 / 10);
         },
         33},
        {"Uyvy", [](int w, int h) { return test::packedYuv(w, h, true); }, 'F', 24, fromYuv(false), 33},
        {"Yuy2", [](int w, int h) { return test::packedYuv(w, h, false); }, 'F', 24, fromYuv(true), 33},
        {"Yv12", [](int w, int h) { return test::planarYuv(w, h, true); }, 'F', 24, fromYuv(true), 33},
        {"I420", [](int w, int h) { return test::planarYuv(w, h, false); }, 'F', 24, fromYuv(true), 33},
        {"PaletteA", [=](int w, int h) { return test::palette8(w, h, 256, 0x00FFFFCC, blocks); }, 'A', 24,
         [=](const Picture& p, int r, int x, uint8_t* out) {
             // A palette A entry decodes to colour with blue in its low byte, then green, then
             // red.
             const uint32_t c = paletteA()[index(p, r, x)];
             out[0] = uint8_t(c), out[1] = uint8_t(c >> 8), out[2] = uint8_t(c >> 16);
         },
         26}, // saturated blocks of colour ring at the block edges
        {"PaletteB", [=](int w, int h) { return test::palette8(w, h, 256, 0x00FEFEFE, blocks); }, 'B', 8,
         [=](const Picture& p, int r, int x, uint8_t* out) { out[0] = index(p, r, x); }, 45},
        {"PaletteC256", [=](int w, int h) { return test::palette8(w, h, 256, 0x00FBFBFB, blocks); }, 'C', 8,
         [=](const Picture& p, int r, int x, uint8_t* out) { out[0] = index(p, r, x); }, 45},
        {"PaletteC64", [=](int w, int h) { return test::palette8(w, h, 64, 0x00F7F7F7, blocks); }, 'C', 8,
         [=](const Picture& p, int r, int x, uint8_t* out) { out[0] = index(p, r, x); }, 45},
        {"PaletteC64Upwards", [=](int w, int h) { return test::palette8(w, h, 64, 0x00040404, blocks); }, 'C', 8,
         [=](const Picture& p, int r, int x, uint8_t* out) { out[0] = uint8_t(63 - index(p, r, x)); }, 45},
    };
}

TEST(FrameCodecRoundTrip, EveryFormatAndSizeDecodesCloseToTheSource)
{
    const int sizes[][2] = {{160, 120}, {176, 144}, {320, 240}};
    // For every case and size, the frame's first byte is the pixel code, the decoded bitmap has
    // the source size and the case's depth, and the squared error over all samples must give at
    // least minPsnr.
    for (const RoundTrip& c : roundTrips()) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const Picture source = c.make(size[0], size[1]);
            const std::vector<uint8_t> frame = encode(source);
            ASSERT_GT(frame.size(), 6u);
            EXPECT_EQ(frame[0], c.code);
            PackedBitmap decoded;
            ASSERT_EQ(decodeVideoFrame(frame, decoded), DecodeStatus::Ok);
            ASSERT_EQ(decoded.width(), size[0]);
            ASSERT_EQ(decoded.height(), size[1]);
            ASSERT_EQ(decoded.bitCount(), c.bitCount);
            const int samples = c.bitCount == 24 ? 3 : 1;
            double error = 0;
            std::size_t count = 0;
            for (int r = 0; r < size[1]; ++r)
                for (int x = 0; x < size[0]; ++x) {
                    uint8_t want[3];
                    c.expected(source, r, x, want);
                    // Decoded row r holds 3 samples per pixel at 24 bits and 1 sample per pixel at
                    // 8 bits.
                    const uint8_t* got = decoded.row(r) + std::size_t(x) * std::size_t(samples);
                    for (int s = 0; s < samples; ++s) {
                        const double d = double(got[s]) - double(want[s]);
                        error += d * d;
                        ++count;
                    }
                }
            EXPECT_GE(test::psnr(error, count), c.minPsnr);
        }
    }
}

// The wire's row and component order, frame for frame against libjpeg fed by hand as the
// format's rules say: 24-bit rows from the first stored row, blue first, coded as RGB; YUY2 and
// the planar formats from the last row, Y V U, coded as YCbCr; UYVY from the first row.
TEST(FrameCodecWireOrder, FramesEqualFramesBuiltByHandFromTheRules)
{
    const int w = 176, h = 144;
    {
        const Picture p = test::bgr24(w, h);
        // The 24-bit rows go in exactly as stored, blue byte first though declared RGB, so the
        // encoder's frame must equal this one byte for byte, header included.
        const auto hand = jpegByHand(w, h, 3, JCS_RGB, [&](int j, uint8_t* out) {
            std::memcpy(out, p.pixels.data() + std::size_t(j) * dibStride(w, 24), std::size_t(w) * 3);
        });
        EXPECT_EQ(encode(p), frameOf('F', 'A', w, h, hand));
    }
    struct Yuv {
        const char* name;
        Picture picture;
        bool lastRowFirst;
    };
    const Yuv yuvs[] = {
        {"UYVY", test::packedYuv(w, h, true), false},
        {"YUY2", test::packedYuv(w, h, false), true},
        {"YV12", test::planarYuv(w, h, true), true},
        {"I420", test::planarYuv(w, h, false), true},
    };
    for (const Yuv& c : yuvs) {
        SCOPED_TRACE(c.name);
        // Each JPEG pixel gets Y, V and U in that order, taken from the last stored row first
        // unless the format is UYVY.
        const auto hand = jpegByHand(w, h, 3, JCS_YCbCr, [&](int j, uint8_t* out) {
            const int y = c.lastRowFirst ? h - 1 - j : j;
            for (int x = 0; x < w; ++x) {
                uint8_t yy, u, v;
                yuvAt(c.picture, y, x, yy, u, v);
                out[3 * x] = yy, out[3 * x + 1] = v, out[3 * x + 2] = u;
            }
        });
        EXPECT_EQ(encode(c.picture), frameOf('F', 'A', w, h, hand));
    }
}

TEST(FrameCodecEncoder, PicturesThatCannotBeCodedGiveZero)
{
    struct Case {
        const char* name;
        // spoil changes one thing in an otherwise good 160 x 120 picture: its header or pixels,
        // the capture size, the input type or the buffer capacity.
        std::function<void(Picture&, CaptureSize&, int& inputType, std::size_t& capacity)> spoil;
    };
    const Case cases[] = {
        {"run-length", [](Picture& p, CaptureSize&, int&, std::size_t&) { p.format.header.compression = kCompressionRle8; }},
        {"other than capture size", [](Picture&, CaptureSize& s, int&, std::size_t&) { s.width = 320; }},
        {"negative height",
         [](Picture& p, CaptureSize& s, int&, std::size_t&) { p.format.header.height = -120, s.height = -120; }},
        {"too few pixels", [](Picture& p, CaptureSize&, int&, std::size_t&) { p.pixels.resize(p.pixels.size() - 1); }},
        {"32 bits", [](Picture& p, CaptureSize&, int&, std::size_t&) { p.format.header.bitCount = 32; }},
        {"unknown YUV", [](Picture& p, CaptureSize&, int&, std::size_t&) {
             p.format.header.bitCount = 16, p.format.header.compression = fourCc('A', 'B', 'C', 'D');
         }},
        {"sixteen colours", [](Picture& p, CaptureSize&, int&, std::size_t&) {
             p.format.header.bitCount = 8, p.format.header.clrUsed = 16;
         }},
        {"other 256-colour palette", [](Picture& p, CaptureSize&, int&, std::size_t&) {
             p.format.header.bitCount = 8, p.format.palette[1] = 0x00123456;
         }},
        {"input type 3", [](Picture&, CaptureSize&, int& t, std::size_t&) { t = 3; }},
        {"frame buffer too small", [](Picture&, CaptureSize&, int&, std::size_t& c) { c = 600; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = test::bgr24(160, 120);
        CaptureSize size{160, 120, 24};
        int inputType = kInputCamera;
        std::size_t capacity = kMaxPictureBytes;
        c.spoil(p, size, inputType, capacity);
        // 16 bytes of 0xEE lie past the span the encoder sees; any of them changing means a write
        // beyond capacity.
        std::vector<uint8_t> frame(capacity + 16, 0xEE);
        EXPECT_EQ(encodeVideoFrame(p.format, p.pixels, size, inputType, kDefaultQuality,
                                   std::span<uint8_t>(frame.data(), capacity)),
                  0);
        for (std::size_t i = capacity; i < frame.size(); ++i)
            ASSERT_EQ(frame[i], 0xEE) << "written past the frame buffer at " << i;
    }
}

TEST(FrameCodecEncoder, PalettesOfOtherSizesAreSentWithCodeZeroWhichReceiversRefuse)
{
    // A 32-entry palette with every pixel at index 5.
    Picture p = test::palette8(160, 120, 32, 0, [](int, int) { return 5; });
    const std::vector<uint8_t> frame = encode(p);
    ASSERT_GT(frame.size(), 6u);
    // The frame is sent with pixel code 0, which the decoder refuses.
    EXPECT_EQ(frame[0], 0);
    PackedBitmap decoded;
    EXPECT_EQ(decodeVideoFrame(frame, decoded), DecodeStatus::BadPixelCode);
}

std::vector<uint8_t> greyJpeg(int w, int h, uint8_t value = 128)
{
    // One component, with every sample set to value.
    return jpegByHand(w, h, 1, JCS_GRAYSCALE, [&](int, uint8_t* out) { std::memset(out, value, std::size_t(w)); });
}

std::vector<uint8_t> colourJpeg(int w, int h, bool progressive = false)
{
    // The same bgr24 rows as the wire order test, optionally coded as a progressive JPEG.
    const Picture p = test::bgr24(w, h);
    return jpegByHand(
        w, h, 3, JCS_RGB,
        [&](int j, uint8_t* out) { std::memcpy(out, p.pixels.data() + std::size_t(j) * dibStride(w, 24), std::size_t(w) * 3); },
        progressive);
}

TEST(FrameCodecDecoder, MalformedFramesAreRefusedWithoutACrash)
{
    const std::vector<uint8_t> good = frameOf('F', 'A', 160, 120, colourJpeg(160, 120));
    // truncated keeps only the first half of a good frame. noEnd drops its last two bytes, the
    // JPEG end marker.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<uint8_t> garbage = frameOf('F', 'A', 160, 120, std::vector<uint8_t>(500, 0x5A));
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        DecodeStatus status;
    };
    // Even screen view frames, which accept sizes other than the camera sizes, must carry a JPEG
    // of exactly the header's size. A one-component JPEG in an 'F' frame, or a three-component
    // JPEG in a 'B' frame, is a component mismatch.
    const Case cases[] = {
        {"five bytes", std::vector<uint8_t>(good.begin(), good.begin() + 5), DecodeStatus::TooShort},
        {"source D", frameOf('F', 'D', 160, 120, colourJpeg(160, 120)), DecodeStatus::BadSource},
        {"pixel code G", frameOf('G', 'A', 160, 120, colourJpeg(160, 120)), DecodeStatus::BadPixelCode},
        {"camera 640x480", frameOf('F', 'A', 640, 480, colourJpeg(160, 120)), DecodeStatus::BadSize},
        {"camera 200x200", frameOf('F', 'A', 200, 200, colourJpeg(160, 120)), DecodeStatus::BadSize},
        {"screen view 65535x240", frameOf('F', 'B', 65535, 240, colourJpeg(160, 120)), DecodeStatus::BadSize},
        {"screen view 0x0", frameOf('F', 'B', 0, 0, colourJpeg(160, 120)), DecodeStatus::BadSize},
        {"JPEG smaller than its header", frameOf('F', 'A', 320, 240, colourJpeg(160, 120)), DecodeStatus::SizeMismatch},
        {"JPEG larger than its header", frameOf('F', 'B', 100, 60, colourJpeg(160, 120)), DecodeStatus::SizeMismatch},
        {"grey JPEG in a colour frame", frameOf('F', 'A', 160, 120, greyJpeg(160, 120)), DecodeStatus::ComponentMismatch},
        {"colour JPEG in a palette frame", frameOf('B', 'A', 160, 120, colourJpeg(160, 120)), DecodeStatus::ComponentMismatch},
        {"progressive", frameOf('F', 'A', 160, 120, colourJpeg(160, 120, true)), DecodeStatus::Progressive},
        {"truncated", truncated, DecodeStatus::BadJpeg},
        {"without its end marker", noEnd, DecodeStatus::BadJpeg},
        {"not a JPEG", garbage, DecodeStatus::BadJpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedBitmap decoded;
        EXPECT_EQ(decodeVideoFrame(c.frame, decoded), c.status);
        ShownPixels shown;
        // Decoding to show, at a request of 80 x 60, must give the same status.
        EXPECT_EQ(decodeVideoFrameToShow(c.frame, 80, 60, shown), c.status) << "decoded to show";
    }
    PackedBitmap decoded;
    EXPECT_EQ(decodeVideoFrame(good, decoded), DecodeStatus::Ok);
    // A screen view frame may be wider than a camera picture.
    EXPECT_EQ(decodeVideoFrame(frameOf('F', 'B', 640, 200, colourJpeg(640, 200)), decoded), DecodeStatus::Ok);
    EXPECT_EQ(decoded.width(), 640);
}

TEST(FrameCodecDecoder, FourBitFramesPackTwoSamplesPerByteLeftPixelHigh)
{
    // Columns 0..80 index 3, 81.. index 12: byte 40 holds pixel 80 (3) and pixel 81 (12).
    const auto jpeg = jpegByHand(160, 120, 1, JCS_GRAYSCALE, [](int, uint8_t* out) {
        for (int x = 0; x < 160; ++x)
            out[x] = x <= 80 ? 3 : 12;
    }, false, 85);
    PackedBitmap decoded;
    ASSERT_EQ(decodeVideoFrame(frameOf('D', 'A', 160, 120, jpeg), decoded), DecodeStatus::Ok);
    ASSERT_EQ(decoded.bitCount(), 4);
    ASSERT_EQ(decoded.palette().size(), 16u);
    // Code 'D' decodes to 4 bits with a 16-entry palette, whose entry 3 is 0x00CCCCCC.
    EXPECT_EQ(decoded.palette()[3], 0x00CCCCCCu);
    const uint8_t* row = decoded.row(60);
    // Byte 10 holds pixels 20 and 21, both index 3, so it is 0x33. Byte 70 holds pixels 140 and
    // 141, both index 12, so it is 0xCC.
    EXPECT_EQ(row[10], 0x33);
    EXPECT_EQ(row[70], 0xCC);
    // Only the order within byte 40 is checked: the left pixel, 80, is the high nibble and is
    // lower than pixel 81 in the low nibble.
    EXPECT_LT(row[40] >> 4, row[40] & 0x0F);
}

TEST(FrameCodecDecoder, PaletteCodesCarryTheirPalettesAndKeepIndexesInsideThem)
{
    PackedBitmap decoded;
    ASSERT_EQ(decodeVideoFrame(frameOf('E', 'A', 160, 120, greyJpeg(160, 120, 40)), decoded), DecodeStatus::Ok);
    ASSERT_EQ(decoded.palette().size(), 256u);
    EXPECT_EQ(decoded.palette()[0], 0x00000040u); // k = 1: (0, 0, 64)
    EXPECT_EQ(decoded.palette()[4], 0x00002040u); // k = 5: (0, 32, 64)
    ASSERT_EQ(decodeVideoFrame(frameOf('C', 'A', 160, 120, greyJpeg(160, 120, 200)), decoded), DecodeStatus::Ok);
    ASSERT_EQ(decoded.palette().size(), 64u);
    EXPECT_EQ(decoded.row(0)[0], 63); // a sample past palette C is its last entry
    ASSERT_EQ(decodeVideoFrame(frameOf('B', 'A', 160, 120, greyJpeg(160, 120, 200)), decoded), DecodeStatus::Ok);
    // Palette B's last entry is white, and a sample of 200 stays index 200.
    EXPECT_EQ(decoded.palette()[255], 0x00FFFFFFu);
    EXPECT_EQ(decoded.row(0)[0], 200);
}

// Decoding to show gives the pixels of the bitmap decoding, top-down and 32-bit, for every
// format; the decoder scales down by halves while the picture still covers what is asked.
TEST(FrameCodecDecoder, DecodingToShowGivesTheBitmapsPixelsTopDownAndScalesByHalves)
{
    // Every format at 320 x 240, with 0 x 0 requested so that no scaling happens, and with the
    // header filled in.
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = encode(c.make(320, 240));
        PackedBitmap bitmap;
        ASSERT_EQ(decodeVideoFrame(frame, bitmap), DecodeStatus::Ok);
        ShownPixels shown;
        VideoFrameHeader header;
        ASSERT_EQ(decodeVideoFrameToShow(frame, 0, 0, shown, &header), DecodeStatus::Ok);
        EXPECT_EQ(header.width, 320);
        ASSERT_EQ(shown.width, 320);
        ASSERT_EQ(shown.height, 240);
        int differing = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // Bitmap rows are bottom-up, so shown row y is bitmap row 239 - y. Each shown
                // pixel is blue | green << 8 | red << 16 with alpha 0xFF000000. Palette depths
                // look up the entry, taking a 4-bit even column from the high nibble.
                const uint8_t* b = bitmap.row(239 - y);
                uint32_t want = 0;
                if (bitmap.bitCount() == 24)
                    want = uint32_t(b[3 * x]) | uint32_t(b[3 * x + 1]) << 8 | uint32_t(b[3 * x + 2]) << 16;
                else if (bitmap.bitCount() == 8)
                    want = bitmap.palette()[b[x]];
                else
                    want = bitmap.palette()[x % 2 == 0 ? b[x / 2] >> 4 : b[x / 2] & 0x0F];
                differing += shown.pixels[std::size_t(y) * 320 + std::size_t(x)] != (0xFF000000u | want);
            }
        EXPECT_EQ(differing, 0);
    }
    const std::vector<uint8_t> frame = encode(test::bgr24(320, 240));
    struct Cover {
        int width, height, expectWidth, expectHeight;
    };
    // Each halving is taken only while the result still covers the request. 162 x 122 stays at 320
    // x 240 because 160 x 120 would fall short. 70 x 40 gets 80 x 60. 1 x 1 stops at 40 x 30, an
    // eighth of 320 x 240.
    const Cover covers[] = {{160, 120, 160, 120}, {162, 122, 320, 240}, {171, 128, 320, 240},
                            {80, 60, 80, 60},     {70, 40, 80, 60},     {1, 1, 40, 30}};
    for (const Cover& c : covers) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ShownPixels shown;
        ASSERT_EQ(decodeVideoFrameToShow(frame, c.width, c.height, shown), DecodeStatus::Ok);
        EXPECT_EQ(shown.width, c.expectWidth);
        EXPECT_EQ(shown.height, c.expectHeight);
        // One 32-bit value per shown pixel.
        EXPECT_EQ(shown.pixels.size(), std::size_t(c.expectWidth) * std::size_t(c.expectHeight));
    }
}

} // namespace
} // namespace kvo::video
