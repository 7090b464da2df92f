#pragma once
// Conversions between packed DIBs and Qt images: how a DIB reaches the screen and how a
// screen picture becomes a DIB again. Callable from any thread.
#include "packed_dib.h"

#include <QImage>

namespace vistrelle {

// A well-formed DIB as a 32-bit image (Format_RGB32); a null image otherwise. Pixel indices
// beyond a short colour table show black.
QImage dibToImage(const CDib& dib);

// An 8-bit indexed image becomes an 8-bit DIB with its colour table, anything else a 24-bit
// DIB. kPictureNoMemory when the block cannot be made.
int imageToDib(const QImage& image, CDib& out);

} // namespace vistrelle
