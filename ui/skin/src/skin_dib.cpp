/*
 * Reads and writes uncompressed BMP files and converts between them and QImage. Read and
 * CreateFromBitmap fill the header, the colour table and the bottom-up padded pixel rows.
 * buildImage then decodes those rows into image_, which every Draw call paints, and CreatePalette
 * copies the used colours into a palette. Write serializes the stored header, table and rows back
 * out. Each loader starts with clear(), and a refusal or failed decode leaves the object empty.
 */
#include "kvo/skin/skin_dib.h"

#include "kvo/bounded_stream.h"
#include "kvo/debug.h"
#include "kvo/skin/skin_resources.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>

#include <array>
#include <cstring>

namespace {

using kvo::BoundedReader;
using kvo::BoundedWriter;

constexpr uint16_t kBmpType = 0x4D42; // "BM"
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
// Large enough for any window background, small enough that a damaged header cannot ask for
// more memory than a picture could use.
constexpr int kMaxDimension = 32767;
constexpr qint64 kMaxPixelBytes = 256LL * 1024 * 1024;

// A short read counts as failure, whether it comes from the end of the data or a device error.
bool readExactly(QIODevice& file, void* out, qint64 size)
{
    return file.read(static_cast<char*>(out), size) == size;
}

bool isSupportedBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int refuse(const char* reason)
{
    // Reasons go to the debugger only; the caller reports the failure its own way.
    kvo::debugOutput("%s", reason);
    return 0;
}

} // namespace

CDibPalette::CDibPalette(QList<QRgb> entries)
    : entries_(std::move(entries))
{
}

CDibPalette::~CDibPalette() = default;

CSkinDib::CSkinDib() = default;
CSkinDib::~CSkinDib() = default;

void CSkinDib::clear()
{
    hasInfo_ = false;
    header_ = {};
    colours_.clear();
    bits_.clear();
    palette_.reset();
    image_ = QImage();
}

// Bits per row, rounded up to a whole 32-bit word and given in bytes. Width 5 at 24 bits is 120
// bits, giving 16 bytes; width 10 at 1 bit gives 4. The 64-bit product keeps wide rows from
// overflowing before the division.
int CSkinDib::RowSize(int width, int bitCount)
{
    const qint64 bits = static_cast<qint64>(width) * bitCount;
    return static_cast<int>(((bits + 31) / 32) * 4);
}

int CSkinDib::GetColorCount() const
{
    if (!hasInfo_ || header_.bitCount > 8)
        return 0;
    // An 8-bit header with clrUsed 0 gives 256; with clrUsed 16 it gives 16.
    return header_.clrUsed != 0 ? static_cast<int>(header_.clrUsed) : 1 << header_.bitCount;
}

int CSkinDib::GetRowSize() const
{
    return hasInfo_ ? RowSize(header_.width, header_.bitCount) : 0;
}

int CSkinDib::CreatePalette()
{
    palette_.reset();
    if (hasInfo_ && header_.bitCount <= 8)
        palette_ = std::make_unique<CDibPalette>(colours_.mid(0, GetColorCount()));
    return palette_ ? 1 : 0;
}

