#include "file_pictures.h"

#include <QBuffer>

#include <cstdlib>

using namespace kvo::text;

// Any file, decoded as a picture named in chat: the decoding ends, and a picture, when there is
// one, fits the side it is shown at and carries nothing beside its pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const kvo::BackgroundQueue::Stopped never = [] { return false; };
    QBuffer file;
    file.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    file.open(QIODevice::ReadOnly);
    const FilePictureDecode decoded = decodePicture(file, never);
    if (decoded.stopped)
        std::abort();
    if (!decoded.image.isNull() &&
        (decoded.image.width() > kFilePictureSide || decoded.image.height() > kFilePictureSide ||
         !decoded.image.textKeys().isEmpty()))
        std::abort();
    return 0;
}
