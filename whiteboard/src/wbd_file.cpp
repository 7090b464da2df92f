#include "wbd_file.h"

#include "kvo/drawing/board_object.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/object_record.h"
#include "kvo/bounded_stream.h"
#include "kvo/wave_file.h"
#include "ntz_archive.h"
#include "kvo/drawing/picture_folder.h"
#include "drawing_kit.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace kvo::wboard {

namespace {

void put32(std::vector<uint8_t>& v, int32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The picture's archive, or empty when its file is missing or cannot be packed.
std::vector<uint8_t> pictureArchive(const BoardObject& object, PictureFolder* pictures)
{
    if (!pictures)
        return {};
    const std::string path = pictures->pathOf(object.pictureName());
    if (path.empty())
        return {};
    try {
        std::string archivePath;
        CompressToNtz(path, archivePath);
        auto bytes = readWholeFile(archivePath);
        std::error_code ec;
        std::filesystem::remove(archivePath, ec);
        return bytes ? std::move(*bytes) : std::vector<uint8_t>();
    } catch (const std::exception&) {
        return {};
    }
}

// Unpacks one picture into the folder; a damaged archive loses that picture only.
void unpackPicture(const std::string& name, std::span<const uint8_t> archive, PictureFolder* pictures)
{
    if (!pictures || archive.empty())
        return;
    const std::string path = pictures->pathOf(name);
    if (path.empty())
        return;
    const std::string archivePath = path + ".ntz";
    if (!writeFile(archivePath, archive))
        return;
    try {
        ExtractNtz(archivePath, true);
    } catch (const std::exception&) {
        std::error_code ec;
        std::filesystem::remove(archivePath, ec);
    }
}

// An object entry as a board file keeps it: every kind as it was written, a stroke's count held
// to the points its record brought (so the board never writes back a count no reader can take),
// and a picture dropped when its name would lead out of the picture folder.
ObjectRecordRules fileRecordRules(const DrawingStore& store)
{
    ObjectRecordRules rules;
    rules.recordSize = store.recordSize();
    rules.leastLength = 0;
    rules.mostLength = kMaxRecordLength;
    rules.firstKind = 0;
    rules.lastKind = 255;
    rules.holdStrokeCount = true;
    return rules;
}

} // namespace

int wbdRecordLength(const uint8_t* record, int recordSize)
{
    int length = 0;
    switch (record[off::kind]) {
    case KIND_PEN:
    case KIND_HIGHLIGHTER:
        length = 35 + 4 * std::max<int>(0, getI16(record, off::pointCount));
        break;
    case KIND_TEXT:
        length = 356;
        break;
    case KIND_PICTURE:
        length = 292;
        break;
    case KIND_LINE:
    case KIND_RECTANGLE:
    case KIND_FILLED_RECTANGLE:
    case KIND_ELLIPSE:
    case KIND_FILLED_ELLIPSE:
        length = 44;
        break;
    default:
        return 0;
    }
    // A full stroke's length passes the record by a few bytes; they are never read from beyond it.
    return std::min(length, recordSize);
}

void appendWbdPageHead(std::vector<uint8_t>& out, int page, const char* title)
{
    const int32_t titleLength = title ? int32_t(strnlen(title, kTitleField - 1)) : 0;
    put32(out, kPageMarker);
    put32(out, page + 1);
    put32(out, titleLength);
    if (titleLength > 0)
        out.insert(out.end(), title, title + titleLength);
}

void appendWbdObject(std::vector<uint8_t>& out, const BoardObject& object, PictureFolder* pictures)
{
    const int length = wbdRecordLength(object.data(), object.size());
    if (length == 0)
        return;
    put32(out, length);
    out.insert(out.end(), object.data(), object.data() + length);
    if (object.kind() == KIND_PICTURE) {
        const auto archive = pictureArchive(object, pictures);
        put32(out, int32_t(archive.size()));
        out.insert(out.end(), archive.begin(), archive.end());
    }
}

std::vector<uint8_t> saveWbd(const DrawingStore& store, PictureFolder* pictures)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < store.GetPageCount(); ++p) {
        appendWbdPageHead(out, p, store.GetPageTitle(p));
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i)
            appendWbdObject(out, *store.objectAt(p, i), pictures);
    }
    return out;
}

void loadWbd(DrawingStore& store, std::span<const uint8_t> file, PictureFolder* pictures)
{
    const ObjectRecordRules rules = fileRecordRules(store);
    BoundedReader r(file);
    if (r.i32() != kPageMarker || !r.ok())
        return;
    for (;;) {
        const int32_t number = r.i32();
        if (!r.ok() || number < 1 || number > store.maxPages())
            return;
        const int page = number - 1;
        const bool exists = page < store.GetPageCount();
        const int32_t titleLength = r.i32();
        if (!r.ok() || titleLength < 0)
            return;
        const auto title = r.view(std::size_t(titleLength));
        if (!r.ok())
            return;
        if (exists)
            store.SetPageTitle(page, reinterpret_cast<const char*>(title.data()), title.size());
        for (;;) {
            const int32_t length = r.i32();
            if (!r.ok())
                return;
            if (length == kPageMarker)
                break;
            if (length < 0 || length > kMaxRecordLength)
                return;
            const auto bytes = r.view(std::size_t(length));
            if (!r.ok())
                return;
            ObjectRecord read = readObjectRecord(bytes, rules);
            const bool picture = read.kind == KIND_PICTURE;
            const std::string name = read.object && picture ? read.object->pictureName() : std::string();
            // The record joins the page before its archive is read, so a bad archive that ends
            // the reading still leaves the picture's object on the board.
            const bool added = exists && read.object && store.adoptBoardObject(page, std::move(read.object), -1);
            if (!picture)
                continue;
            const int32_t archiveLength = r.i32();
            if (!r.ok() || archiveLength < 0 || archiveLength > kMaxArchiveLength)
                return;
            const auto archive = r.view(std::size_t(archiveLength));
            if (!r.ok())
                return;
            if (added)
                unpackPicture(name, archive, pictures);
        }
    }
}

bool isBoardFile(const std::string& path, std::span<const uint8_t> bytes)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() != 4 || extension[0] != '.' ||
        !std::equal(extension.begin() + 1, extension.end(), "wbd",
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return false;
    BoundedReader r(bytes);
    const int32_t marker = r.i32();
    const int32_t number = r.i32();
    const int32_t titleLength = r.i32();
    return r.ok() && marker == kPageMarker && number >= 1 && number <= MAX_BOARD_PAGES && titleLength >= 0;
}

int SaveWbdFile(const DrawingStore& store, PictureFolder* pictures, const std::string& path)
{
    // Written beside the old file and renamed over it, so a failed write never leaves a board
    // file cut short in place of the one that was there.
    const std::string temp = path + ".tmp";
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            const auto bytes = saveWbd(store, pictures);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            out.flush();
            ok = bool(out);
        }
    }
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return 0;
    }
    return 1;
}

int LoadWbdFile(DrawingStore& store, PictureFolder* pictures, const std::string& path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return 0;
    loadWbd(store, *bytes, pictures);
    return 1;
}

} // namespace kvo::wboard
