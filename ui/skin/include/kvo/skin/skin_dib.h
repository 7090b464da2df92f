#pragma once
// The skin kit's device-independent bitmap: a BMP information header with its colour table,
// the pixel rows bottom row first (each padded to a multiple of 4 bytes) and, for pictures
// of 256 colours or fewer, a palette. Read from and written to BMP files in that layout.
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QPainter;

// The 40-byte information header of a BMP file.
struct DibInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// The palette made from a picture's colour table, one entry per colour.
class CDibPalette {
public:
    explicit CDibPalette(QList<QRgb> entries);
    virtual ~CDibPalette();
    const QList<QRgb>& Entries() const { return entries_; }
    int Size() const { return static_cast<int>(entries_.size()); }

private:
    QList<QRgb> entries_;
};

class CSkinDib {
public:
    CSkinDib();
    virtual ~CSkinDib();
    CSkinDib(const CSkinDib&) = delete;
    CSkinDib& operator=(const CSkinDib&) = delete;

    // Copies the source rectangle of the picture to (x, y) unscaled; the number of rows copied.
    virtual int DrawAt(QPainter& painter, int x, int y, const QRect& source) const;
    // Copies a piece of the destination's size whose bottom-left corner is the source
    // rectangle's to the destination's top-left corner, unscaled; the number of rows copied.
    virtual int DrawRect(QPainter& painter, const QRect& destination, const QRect& source) const;
    virtual int DrawStretched(QPainter& painter, int x, int y, int width, int height) const;
    virtual int Draw(QPainter& painter, int x, int y) const;
    virtual int LoadFile(const QString& path);
    // Reads a BMP file from the device's position: an uncompressed picture with a 40-byte
    // header, bottom row first. Anything that does not fit is refused and leaves the object empty.
    virtual int Read(QIODevice& file);
    virtual int SaveFile(const QString& path) const;
    virtual int Write(QIODevice& file) const;

    int LoadFromResource(int resourceId);
    // 1-bit and 8-bit palette pictures keep their bit count and colours; every other picture
    // becomes 24 bits per pixel.
    int CreateFromBitmap(const QImage& bitmap);
    // 1 when a palette exists afterwards (pictures of 8 bits per pixel or fewer).
    int CreatePalette();

    bool IsEmpty() const { return !hasInfo_; }
    const DibInfoHeader& GetInfoHeader() const { return header_; }
    const uint8_t* GetBits() const { return bits_.empty() ? nullptr : bits_.data(); }
    int GetWidth() const { return hasInfo_ ? header_.width : 0; }
    int GetHeight() const { return hasInfo_ ? header_.height : 0; }
    int GetBitCount() const { return hasInfo_ ? header_.bitCount : 0; }
    // biClrUsed, or 2 to the power of the bit count when that is 0 (0 above 8 bits per pixel).
    int GetColorCount() const;
    int GetRowSize() const;
    const QList<QRgb>& GetColorTable() const { return colours_; }
    const CDibPalette* GetPalette() const { return palette_.get(); }
    // The picture as drawn; null when empty.
    const QImage& Image() const { return image_; }

    // Bytes in one padded row of a picture.
    static int RowSize(int width, int bitCount);

private:
    void clear();
    bool buildImage();

    bool hasInfo_ = false;
    DibInfoHeader header_;
    QList<QRgb> colours_;
    std::vector<uint8_t> bits_;
    std::unique_ptr<CDibPalette> palette_;
    QImage image_;
};
