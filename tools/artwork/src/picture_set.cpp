/*
 * PictureSet gathers pictures and cursor names, each under a file name made from its kind and id,
 * and write() turns them into files. write() first empties the resource folder. It then writes
 * each entry in the order it was added: bitmaps and cursor pictures as PNGs, cursor shapes as
 * one-line text files, and skin files as GIFs in a separate skin folder. Last it writes
 * pictures.qrc, which lists every resource file except the skin files under the prefix
 * /kvo/<module>. All entries must be added before write(), and a repeated name stops it with
 * false.
 */
#include "kvo/artwork/artwork.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace kvo::artwork {
namespace {

// Prints the reason to stderr and gives false, so a caller can stop with a single `return
// fail(...)`.
bool fail(const QString& reason)
{
    std::fprintf(stderr, "artwork: %s\n", qPrintable(reason));
    return false;
}

// Resources carry no alpha: what is not drawn is the key colour.
QImage opaque(const QImage& picture)
{
    // Indexed and RGB32 pictures already have no alpha and are kept as they are; any other format
    // is converted to RGB32, which drops alpha.
    if (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_RGB32)
        return picture;
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void PictureSet::bitmap(int id, const QImage& picture)
{
    // Id 7 gives the name "7.png", at the top of the resource folder.
    entries_.push_back({Entry::Bitmap, QStringLiteral("%1.png").arg(id), picture, {}});
}

void PictureSet::cursorShape(int id, const QString& shapeName)
{
    // The file holds only the shape name, for example "cursor/9.txt" holding "PointingHandCursor".
    entries_.push_back({Entry::CursorShape, QStringLiteral("cursor/%1.txt").arg(id), {}, shapeName});
}

void PictureSet::cursorPicture(int id, const QImage& picture, QPoint hotSpot)
{
    // A hot spot of (3, 5) is kept as the text "3,5" and stored later as the PNG's HotSpot text.
    entries_.push_back({Entry::CursorPicture, QStringLiteral("cursor/%1.png").arg(id), picture,
                        QStringLiteral("%1,%2").arg(hotSpot.x()).arg(hotSpot.y())});
}

void PictureSet::skinFile(const QString& fileName, const QImage& picture)
{
    // The name is used as given, relative to the skin folder.
    entries_.push_back({Entry::SkinFile, fileName, picture, {}});
}

bool PictureSet::write(const QString& resourceDir, const QString& module, const QString& skinDir) const
{
    QDir resources(resourceDir);
    // The whole folder is removed so that files from an earlier set cannot outlive their entries
    // while the index lists only this set.
    if (resources.exists() && !resources.removeRecursively())
        return fail(QStringLiteral("cannot empty %1").arg(resourceDir));
    // One call makes both the resource folder and its cursor subfolder.
    if (!QDir().mkpath(resourceDir + QStringLiteral("/cursor")))
        return fail(QStringLiteral("cannot make %1").arg(resourceDir));
    // An empty skin folder is allowed only while there are no skin-file entries, as the SkinFile
    // case checks.
    if (!skinDir.isEmpty() && !QDir().mkpath(skinDir))
        return fail(QStringLiteral("cannot make %1").arg(skinDir));

    QSet<QString> names;
    QStringList qrcFiles;
    for (const Entry& entry : entries_) {
        // Names are compared across all kinds. A duplicate stops the run and leaves the files
        // already written in place.
        if (names.contains(entry.name))
            return fail(QStringLiteral("%1 is described twice").arg(entry.name));
        names.insert(entry.name);
        switch (entry.kind) {
        case Entry::Bitmap:
        case Entry::CursorPicture: {
            if (entry.picture.isNull())
                return fail(QStringLiteral("%1 has no picture").arg(entry.name));
            QImage picture = opaque(entry.picture);
            if (entry.kind == Entry::CursorPicture)
                picture.setText(QStringLiteral("HotSpot"), entry.text);
            QImageWriter writer(resources.filePath(entry.name), "png");
            if (!writer.write(picture))
                return fail(QStringLiteral("%1: %2").arg(entry.name, writer.errorString()));
            qrcFiles << entry.name;
            break;
        }
        case Entry::CursorShape: {
            QFile file(resources.filePath(entry.name));
            if (!file.open(QIODevice::WriteOnly) || file.write(entry.text.toLatin1() + '\n') < 0)
                return fail(QStringLiteral("cannot write %1").arg(entry.name));
            qrcFiles << entry.name;
            break;
        }
        case Entry::SkinFile: {
            if (skinDir.isEmpty())
                return fail(QStringLiteral("%1 needs a skin folder").arg(entry.name));
            QString error;
            // Skin files are not added to qrcFiles, so they never appear in the index.
            if (!writeGif(entry.picture, QDir(skinDir).filePath(entry.name), &error))
                return fail(QStringLiteral("%1: %2").arg(entry.name, error));
            break;
        }
        }
    }

    QFile qrc(resources.filePath(QStringLiteral("pictures.qrc")));
    if (!qrc.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write pictures.qrc"));
    QTextStream out(&qrc);
    // Module "demo" gives the prefix "/kvo/demo".
    out << "<RCC>\n  <qresource prefix=\"/kvo/" << module << "\">\n";
    for (const QString& file : qrcFiles)
        out << "    <file>" << file << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    // The result is the state of the text stream after the last line.
    return out.status() == QTextStream::Ok;
}

} // namespace kvo::artwork
