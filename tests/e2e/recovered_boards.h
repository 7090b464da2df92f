#pragma once
// What a program kept of an unsaved board when it ended: the recovery files under its folder and
// the objects such a file holds. Needs the whiteboard's file reader linked.
#include "kvo/drawing/drawing_store.h"
#include "wbd_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kvo::e2e {

// Every recovery file the program wrote under its folder.
inline std::vector<std::string> recoveryFiles(const std::string& home)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.path().filename().string().find(".recovered") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// The kind of every object of a board file, page by page; empty when it cannot be read.
inline std::vector<int> objectKindsIn(const std::string& path)
{
    using namespace kvo::wboard;
    DrawingStore store;
    for (int page = 0; page < MAX_BOARD_PAGES; ++page)
        store.InsertPage(page - 1, 1);
    std::vector<int> kinds;
    if (!LoadWbdFile(store, nullptr, path))
        return kinds;
    for (int page = 0; page < store.GetPageCount(); ++page)
        for (int i = 0; i < store.GetBoardObjectCount(page); ++i)
            kinds.push_back(store.objectAt(page, i)->kind());
    return kinds;
}

} // namespace kvo::e2e
