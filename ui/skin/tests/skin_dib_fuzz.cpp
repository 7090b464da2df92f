// BMP files come from disk; whatever they hold must be refused or read, never trusted.
#include "kvo/skin/skin_dib.h"

#include <QBuffer>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    CSkinDib dib;
    if (!dib.Read(in))
        return 0;
    QImage target(64, 64, QImage::Format_RGB32);
    QPainter painter(&target);
    dib.Draw(painter, -3, -3);
    dib.DrawAt(painter, 0, 0, QRect(1, 1, 70, 70));
    painter.end();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    dib.Write(out);
    return 0;
}
