#pragma once
// CBitmapEx: one picture of the saver, held either as a screen picture (a QImage in the
// display's form, the device-dependent bitmap, with its palette on palette displays) or as a
// packed DIB (CDib). It draws either kind with a QPainter, converts between the two, and on
// displays of 256 colours or fewer reduces true-colour pictures to a palette with error
// diffusion.
// Owner: one thread at a time; a loading thread fills it with a DIB and hands it to the GUI
// thread, which draws it. The display description is set once by the program at start.
#include "packed_dib.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <cstdio>
#include <string>

class QPainter;

namespace vistrelle {

// What the pictures are prepared for: bits per pixel of the screen (reported as 24 above 8),
// and for palette displays the palette size and the reserved system colours.
struct DisplayInfo {
    int depth = 24;
    bool paletteDevice = false;
    int paletteSize = 0;
    int reservedColors = 0;
};
void setDisplayInfo(const DisplayInfo& display);
DisplayInfo displayInfo();

// Draw flags. The palette flags (8, 16) matter only where pictures carry a palette; drawing
// through Qt in true colour they change nothing, and are kept so callers say what they mean.
constexpr int kDrawStretch = 1;        // fit the source rectangle to the destination
constexpr int kDrawCentre = 2;         // centre the picture in the destination
constexpr int kDrawShrinkOnly = 4;     // with kDrawStretch: only when the destination is smaller
constexpr int kDrawKeepPalette = 8;    // leave the target's palette alone
constexpr int kDrawForeground = 16;    // realise the palette in the foreground

// Where DrawWhole puts a picture of picW x picH in `rect`: at its own size at the corner (or
// centred when smaller, with kDrawCentre), or stretched keeping its aspect ratio, the other
// side rounded to the nearest pixel (halves up).
QRect fitWholeRect(const QRect& rect, int picW, int picH, int flags);

class CBitmapEx {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return ddb_.isNull() && dib_.empty(); }
    bool hasDdb() const { return !ddb_.isNull(); }
    bool hasDib() const { return !dib_.empty(); }
    const QImage& ddb() const { return ddb_; }
    const QList<QRgb>& palette() const { return palette_; }
    const CDib& dib() const { return dib_; }
    // The picture as a Qt image, whichever form it is held in (the DIB's is made once).
    QImage toImage() const;

    // Frees what the object held and keeps the DIB, with its colour count completed and a
    // palette from its colour table on palette displays. A DIB that is not well formed is
    // refused (false) and the object is left empty.
    bool TakeDib(CDib dib);
    void TakeDdb(QImage ddb, QList<QRgb> palette = {});
    void Free();
    // 1: the screen picture and palette were given away; 2: the DIB; 0: empty.
    int Detach(QImage* ddb, QList<QRgb>* palette, CDib* dib);

    // Copies `src` of the picture to `dst` (see the flags); 0 when empty.
    int Draw(QPainter& painter, const QRect& dst, const QRect& src, int flags) const;
    int DrawWhole(QPainter& painter, const QRect& rect, int flags) const;
    // Number of palette entries the window's display takes up; 0 without a palette.
    int RealizePalette() const;
    // A white screen picture of this size; refused (0) when one is held or the size is bad.
    int CreateBlank(int width, int height);
    void SetPalette(const QList<QRgb>& palette);
    // 0 done; -1 when the conversion failed (the object keeps what it held).
    int DibToDdb();
    int DdbToDib();

private:
    void refreshSize();

    QImage ddb_;
    QList<QRgb> palette_;
    CDib dib_;
    int width_ = 0;
    int height_ = 0;
    mutable QImage dibCache_;
};

// Writes the picture as a BMP file: 0 written (or nothing to write), -1 the file cannot be
// created, -3 a write failed, -4 the conversion failed. Progress kind 2.
int DibWrite(const std::string& path, const CBitmapEx& picture);
// The same into an open file; the caller closes it.
int DibWriteTo(std::FILE* file, const CBitmapEx& picture);

} // namespace vistrelle
