#pragma once
// The board of a test peer that follows the board protocol's text and nothing else: five pages
// of object records, changed by the user's own drawing and page commands and by each received
// message as the protocol's receive table applies it (a bundle's messages one by one, each at
// the position its head gives). Plain C++, without the whiteboard's code, so that a scenario
// compares the programs' boards with one built apart from them. Owner: the peer's
// user-interface thread.
#include "kvo/testing/board_wire_check.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvo::test::board {

using Record = std::vector<uint8_t>;

struct Page {
    std::string title;
    std::vector<Record> objects;
};

// A record of kind 4 or 6..9 (corners) or 2..3 (points), zero-filled to the record size.
Record shapeRecord(int kind, uint32_t id, uint32_t colour, int x1, int y1, int x2, int y2, int width = 2);
Record strokeRecord(int kind, uint32_t id, uint32_t colour, const std::vector<std::pair<int, int>>& points, int width = 2);
// A text of one line at (x, y), in the receiver's default face at 12 points.
Record textRecord(uint32_t id, uint32_t colour, int x, int y, const std::string& text);
// The colour a record shows, 0 for a picture.
uint32_t recordColour(std::span<const uint8_t> record);
uint32_t recordId(std::span<const uint8_t> record);

// A bundle of the object messages given (each built for a bundle), back to back behind the
// bundle's head; empty where they pass what the kernel carries.
std::vector<uint8_t> bundleMessage(const std::vector<std::vector<uint8_t>>& objectMessages);

// The messages that add n small rectangles to page, ids firstId on, and delete them again: an
// object message each (bundled: one bundle of them) and one delete naming them all. Empty where
// they do not fit the protocol's limits.
std::vector<std::vector<uint8_t>> churnMessages(int page, uint32_t firstId, int n, bool bundled);

class PeerBoard {
public:
    PeerBoard();

    const std::vector<Page>& pages() const { return pages_; }
    int currentPage() const { return current_; }

    // A received message (a bundle too) applied; the message to send in answer, if it asks one.
    std::vector<uint8_t> receive(std::span<const uint8_t> message);

    // The store's operations, as the user's own commands and the receive table use them.
    bool addObject(int page, const Record& record, int position);
    bool clearPage(int page);
    bool deletePage(int page);
    bool appendPage();
    bool insertPage(int page);
    bool selectPage(int page);
    bool setTitle(int page, std::string_view title);

private:
    std::vector<uint8_t> dispatch(std::span<const uint8_t> message);
    void applyObject(int page, int length, int extra, const uint8_t* body);
    bool validPage(int page) const { return page >= 0 && page < int(pages_.size()); }
    int findIndex(int page, uint32_t id) const;
    void move(Record& r, int dx, int dy) const;
    void rotate(Record& r, double degrees) const;
    void reorder(int page, int from, int to);

    std::vector<Page> pages_;
    int current_ = 0;
};

} // namespace kvo::test::board
