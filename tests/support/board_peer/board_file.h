#pragma once
// Board files as the board file format gives them (page blocks of records), read and written
// apart from the whiteboard's own code, and what a board holds reduced to what a scenario
// compares: each page's objects in drawing order by id, kind and colour.
#include "peer_board.h"

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace kvo::test::board {

struct Seen {
    uint32_t id = 0;
    int kind = 0;
    uint32_t colour = 0;
    auto operator<=>(const Seen&) const = default;
};
// Page by page.
using BoardSummary = std::vector<std::vector<Seen>>;

BoardSummary summaryOf(const std::vector<Page>& pages);
// The pages a board file holds (titles and records; a picture's archive is passed over);
// nothing when it does not begin as a board file does. Blocks of one page number are read into
// that page; blocks, when given, gets the page number of each block in the order they stand.
std::optional<std::vector<Page>> readBoardFile(const std::string& path, std::vector<int>* blocks = nullptr);
bool writeBoardFile(const std::string& path, const std::vector<Page>& pages);

} // namespace kvo::test::board
