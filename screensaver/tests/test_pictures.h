#pragma once
// Pictures for the reader tests, made in the test and written by the standard libraries
// (Qt for BMP, giflib, libjpeg, libpng), so that the readers meet files they did not write.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace vistrelle::test {

// Blocks of 8 x 8 pixels in colours of the 216-colour cube, so that a GIF holds them exactly
// and a JPEG keeps them close.
QImage blockPicture(int width, int height);

bool saveBmpWithQt(const QImage& image, const std::string& path);
bool saveGif(const QImage& image, const std::string& path, bool interlaced);
bool saveJpeg(const QImage& image, const std::string& path, int quality, bool greyscale = false);

struct PngOptions {
    int colorType = 2;   // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    bool background = false;  // a bKGD chunk of the colour below
    uint8_t backgroundRgb[3] = {0, 0, 255};
    bool transparentIndex0 = false;  // palette pictures: tRNS making entry 0 transparent
};
// Writes `image` (its alpha too for the alpha colour types) with libpng.
bool savePng(const QImage& image, const std::string& path, const PngOptions& options);

std::vector<uint8_t> readAll(const std::string& path);
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace vistrelle::test