bool CSkinDib::buildImage()
{
    const int width = header_.width;
    const int height = header_.height;
    const int bitCount = header_.bitCount;
    const int rowSize = GetRowSize();
    if (bitCount <= 8) {
        image_ = QImage(width, height, QImage::Format_Indexed8);
        if (image_.isNull())
            return false;
        // Indexes past the colour table show black instead of reading outside it.
        QList<QRgb> table = colours_;
        table.resize(256, qRgb(0, 0, 0));
        image_.setColorTable(table);
        // Unpacks 1-, 4- or 8-bit indexes with the leftmost pixel in the high bits. At 4 bits, x =
        // 3 reads byte 1 with shift 0, which is its low nibble.
        const int perByte = 8 / bitCount;
        const int mask = (1 << bitCount) - 1;
        for (int y = 0; y < height; ++y) {
            // Image row y comes from stored row height - 1 - y, since BMP rows run bottom first.
            const uint8_t* row = bits_.data() + static_cast<std::size_t>(height - 1 - y) * rowSize;
            uchar* out = image_.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int shift = (perByte - 1 - x % perByte) * bitCount;
                out[x] = static_cast<uchar>((row[x / perByte] >> shift) & mask);
            }
        }
        return true;
    }
    image_ = QImage(width, height, QImage::Format_RGB32);
    if (image_.isNull())
        return false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits_.data() + static_cast<std::size_t>(height - 1 - y) * rowSize;
        auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bitCount == 16) {
                const uint16_t v = BoundedReader(row + 2 * x, 2).u16();
                // 16-bit pixels are read as 5-5-5 red, green and blue, each scaled by 255/31, so
                // 31 becomes 255 and 16 becomes 131.
                out[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
            } else {
                // 24- and 32-bit pixels are blue, green, red in memory; the fourth byte of a
                // 32-bit pixel is not used.
                const uint8_t* p = row + x * (bitCount / 8);
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return true;
}

int CSkinDib::Read(QIODevice& file)
{
    clear();
    // offBits is taken relative to where the BMP starts on the device, not to the device's
    // beginning.
    const qint64 start = file.pos();
    uint8_t fileHeader[kFileHeaderSize];
    if (!readExactly(file, fileHeader, sizeof fileHeader))
        return refuse("Error:File too short for a DIB\n");
    BoundedReader fileFields(fileHeader, sizeof fileHeader);
    if (fileFields.u16() != kBmpType)
        return refuse("Error:Unexpected file type, not a DIB\n");
    fileFields.skip(8); // file size, two reserved words
    const uint32_t offBits = fileFields.u32();

    uint8_t info[kInfoHeaderSize];
    if (!readExactly(file, info, sizeof info))
        return refuse("Error:File too short for a DIB\n");
    BoundedReader fields(info, sizeof info);
    DibInfoHeader header;
    header.size = fields.u32();
    if (header.size != kInfoHeaderSize)
        return refuse("Error:OS2 PM BMP Format not supported\n");
    header.width = fields.i32();
    header.height = fields.i32();
    header.planes = fields.u16();
    header.bitCount = fields.u16();
    header.compression = fields.u32();
    header.sizeImage = fields.u32();
    header.xPelsPerMeter = fields.i32();
    header.yPelsPerMeter = fields.i32();
    header.clrUsed = fields.u32();
    header.clrImportant = fields.u32();

    if (header.width < 1 || header.width > kMaxDimension || header.height < 1 || header.height > kMaxDimension)
        return refuse("Error:DIB size not supported\n");
    if (header.planes != 1 || !isSupportedBitCount(header.bitCount) || header.compression != kUncompressed)
        return refuse("Error:Only uncompressed DIBs are supported\n");
    qint64 colourCount = 0;
    if (header.bitCount <= 8) {
        // Palette pictures need a table: clrUsed entries if given, otherwise all 2^bitCount. More
        // entries than the bit count can index, such as 300 for 8 bits, is refused.
        colourCount = header.clrUsed != 0 ? header.clrUsed : 1u << header.bitCount;
        if (colourCount > (1 << header.bitCount))
            return refuse("Error:DIB colour count does not fit its bit count\n");
    }
    const qint64 rowSize = RowSize(header.width, header.bitCount);
    // A 32767 x 32767 picture at 32 bits needs about 4.3 GB and is refused below; kMaxPixelBytes
    // bounds the allocation.
    const qint64 pixelBytes = rowSize * header.height;
    if (pixelBytes > kMaxPixelBytes)
        return refuse("Error:DIB too large\n");
    // The table is read straight after the 40-byte header, so pixel data that starts inside it is
    // refused. For a full 8-bit table the minimum is 14 + 40 + 1024 = 1078.
    if (offBits < kFileHeaderSize + kInfoHeaderSize + 4 * colourCount)
        return refuse("Error:DIB pixel rows overlap its header\n");

    std::vector<uint8_t> table(static_cast<std::size_t>(4 * colourCount));
    if (!table.empty() && !readExactly(file, table.data(), static_cast<qint64>(table.size())))
        return refuse("Error:DIB colour table cut short\n");
    // A size is known only on random-access devices; on a sequential one, a short read below is
    // what catches missing rows.
    if (!file.isSequential() && file.size() - (start + offBits) < pixelBytes)
        return refuse("Error:DIB pixel rows cut short\n");
    if (!file.seek(start + offBits))
        return refuse("Error:DIB pixel rows missing\n");
    std::vector<uint8_t> bits(static_cast<std::size_t>(pixelBytes));
    if (!readExactly(file, bits.data(), pixelBytes))
        return refuse("Error:DIB pixel rows cut short\n");

    // The members are set only now, after every read has succeeded.
    header_ = header;
    for (qint64 i = 0; i < colourCount; ++i)
        colours_.append(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
    bits_ = std::move(bits);
    hasInfo_ = true;
    if (!buildImage()) {
        clear();
        return refuse("could not allocate data storage\n");
    }
    CreatePalette();
    return 1;
}

int CSkinDib::Write(QIODevice& file) const
{
    if (!hasInfo_)
        return 0;
    // Always writes the full 2^bitCount table, left as zero entries where colours_ is shorter;
    // clrUsed is written as stored.
    const int colourCount = header_.bitCount <= 8 ? 1 << header_.bitCount : 0;
    const uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + 4 * colourCount;
    const qint64 pixelBytes = static_cast<qint64>(GetRowSize()) * header_.height;

    std::vector<uint8_t> head(offBits, 0);
    BoundedWriter fields(head.data(), head.size());
    fields.u16(kBmpType);
    fields.u32(static_cast<uint32_t>(offBits + pixelBytes));
    fields.zeros(4); // two reserved words
    fields.u32(offBits);
    fields.u32(kInfoHeaderSize);
    fields.i32(header_.width);
    fields.i32(header_.height);
    fields.u16(header_.planes);
    fields.u16(header_.bitCount);
    fields.u32(header_.compression);
    // sizeImage is written as 0, which BMP allows for uncompressed pictures.
    fields.u32(0);
    fields.i32(header_.xPelsPerMeter);
    fields.i32(header_.yPelsPerMeter);
    fields.u32(header_.clrUsed);
    fields.u32(header_.clrImportant);
    uint8_t* table = head.data() + kFileHeaderSize + kInfoHeaderSize;
    for (int i = 0; i < colourCount && i < colours_.size(); ++i) {
        const QRgb c = colours_[i];
        table[4 * i] = static_cast<uint8_t>(qBlue(c));
        table[4 * i + 1] = static_cast<uint8_t>(qGreen(c));
        table[4 * i + 2] = static_cast<uint8_t>(qRed(c));
    }
    if (file.write(reinterpret_cast<const char*>(head.data()), static_cast<qint64>(head.size()))
        != static_cast<qint64>(head.size()))
        return 0;
    // Pixel rows go out as stored, already bottom first and padded.
    return file.write(reinterpret_cast<const char*>(bits_.data()), pixelBytes) == pixelBytes ? 1 : 0;
}

int CSkinDib::LoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return Read(file);
}

int CSkinDib::SaveFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    return Write(file);
}

