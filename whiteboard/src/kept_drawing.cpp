#include "kept_drawing.h"

#include "wbd_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvo::wboard {

namespace {

// Writes bytes behind the file's first size bytes; on any failure the file is cut back to
// them, so a short write never leaves a broken entry that would end a reader before the rest.
bool appendAt(const std::string& path, std::uintmax_t size, std::span<const uint8_t> bytes, bool create)
{
    // A new file is made only where none is: what another keeping or the user wrote stays.
    std::FILE* file = std::fopen(path.c_str(), create ? "wbx" : "ab");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A file begun here that holds nothing yet is no one's: it goes.
        std::error_code ec;
        if (create)
            std::filesystem::remove(path, ec);
        else
            std::filesystem::resize_file(path, size, ec);
    }
    return ok;
}

} // namespace

bool KeptDrawingFile::fitsInFile(std::span<const OwnWorkPage> work) const
{
    if (path_.empty())
        return false;
    std::error_code ec;
    // Changed since (removed, saved over, written to by another): not this keeper's to add to.
    if (std::filesystem::file_size(path_, ec) != size_ || ec)
        return false;
    for (const OwnWorkPage& page : work)
        if (page.page < 0 || page.page >= int(counts_.size()) ||
            counts_[std::size_t(page.page)] + int(page.objects.size()) > pageLimit_)
            return false;
    return true;
}

std::string KeptDrawingFile::keep(std::span<const OwnWorkPage> work, PictureFolder* pictures, const NewFilePlace& place)
{
    std::vector<uint8_t> bytes;
    for (const OwnWorkPage& page : work) {
        if (page.page < 0 || page.page >= int(counts_.size()) || page.objects.empty())
            continue;
        appendWbdPageHead(bytes, page.page, page.title.c_str());
        for (const BoardObject& object : page.objects)
            appendWbdObject(bytes, object, pictures);
    }
    if (bytes.empty())
        return {};
    auto count = [&] {
        for (const OwnWorkPage& page : work)
            if (page.page >= 0 && page.page < int(counts_.size()))
                counts_[std::size_t(page.page)] += int(page.objects.size());
    };
    if (fitsInFile(work) && appendAt(path_, size_, bytes, false)) {
        size_ += bytes.size();
        count();
        return path_;
    }
    const std::string path = place([&](const std::string& candidate) { return appendAt(candidate, 0, bytes, true); });
    if (path.empty())
        return {};
    path_ = path;
    size_ = bytes.size();
    counts_.fill(0);
    count();
    return path_;
}

} // namespace kvo::wboard
