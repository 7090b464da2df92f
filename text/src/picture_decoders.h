#pragma once
// The decoders of pictures named in chat, each on its format's own library (libpng,
// libjpeg-turbo, giflib), told to leave alone whatever a file carries beside its pixels: text,
// comments, colour profiles, application data and extensions are skipped as they are read,
// never inflated nor kept. Each checks the size its own header announces before it holds any
// pixel, and asks whether to stop at every read (through the device) and between rows. A JPEG
// of more scans than a picture is ever written in is given up at the first scan past the bound:
// each scan may cost a pass over the whole image, and a file's scans can be as short as a few
// bytes. Any thread.
#include "kvo/background_queue.h"

#include <QIODevice>
#include <QImage>
#include <QSize>

namespace kvo::text {

struct PictureBounds {
    qint64 wholeImagePixels = 0;  // the largest image decoded at its full size
    qint64 shrunkImagePixels = 0; // the largest JPEG that shrinks while it is decoded
    int side = 0;                 // the side shown at most: a JPEG shrinks toward it, by up to an eighth
    int scans = 0;                // the most scans a JPEG may hold
};

// What a decoding spent beside the image it made, as far as the decoder can tell.
struct PictureWork {
    qint64 pngLibraryBytes = 0; // the most libpng held at once, of its own allocations
    // What libjpeg's parts asked its memory manager for, block by block, once the decoding began
    // (its row and coefficient arrays aside): all of it held until the decoding ends.
    qint64 jpegLibraryBytes = 0;
    int scans = 0;              // the scans of a JPEG begun
    bool pastScans = false;     // a JPEG given up at its first scan past bounds.scans
};

// The picture read from the device's current position; a null image when it is none, is past
// the bounds, or stopped says to give up. A JPEG may come out smaller than its frame (never
// smaller than bounds.side allows), the others at their full size. work tells what it cost.
QImage decodePngPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped,
                        PictureWork& work);
QImage decodeJpegPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped,
                         PictureWork& work);
// The first image of a GIF, drawn on its logical screen (or further, where the image reaches).
QImage decodeGifPicture(QIODevice& in, const PictureBounds& bounds, const BackgroundQueue::Stopped& stopped);

// The same pixels, without the text, colour space or anything else the image carried beside them.
QImage pixelsOnly(const QImage& image);

} // namespace kvo::text
