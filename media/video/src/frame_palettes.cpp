#include "frame_palettes.h"

#include "video_frame.h"

#include <array>

namespace kvo::video {

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}
constexpr uint32_t grey(uint32_t v)
{
    return rgb(v, v, v);
}

constexpr std::array<uint32_t, 256> makePaletteA()
{
    constexpr uint32_t levels[6] = {255, 204, 153, 102, 51, 0};
    // The four entries that follow each of the first five groups of the colour cube.
    constexpr uint32_t extras[5][2] = {{238, 221}, {170, 187}, {136, 119}, {85, 68}, {34, 17}};
    constexpr uint32_t ramp[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
    std::array<uint32_t, 256> p{};
    std::size_t n = 0;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                if (r != 5 || g != 5 || b != 5) // black comes last, at 255
                    p[n++] = rgb(levels[r], levels[g], levels[b]);
        if (r < 5)
            for (uint32_t v : extras[r]) {
                p[n++] = grey(v);
                p[n++] = rgb(v, 0, 0);
            }
    }
    for (uint32_t v : ramp)
        p[n++] = rgb(0, v, 0);
    for (uint32_t v : ramp)
        p[n++] = rgb(0, 0, v);
    p[255] = 0;
    return p;
}

constexpr std::array<uint32_t, 256> makePaletteB()
{
    std::array<uint32_t, 256> p{};
    for (uint32_t i = 0; i < 255; ++i)
        p[i] = grey(254 - i);
    p[255] = grey(255);
    return p;
}

constexpr std::array<uint32_t, 64> makePaletteC()
{
    std::array<uint32_t, 64> p{};
    for (uint32_t i = 0; i < 63; ++i) {
        const uint32_t k = i + 1;
        p[i] = grey(255 - 85 * (k / 21) - 4 * (k % 21));
    }
    p[63] = 0;
    return p;
}

constexpr std::array<uint32_t, 16> makePaletteD()
{
    std::array<uint32_t, 16> p{};
    for (uint32_t i = 0; i < 16; ++i)
        p[i] = grey(255 - 17 * i);
    return p;
}

constexpr std::array<uint32_t, 256> makePaletteE()
{
    std::array<uint32_t, 256> p{};
    for (uint32_t i = 0; i < 255; ++i) {
        const uint32_t k = i + 1;
        p[i] = rgb(32 * (k / 32), 32 * ((k / 4) % 8), 64 * (k % 4));
    }
    p[255] = 0;
    return p;
}

constexpr auto kPaletteA = makePaletteA();
constexpr auto kPaletteB = makePaletteB();
constexpr auto kPaletteC = makePaletteC();
constexpr auto kPaletteD = makePaletteD();
constexpr auto kPaletteE = makePaletteE();

static_assert(kPaletteA[1] == rgb(255, 255, 204));
static_assert(kPaletteA[36] == grey(238) && kPaletteA[37] == rgb(238, 0, 0));
static_assert(kPaletteA[234] == rgb(0, 0, 51) && kPaletteA[235] == rgb(0, 238, 0) && kPaletteA[254] == rgb(0, 0, 17));
static_assert(kPaletteC[0] == grey(251) && kPaletteC[20] == grey(170) && kPaletteC[41] == grey(85) && kPaletteC[62] == 0);

} // namespace

std::span<const uint32_t> framePalette(uint8_t pixelCode)
{
    switch (pixelCode) {
    case kPixelPaletteB:
        return kPaletteB;
    case kPixelPaletteC:
        return kPaletteC;
    case kPixelPaletteD:
        return kPaletteD;
    case kPixelPaletteE:
        return kPaletteE;
    default:
        return {};
    }
}

std::span<const uint32_t, 256> paletteA()
{
    return kPaletteA;
}

} // namespace kvo::video