int CSkinDib::LoadFromResource(int resourceId)
{
    const QImage picture = kvo::skin::loadBitmapResource(resourceId);
    if (picture.isNull())
        return 0;
    return CreateFromBitmap(picture);
}

int CSkinDib::CreateFromBitmap(const QImage& bitmap)
{
    clear();
    // Uses the same dimension limit as Read.
    if (bitmap.isNull() || bitmap.width() > kMaxDimension || bitmap.height() > kMaxDimension)
        return 0;
    QImage source;
    int bitCount = 24;
    switch (bitmap.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // MonoLSB is converted to Mono so the bytes already have the BMP bit order.
        source = bitmap.convertToFormat(QImage::Format_Mono);
        bitCount = 1;
        break;
    case QImage::Format_Indexed8:
        source = bitmap;
        bitCount = 8;
        break;
    default:
        // Any other format, including those with alpha, becomes RGB32, and alpha is dropped when
        // packed to 24 bits.
        source = bitmap.convertToFormat(QImage::Format_RGB32);
        break;
    }
    const int width = source.width();
    const int height = source.height();
    const int rowSize = RowSize(width, bitCount);
    // Zero-filled, so the padding at the end of each row is zero.
    std::vector<uint8_t> bits(static_cast<std::size_t>(rowSize) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * rowSize;
        const uchar* in = source.constScanLine(y);
        // For Indexed8, the copy below takes one byte per pixel: (width * 8 + 7) / 8 = width.
        if (bitCount == 24) {
            const auto* pixels = reinterpret_cast<const QRgb*>(in);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<uint8_t>(qBlue(pixels[x]));
                row[3 * x + 1] = static_cast<uint8_t>(qGreen(pixels[x]));
                row[3 * x + 2] = static_cast<uint8_t>(qRed(pixels[x]));
            }
        } else {
            // Format_Mono rows are most significant bit first, as BMP rows are.
            std::memcpy(row, in, static_cast<std::size_t>((width * bitCount + 7) / 8));
        }
    }
    header_ = {};
    header_.width = width;
    header_.height = height;
    header_.bitCount = static_cast<uint16_t>(bitCount);
    header_.sizeImage = static_cast<uint32_t>(rowSize) * height;
    if (bitCount <= 8) {
        colours_ = source.colorTable();
        // The table is padded with black to the full 2^bitCount entries, so a 16-colour Indexed8
        // picture still gets 256.
        colours_.resize(1 << bitCount, qRgb(0, 0, 0));
    }
    bits_ = std::move(bits);
    hasInfo_ = true;
    if (!buildImage()) {
        clear();
        return 0;
    }
    CreatePalette();
    return 1;
}

