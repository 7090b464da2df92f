#pragma once
// Pictures for the codec's tests, fuzz seeds and benchmarks: natural-looking colour scenes (soft
// gradients, blobs and a little grain) in each capture format, and palette pictures in blocks
// that line up with the JPEG's 16 x 16 units.
#include "packed_bitmap.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kvo::video::test {

struct Picture {
    BitmapFormat format;
    std::vector<uint8_t> pixels;
};

// Colour of the scene at (x, y) from the top, frame t of a moving sequence.
inline void sceneColour(int x, int y, int w, int h, int t, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const double fx = double(x) / w, fy = double(y) / h;
    double rr = 60 + 120 * fx + 30 * std::sin(fy * 3.1 + t * 0.05);
    double gg = 80 + 100 * fy + 20 * std::cos(fx * 4.0 - t * 0.03);
    double bb = 150 - 90 * fx * fy;
    // A soft bright blob that moves, like a face in front of a camera.
    const double cx = 0.5 + 0.2 * std::sin(t * 0.1), cy = 0.45 + 0.1 * std::cos(t * 0.07);
    const double d2 = (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy);
    const double blob = std::exp(-d2 * 18);
    rr += 90 * blob, gg += 60 * blob, bb += 30 * blob;
    // A little sensor grain.
    const uint32_t n = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u) ^ uint32_t(t * 83492791u);
    const double grain = double(n % 7) - 3;
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    r = clamp(rr + grain), g = clamp(gg + grain), b = clamp(bb + grain);
}

inline void toYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    y = clamp(0.299 * r + 0.587 * g + 0.114 * b);
    u = clamp(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
    v = clamp(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
}

inline BitmapFormat formatOf(int w, int h, int bitCount, uint32_t compression)
{
    BitmapFormat f;
    f.header.width = w;
    f.header.height = h;
    f.header.bitCount = uint16_t(bitCount);
    f.header.compression = compression;
    return f;
}

// A room as a webcam sees it, frame t: a lit wall, a bookshelf of coloured spines, a person
// in a checked shirt who moves a little, and sensor noise that changes from frame to frame.
inline void roomColour(int x, int y, int w, int h, int t, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const double fx = double(x) / w, fy = double(y) / h;
    double rr = 170 - 60 * fx + 20 * fy, gg = 160 - 50 * fx + 10 * fy, bb = 140 - 30 * fx;
    if (fx > 0.68) { // the bookshelf
        const int shelf = int(fy * 5);
        const double inShelf = fy * 5 - shelf;
        if (inShelf < 0.08) {
            rr = 110, gg = 80, bb = 50;
        } else {
            const int spine = (x * 97 / w + shelf * 13) / 3;
            const uint32_t k = uint32_t(spine) * 2654435761u;
            rr = 60 + (k >> 8) % 150, gg = 40 + (k >> 16) % 120, bb = 40 + (k >> 24) % 140;
            if (((x * 97 / w) % 3) == 0)
                rr *= 0.6, gg *= 0.6, bb *= 0.6; // the gap between spines
        }
    }
    // The person: head and shoulders, swaying.
    const double cx = 0.42 + 0.03 * std::sin(t * 0.2), cy = 0.36 + 0.01 * std::cos(t * 0.3);
    const double head = ((fx - cx) * (fx - cx)) / 0.012 + ((fy - cy) * (fy - cy)) / 0.03;
    const double body = fy > cy + 0.2 && std::abs(fx - cx) < 0.28 - 0.2 * (1 - fy) ? 1 : 0;
    if (head < 1) {
        rr = 215 - 40 * head, gg = 170 - 35 * head, bb = 140 - 30 * head;
        if (std::abs(fy - cy + 0.03) < 0.015 && std::abs(std::abs(fx - cx) - 0.035) < 0.012)
            rr = gg = bb = 40; // eyes
    } else if (body) {
        const bool check = ((x + t / 2) / 5 + y / 5) % 2 == 0;
        rr = check ? 60 : 150, gg = check ? 70 : 40, bb = check ? 140 : 50;
    }
    const uint32_t n = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(t + 1) * 83492791u);
    const double noise = double((n >> 7) % 7) - 3;
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    r = clamp(rr + noise), g = clamp(gg + noise), b = clamp(bb + noise);
}

inline Picture roomBgr24(int w, int h, int t)
{
    Picture p{formatOf(w, h, 24, kCompressionRgb), std::vector<uint8_t>(dibStride(w, 24) * std::size_t(h))};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixels.data() + std::size_t(r) * dibStride(w, 24) + 3 * std::size_t(x);
            roomColour(x, h - 1 - r, w, h, t, px[2], px[1], px[0]);
        }
    return p;
}

