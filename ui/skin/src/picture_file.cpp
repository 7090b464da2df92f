/*
 * Reads a picture file whole into memory, within a size limit, and decodes it with Qt's image
 * readers. The decoder is chosen from the bytes rather than from the file name.
 */
#include "kvo/skin/picture_file.h"

#include "kvo/debug.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace kvo::skin {

QImage decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull())
        debugOutput("skin: picture not decoded: %s\n", qPrintable(reader.errorString()));
    return picture;
}

} // namespace kvo::skin

// Returns 1 and replaces *bitmap only on success; on any failure *bitmap is left as it was.
int LoadPictureFile(const QString& path, QImage* bitmap)
{
    if (!bitmap)
        return 0;
    QFile file(path);
    // ExistingOnly keeps a missing path from being created.
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        return 0;
    if (file.size() > kvo::skin::kMaxPictureFileBytes) {
        kvo::debugOutput("skin: picture file too large: %s\n", qPrintable(path));
        return 0;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return 0;
    QImage picture = kvo::skin::decodePicture(bytes);
    if (picture.isNull())
        return 0;
    *bitmap = std::move(picture);
    return 1;
}