int CSkinDib::DrawAt(QPainter& painter, int x, int y, const QRect& source) const
{
    if (image_.isNull() || !painter.isActive())
        return 0;
    const QRect piece = source & image_.rect();
    if (piece.isEmpty())
        return 0;
    // When the source sticks out of the picture, only the overlap is drawn, shifted by how far its
    // corner moved. A source at left -5 draws from picture x 0 at x + 5.
    painter.drawImage(QPoint(x + piece.left() - source.left(), y + piece.top() - source.top()), image_, piece);
    // The number of rows actually drawn, which can be fewer than source.height().
    return piece.height();
}

int CSkinDib::DrawRect(QPainter& painter, const QRect& destination, const QRect& source) const
{
    const int sourceBottom = source.top() + source.height();
    // A source at (10, 20) sized 30x40 ends at row 60, so a 30x15 destination takes rows 45 to 59.
    const QRect piece(source.left(), sourceBottom - destination.height(), destination.width(), destination.height());
    return DrawAt(painter, destination.left(), destination.top(), piece);
}

int CSkinDib::DrawStretched(QPainter& painter, int x, int y, int width, int height) const
{
    if (image_.isNull() || !painter.isActive())
        return 0;
    painter.save();
    // Smooth scaling is off, so stretched pixels are repeated rather than blended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(x, y, width, height), image_);
    painter.restore();
    // Returns the picture's own height, not the drawn height.
    return image_.height();
}

int CSkinDib::Draw(QPainter& painter, int x, int y) const
{
    // Unscaled: a stretch to the picture's own size.
    return DrawStretched(painter, x, y, image_.width(), image_.height());
}
