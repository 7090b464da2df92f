/*
 * writeGif turns a picture into an 8-bit GIF. It first builds a palette, either from the exact
 * colours when there are at most 256, or with giflib's quantiser with one slot kept for the key.
 * Next it builds a colour map padded to a power of two and writes the screen and image descriptors
 * and each row of indexes. Finally it closes the file and widens its permissions. Every failure
 * goes through setError, which fills the optional message and returns false, so callers can write
 * `return setError(...)`.
 */
#include "kvo/artwork/artwork.h"

#include <gif_lib.h>

#include <QFile>
#include <QHash>

#include <memory>
#include <vector>

namespace kvo::artwork {
namespace {

constexpr int kMaxColours = 256;

bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// GIF colour maps come in powers of two, at least 2: 1 colour gives 2, 3 give 4, 200 give 256.
int paletteSizeFor(int colours)
{
    int size = 2;
    while (size < colours)
        size *= 2;
    return size;
}

// The deleter closes the handle on every early return; any close error on those paths is
// discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

} // namespace

bool writeGif(const QImage& picture, const QString& path, QString* error)
{
    if (picture.isNull())
        return setError(error, QStringLiteral("no picture"));
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    const qsizetype count = static_cast<qsizetype>(width) * height;

    std::vector<QRgb> palette;
    std::vector<GifByteType> indexes(static_cast<std::size_t>(count));
    QHash<QRgb, int> exact;
    // Both loops stop once a 257th distinct colour is inserted. That is enough to know an exact
    // palette is impossible, without scanning the rest.
    for (int y = 0; y < height && exact.size() <= kMaxColours; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < width && exact.size() <= kMaxColours; ++x)
            exact.insert(row[x] | 0xFF000000, 0);
    }
    if (exact.size() <= kMaxColours) {
        // Indexes follow the hash's iteration order; only the colour-to-index mapping matters.
        for (auto it = exact.begin(); it != exact.end(); ++it) {
            it.value() = static_cast<int>(palette.size());
            palette.push_back(it.key());
        }
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < width; ++x)
                indexes[static_cast<std::size_t>(y) * width + x] = static_cast<GifByteType>(exact.value(row[x] | 0xFF000000));
        }
    } else {
        // Too many colours: quantise everything but the key into 255 entries (giflib's median
        // cut maps each pixel to its nearest entry, without dithering) and give the key the last.
        std::vector<GifByteType> red, green, blue;
        std::vector<qsizetype> positions;
        // Every non-key pixel is collected with its position, matching on RGB alone, so key pixels
        // never take part in quantising.
        for (qsizetype i = 0; i < count; ++i) {
            const QRgb pixel = reinterpret_cast<const QRgb*>(pixels.constScanLine(static_cast<int>(i / width)))[i % width];
            if ((pixel & 0xFFFFFF) == (kKey & 0xFFFFFF))
                continue;
            red.push_back(static_cast<GifByteType>(qRed(pixel)));
            green.push_back(static_cast<GifByteType>(qGreen(pixel)));
            blue.push_back(static_cast<GifByteType>(qBlue(pixel)));
            positions.push_back(i);
        }
        // size goes in as 255 and is written back by giflib as the number of entries it produced.
        // That leaves index size free for the key.
        int size = kMaxColours - 1;
        std::vector<GifColorType> map(static_cast<std::size_t>(size));
        std::vector<GifByteType> quantised(red.size());
        // An all-key picture skips quantising. size stays 255 and the zero-initialised map gives
        // 255 black entries, then the key at index 255 for every pixel.
        if (!red.empty()
            && GifQuantizeBuffer(static_cast<unsigned>(red.size()), 1, &size, red.data(), green.data(), blue.data(),
                                 quantised.data(), map.data()) == GIF_ERROR)
            return setError(error, QStringLiteral("quantising failed"));
        for (int i = 0; i < size; ++i) {
            QRgb entry = qRgb(map[static_cast<std::size_t>(i)].Red, map[static_cast<std::size_t>(i)].Green,
                              map[static_cast<std::size_t>(i)].Blue);
            // A quantised entry that lands on the key colour is moved one step in red, so drawn
            // pixels never read as key.
            if ((entry & 0xFFFFFF) == (kKey & 0xFFFFFF))
                entry = qRgb(0xFE, 0x00, 0xFF);
            palette.push_back(entry);
        }
        const auto keyIndex = static_cast<GifByteType>(palette.size());
        palette.push_back(kKey);
        // Every index starts as the key, then each collected position takes its quantised index
        // back.
        std::fill(indexes.begin(), indexes.end(), keyIndex);
        for (std::size_t i = 0; i < positions.size(); ++i)
            indexes[static_cast<std::size_t>(positions[i])] = quantised[i];
    }

    // Unused map slots beyond the palette are written as black.
    const int mapSize = paletteSizeFor(static_cast<int>(palette.size()));
    ColorMapObject* colourMap = GifMakeMapObject(mapSize, nullptr);
    if (!colourMap)
        return setError(error, QStringLiteral("out of memory"));
    for (int i = 0; i < mapSize; ++i) {
        const QRgb entry = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : 0;
        colourMap->Colors[i] = {static_cast<GifByteType>(qRed(entry)), static_cast<GifByteType>(qGreen(entry)),
                                static_cast<GifByteType>(qBlue(entry))};
    }
    int openError = 0;
    // The open does not refuse an existing file, so a rewrite replaces it.
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path.toLocal8Bit().constData(), false, &openError));
    if (!gif) {
        GifFreeMapObject(colourMap);
        return setError(error, QString::fromLatin1(GifErrorString(openError)));
    }
    // The screen uses 8-bit colour resolution, background index 0 and the global map. The image
    // has no local map and is not interlaced.
    const bool written = EGifPutScreenDesc(gif.get(), width, height, 8, 0, colourMap) != GIF_ERROR
        && EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) != GIF_ERROR;
    // The map is freed here whether or not the descriptors were written.
    GifFreeMapObject(colourMap);
    if (!written)
        return setError(error, QString::fromLatin1(GifErrorString(gif->Error)));
    for (int y = 0; y < height; ++y) {
        // Rows go out one at a time, each as width indexes from the flat buffer.
        if (EGifPutLine(gif.get(), indexes.data() + static_cast<std::size_t>(y) * width, width) == GIF_ERROR)
            return setError(error, QString::fromLatin1(GifErrorString(gif->Error)));
    }
    // The handle is released so that the close's own error can be reported; the deleter would
    // discard it.
    GifFileType* raw = gif.release();
    int closeError = 0;
    if (EGifCloseFile(raw, &closeError) == GIF_ERROR)
        return setError(error, QString::fromLatin1(GifErrorString(closeError)));
    // giflib creates the file for its owner only (and a rewrite keeps the mode it had). The
    // file ships beside the program, so it is made readable by everyone, as installed files
    // are, whatever the umask of whoever built it.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::ReadOther))
        return setError(error, QStringLiteral("cannot make the file readable"));
    return true;
}

} // namespace kvo::artwork