// 24-bit, bottom-up: stored row 0 is the bottom of the scene.
inline Picture bgr24(int w, int h, int t = 0)
{
    Picture p{formatOf(w, h, 24, kCompressionRgb), std::vector<uint8_t>(dibStride(w, 24) * std::size_t(h))};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixels.data() + std::size_t(r) * dibStride(w, 24) + 3 * std::size_t(x);
            sceneColour(x, h - 1 - r, w, h, t, px[2], px[1], px[0]);
        }
    return p;
}

inline Picture rgb555(int w, int h)
{
    Picture p{formatOf(w, h, 16, kCompressionRgb), std::vector<uint8_t>(dibStride(w, 16) * std::size_t(h))};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t cr, cg, cb;
            sceneColour(x, h - 1 - r, w, h, 0, cr, cg, cb);
            const unsigned v = unsigned(cb >> 3) | unsigned(cg >> 3) << 5 | unsigned(cr >> 3) << 10;
            uint8_t* px = p.pixels.data() + std::size_t(r) * dibStride(w, 16) + 2 * std::size_t(x);
            px[0] = uint8_t(v), px[1] = uint8_t(v >> 8);
        }
    return p;
}

// Packed 4:2:2, top-down as cameras deliver it. uyvy: U Y0 V Y1, else Y0 U Y1 V.
inline Picture packedYuv(int w, int h, bool uyvy)
{
    Picture p{formatOf(w, h, 16, uyvy ? fourCc('U', 'Y', 'V', 'Y') : fourCc('Y', 'U', 'Y', '2')),
              std::vector<uint8_t>(std::size_t(w) * 2 * std::size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            uint8_t r, g, b, y0, y1, u, v, u1, v1;
            sceneColour(x, y, w, h, 0, r, g, b);
            toYuv(r, g, b, y0, u, v);
            sceneColour(x + 1, y, w, h, 0, r, g, b);
            toYuv(r, g, b, y1, u1, v1);
            uint8_t* q = p.pixels.data() + std::size_t(y) * std::size_t(w) * 2 + 2 * std::size_t(x);
            if (uyvy)
                q[0] = u, q[1] = y0, q[2] = v, q[3] = y1;
            else
                q[0] = y0, q[1] = u, q[2] = y1, q[3] = v;
        }
    return p;
}

// Planar 4:2:0, top-down. yv12: Y, V, U; else (I420) Y, U, V.
inline Picture planarYuv(int w, int h, bool yv12)
{
    const std::size_t cw = std::size_t(w) / 2, ch = std::size_t(h) / 2;
    Picture p{formatOf(w, h, 12, yv12 ? fourCc('Y', 'V', '1', '2') : fourCc('I', '4', '2', '0')),
              std::vector<uint8_t>(std::size_t(w) * std::size_t(h) + 2 * cw * ch)};
    uint8_t* yPlane = p.pixels.data();
    uint8_t* first = yPlane + std::size_t(w) * std::size_t(h);
    uint8_t* second = first + cw * ch;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b, yy, u, v;
            sceneColour(x, y, w, h, 0, r, g, b);
            toYuv(r, g, b, yy, u, v);
            yPlane[std::size_t(y) * std::size_t(w) + std::size_t(x)] = yy;
            if (x % 2 == 0 && y % 2 == 0) {
                const std::size_t c = std::size_t(y / 2) * cw + std::size_t(x / 2);
                (yv12 ? first : second)[c] = v;
                (yv12 ? second : first)[c] = u;
            }
        }
    return p;
}

// 8-bit palette picture: blocks of 16 x 16 with indexes from index(blockX, blockY).
template <typename IndexOf>
Picture palette8(int w, int h, int colours, uint32_t entry1, IndexOf index)
{
    Picture p{formatOf(w, h, 8, kCompressionRgb), std::vector<uint8_t>(dibStride(w, 8) * std::size_t(h))};
    p.format.header.clrUsed = colours == 256 ? 0 : uint32_t(colours);
    p.format.palette[1] = entry1;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            p.pixels[std::size_t(r) * dibStride(w, 8) + std::size_t(x)] = uint8_t(index(x / 16, r / 16));
    return p;
}

// The colour libjpeg gives back for YCbCr samples (the frame's Y, V, U) as bytes 0, 1, 2.
inline void jpegYccToBytes(int y, int cb, int cr, uint8_t out[3])
{
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    out[0] = clamp(y + 1.402 * (cr - 128));
    out[1] = clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
    out[2] = clamp(y + 1.772 * (cb - 128));
}

inline double psnr(double squaredError, std::size_t samples)
{
    if (samples == 0)
        return 0;
    const double mse = squaredError / double(samples);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace kvo::video::test
