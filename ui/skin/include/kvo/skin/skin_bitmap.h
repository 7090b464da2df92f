#pragma once
// Skin bitmaps: a picture of the deliverable's resources drawn into a window, the window
// region cut out of a picture by the key colour, and the eight pieces of a frame background.
#include <QImage>
#include <QRect>
#include <QRegion>

#include <array>

class QPainter;
class QWidget;

class CSkinBitmap {
public:
    CSkinBitmap();
    virtual ~CSkinBitmap();
    CSkinBitmap(const CSkinBitmap&) = delete;
    CSkinBitmap& operator=(const CSkinBitmap&) = delete;

    // 1 when the module's bitmap resource was read; 0 leaves the object as it was.
    int LoadFromResource(int resourceId);
    // Copies the picture unscaled into the painter's device at (x, y). A cx or cy of 0 means
    // the picture's width or height, a source coordinate of -1 means 0. 0 when there is no
    // picture or the painter is not active.
    int Draw(QPainter& painter, int x, int y, int cx = 0, int cy = 0, int sourceX = -1,
             int sourceY = -1) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    const QImage& Image() const { return bitmap_; }

private:
    QImage bitmap_;
    int width_ = 0;
    int height_ = 0;
};

// Second base of the skinned windows: cuts their shape out of a picture.
class CBitmapRegion {
public:
    virtual ~CBitmapRegion();

    // The union of every run of pixels that are not the key colour, row by row, in picture
    // coordinates. A null picture and a picture made only of key pixels give an empty region.
    static QRegion BitmapToRegion(const QImage& bitmap);
    // Gives the widget the shape of the picture. A null picture changes nothing and gives
    // false. A picture without any non-key pixel leaves nothing of the widget visible.
    static bool ApplyBitmapRegion(QWidget* widget, const QImage& bitmap);
    // The same for a region already cut (an empty region leaves nothing visible).
    static void ApplyRegion(QWidget* widget, const QRegion& region);
};

// The eight source pieces of a frame background, in picture coordinates.
class CSkinFrameRects {
public:
    enum Piece { Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight, PieceCount };

    CSkinFrameRects();
    virtual ~CSkinFrameRects();

    // right and bottom are exclusive; an index outside 0 to 7 is ignored.
    void SetFrameRect(int index, int left, int top, int right, int bottom);
    QRect FrameRect(int index) const;

private:
    std::array<QRect, PieceCount> rects_;
};
