#pragma once
// Where the user's own unsaved drawing goes when the room's messages are about to empty the
// pages that hold it. Everything kept during a run goes to one board file, each keeping
// appended as page blocks behind the last, so what an earlier keeping wrote (and the user was
// told of) is never written over, and the file grows only by what the user himself drew. A
// new file is begun only when a page of the file would pass what a page holds (the reader adds
// no more), or when the file is no longer as this keeper left it. The program deletes none of
// them. Owner: the user-interface thread.
#include "board_messages.h"
#include "drawing_kit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kvo::wboard {

class KeptDrawingFile {
public:
    // Places a new file: calls write(path) with a name no file has yet, in the first folder
    // that takes it; the path written, or empty.
    using NewFilePlace = std::function<std::string(const std::function<bool(const std::string&)>& write)>;

    explicit KeptDrawingFile(int pageLimit = MAX_PAGE_OBJECTS) : pageLimit_(pageLimit) {}

    // Adds the pages' objects (each page's picture files read from pictures). The path of the
    // file that now holds them, or empty when nothing could be written; what the file held
    // before stays whole either way.
    std::string keep(std::span<const OwnWorkPage> work, PictureFolder* pictures, const NewFilePlace& place);
    const std::string& path() const { return path_; }

private:
    bool fitsInFile(std::span<const OwnWorkPage> work) const;

    int pageLimit_;
    std::string path_;
    // The file's size as this keeper left it, and the objects each of its pages holds.
    std::uintmax_t size_ = 0;
    std::array<int, MAX_BOARD_PAGES> counts_{};
};

} // namespace kvo::wboard
