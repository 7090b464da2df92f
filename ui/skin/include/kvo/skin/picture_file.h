#pragma once
// Reads a picture file of any kind Qt's image readers understand (BMP, PNG, JPEG, GIF, icons).
#include <QByteArray>
#include <QImage>
#include <QString>

// 1 when the file was read and decoded; the bitmap then holds the picture and whatever it
// held before is gone. 0 leaves the bitmap as it was.
int LoadPictureFile(const QString& path, QImage* bitmap);

namespace kvo::skin {
// Files above this size are refused before they are read.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
// Decodes a whole picture file held in memory; a null image when it cannot be decoded.
QImage decodePicture(const QByteArray& bytes);
} // namespace kvo::skin
