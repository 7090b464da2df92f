#pragma once
// A number painted into a camera picture so that it is known again where it is shown: eight
// cells across the picture's middle band, black for 0 and white for 1 (grey in colour). Read
// back from the middle of each cell of the shown picture. Header-only, like camera_tap.h.
#include "kvo/capture_device.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

namespace kvo::test {

inline constexpr int kCodeCells = 8;

// Cell i of the code band: columns [x0, x1), rows [y0, y1) of a w x h picture.
struct CodeCell {
    int x0, x1, y0, y1;
};
inline CodeCell codeCell(int i, int w, int h)
{
    return {i * w / kCodeCells, (i + 1) * w / kCodeCells, h * 3 / 8, h * 5 / 8};
}

// Paints code (its low eight bits) into the picture's middle band.
inline void paintCode(uint8_t* picture, const CaptureFormat& f, int code)
{
    const int w = f.width, h = f.height;
    for (int i = 0; i < kCodeCells; ++i) {
        const CodeCell c = codeCell(i, w, h);
        const uint8_t luma = (code >> (kCodeCells - 1 - i)) & 1 ? 235 : 16;
        if (f.pixels == CapturePixels::I420) {
            uint8_t* u = picture + std::size_t(w) * std::size_t(h);
            uint8_t* v = u + std::size_t((w + 1) / 2) * std::size_t((h + 1) / 2);
            for (int y = c.y0; y < c.y1; ++y)
                for (int x = c.x0; x < c.x1; ++x) {
                    picture[std::size_t(y) * std::size_t(w) + std::size_t(x)] = luma;
                    const std::size_t chroma = std::size_t(y / 2) * std::size_t((w + 1) / 2) + std::size_t(x / 2);
                    u[chroma] = v[chroma] = 128;
                }
        } else {
            const std::size_t stride = std::size_t((w * 3 + 3) & ~3);
            for (int y = c.y0; y < c.y1; ++y)
                for (int x = c.x0; x < c.x1; ++x)
                    for (int k = 0; k < 3; ++k)
                        picture[std::size_t(y) * stride + std::size_t(x) * 3 + std::size_t(k)] = luma;
        }
    }
}

// The code of the picture shown in video of image; -1 when no code is there.
inline int readCode(const QImage& image, const QRect& video)
{
    int code = 0;
    for (int i = 0; i < kCodeCells; ++i) {
        const CodeCell c = codeCell(i, video.width(), video.height());
        const int grey = qGray(image.pixel(video.left() + (c.x0 + c.x1) / 2, video.top() + (c.y0 + c.y1) / 2));
        if (grey > 70 && grey < 185)
            return -1;
        code = code << 1 | (grey >= 185 ? 1 : 0);
    }
    return code;
}

} // namespace kvo::test
