// Pictures arrive from peers (board pictures) and from the skin folder.
#include "kvo/skin/picture_file.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

// The application object lets Qt find its image format plugins (GIF, JPEG, icons).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage picture = kvo::skin::decodePicture(bytes);
    if (!picture.isNull())
        (void)picture.pixel(0, 0);
    return 0;
}
