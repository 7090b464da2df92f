#pragma once
// The picture readers: BMP, GIF, JPEG and PNG files become one packed DIB (packed_dib.h).
// Every reader returns a PictureResult and leaves `out` empty on failure; none trusts a
// header: sizes are checked in 64 bits against the pixel cap, and damaged data never makes
// a reader touch memory outside its buffers. Progress goes to the calling thread's progress
// callback (kind 1); failures are traced. Callable from any thread.
#include "packed_dib.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vistrelle {

// JpegRead flags.
constexpr int kJpegGreyscale = 1;
constexpr int kJpegFast = 2;

// The file's bytes: kPictureOk, kPictureCannotOpen, kPictureReadError, or kPictureNoMemory
// for a file too large to hold.
int readPictureFile(const std::string& path, std::vector<uint8_t>& bytes);

// The decoders on bytes already in memory (the file readers, fuzz targets and benchmarks).
int decodeDib(const uint8_t* data, std::size_t size, CDib& out);
int decodeGif(const uint8_t* data, std::size_t size, CDib& out);
int decodeJpeg(const uint8_t* data, std::size_t size, int flags, CDib& out);
int decodePng(const uint8_t* data, std::size_t size, CDib& out);

} // namespace vistrelle

int DibRead(const std::string& path, vistrelle::CDib& out);
int GifRead(const std::string& path, vistrelle::CDib& out);
int JpegRead(const std::string& path, int flags, vistrelle::CDib& out);
int PngRead(const std::string& path, vistrelle::CDib& out);
