#pragma once
// Board files (.wbd): every page block with its title and objects, each picture carried as a
// picture archive behind its record. Owner: the user-interface thread.
#include "drawing_kit.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvo::wboard {


inline constexpr int32_t kPageMarker = -9999;
inline constexpr int32_t kMaxRecordLength = 4095;
inline constexpr int32_t kMaxArchiveLength = 999999;

// The record bytes a board file keeps of an object; 0 for a record of no known kind.
int wbdRecordLength(const uint8_t* record, int recordSize);

// A page block's head (page is 0-based) and one object entry, appended to out. A reader adds
// the objects of every block to its page, so blocks of one page may follow each other.
void appendWbdPageHead(std::vector<uint8_t>& out, int page, const char* title);
void appendWbdObject(std::vector<uint8_t>& out, const BoardObject& object, PictureFolder* pictures);

// The file image of the whole store. A picture whose file is missing is written with an empty
// archive ("no picture") so the rest of the board is still saved.
std::vector<uint8_t> saveWbd(const DrawingStore& store, PictureFolder* pictures);
// Appends the file's objects to the pages that exist and sets their titles; pictures are
// unpacked into the picture folder. Whatever ends the reading, the objects read so far stay.
void loadWbd(DrawingStore& store, std::span<const uint8_t> file, PictureFolder* pictures);

// True for a board file: named *.wbd (any case) and opening with a page block's head. Open
// refuses anything else before the board is touched.
bool isBoardFile(const std::string& path, std::span<const uint8_t> bytes);

// 1 when the file was written whole.
int SaveWbdFile(const DrawingStore& store, PictureFolder* pictures, const std::string& path);
// 0 when the file cannot be read.
int LoadWbdFile(DrawingStore& store, PictureFolder* pictures, const std::string& path);

} // namespace kvo::wboard
