/*
 * Reads a board file's bytes into pages of fixed-size records, writes pages back as page blocks,
 * and reduces pages to an id, kind and colour summary for comparison. The reader walks the whole
 * file through a BoundedReader: a page marker, then blocks of page number, title and
 * length-prefixed records, each block ended by the next marker. It stops at the first malformed
 * field and keeps what it has read so far. The writer builds the whole byte image in memory and
 * writes it in one call, cutting each record to the length the file keeps of its kind.
 */
#include "board_file.h"

#include <fstream>
#include <iterator>

namespace kvo::test::board {
namespace {

// Opens every page block; inside a page, a length field equal to it ends that page's records and
// starts the next block.
constexpr int32_t kPageMarker = -9999;

// The record bytes a board file keeps of each kind.
int fileRecordLength(const Record& r)
{
    switch (r[0]) {
    case kPen:
    case kHighlighter:
        // Pen and highlighter records keep 35 fixed bytes plus 4 per point, with the point count
        // read from the record itself; 10 points give 35 + 40 = 75 bytes.
        return 35 + 4 * i16At(r, field::points);
    case kText:
        return 356;
    case kPicture:
        return 292;
    default:
        // Every other kind, shapes and lines included, keeps 44 bytes.
        return 44;
    }
}

} // namespace

BoardSummary summaryOf(const std::vector<Page>& pages)
{
    BoardSummary summary;
    for (const Page& p : pages) {
        summary.emplace_back();
        for (const Record& r : p.objects)
            summary.back().push_back({recordId(r), r.empty() ? 0 : r[0], recordColour(r)});
    }
    return summary;
}

std::optional<std::vector<Page>> readBoardFile(const std::string& path, std::vector<int>* blocks)
{
    std::ifstream file(path, std::ios::binary);
    // The whole file is read into memory; a missing or empty file leaves nothing to read, so the
    // marker check below fails through in.ok().
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    BoundedReader in(bytes);
    if (in.i32() != kPageMarker || !in.ok())
        return std::nullopt;
    std::vector<Page> pages;
    while (true) {
        const int32_t number = in.i32();
        // A page number outside 1..kPages, or running out of bytes, ends the read and keeps the
        // pages read so far.
        if (!in.ok() || number < 1 || number > kPages)
            break;
        const int32_t titleLength = in.i32();
        // A title longer than what is left also ends the read, before the page is touched or its
        // number recorded in blocks.
        if (!in.ok() || titleLength < 0 || std::size_t(titleLength) > in.remaining())
            break;
        if (blocks)
            blocks->push_back(number);
        const auto title = in.view(std::size_t(titleLength));
        // Pages grow to the highest number seen, so a first block for page 3 creates empty pages 1
        // and 2; a repeated number replaces that page's title and appends to its records.
        if (pages.size() < std::size_t(number))
            pages.resize(std::size_t(number));
        Page& page = pages[std::size_t(number - 1)];
        page.title.assign(title.begin(), title.end());
        bool nextPage = false;
        // Fewer than 4 bytes left ends this page without a marker, and the check after the loop
        // then ends the read.
        while (in.remaining() >= 4) {
            const int32_t length = in.i32();
            // The marker is also the first field of the next block, so the outer loop goes
            // straight on to that block's page number.
            if (length == kPageMarker) {
                nextPage = true;
                break;
            }
            // A length outside 0..4095 or past the end stops the whole read, keeping the records
            // of this page read so far.
            if (length < 0 || length > 4095 || std::size_t(length) > in.remaining())
                return pages;
            const auto bytesOfRecord = in.view(std::size_t(length));
            // Every record is held at kRecordSize: longer file records are cut, shorter ones
            // padded with zeros.
            Record record(kRecordSize, 0);
            std::copy_n(bytesOfRecord.begin(), std::min<std::size_t>(bytesOfRecord.size(), kRecordSize), record.begin());
            // A picture record is followed by a length-prefixed archive, which is passed over and
            // not kept.
            if (record[0] == kPicture) {
                const int32_t archive = in.i32();
                if (!in.ok() || archive < 0 || std::size_t(archive) > in.remaining())
                    return pages;
                in.skip(std::size_t(archive));
            }
            page.objects.push_back(std::move(record));
        }
        if (!nextPage)
            break;
    }
    return pages;
}

bool writeBoardFile(const std::string& path, const std::vector<Page>& pages)
{
    std::vector<uint8_t> bytes;
    // Little-endian: 0x01020304 is pushed as 04 03 02 01; the cast to uint32_t gives negative
    // values such as the page marker their two's-complement bytes.
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Pages are numbered by their position, so reading the file back gives them in the same
        // order.
        i32(kPageMarker);
        i32(int32_t(p + 1));
        i32(int32_t(pages[p].title.size()));
        bytes.insert(bytes.end(), pages[p].title.begin(), pages[p].title.end());
        for (const Record& r : pages[p].objects) {
            // Only the bytes the file keeps of the record's kind are written, so each record must
            // be at least that long.
            const int length = fileRecordLength(r);
            i32(length);
            bytes.insert(bytes.end(), r.begin(), r.begin() + length);
        }
    }
    // The file is truncated and written only after the whole image is built; the result is false
    // if opening or writing failed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

} // namespace kvo::test::board
