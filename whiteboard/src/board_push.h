#pragma once
// A whole-board push: the board as it stood when the push began, every object of every page in
// bundles of about three kilobytes, each handed over by sendNextBundle(); the board window's
// timer calls it every kBoardPushSpacing until it returns false. Owner: the user-interface
// thread.
//
// The push copies the board when it begins, so what anyone draws meanwhile reaches the peers
// once, as it is drawn, and never again in a bundle. Following the board's messages
// (BoardMessages::follow), the copy takes every change made to the board after that (objects
// moved, recoloured, deleted or edited, pages emptied, inserted or deleted), so an object still
// to be sent goes as it now stands and to the page where it now is.
//
// A push that replaces (the room's board owner's) first gives the peers' boards this board's
// number of pages, each emptied, with its titles: the peers end with this board, not their
// own drawing with this one's added to it. Otherwise the objects are added to what the peers
// hold. It goes to every peer of the board's selection (kEveryPeer), or to the member in one
// slot alone (one who has just connected).
#include "board_messages.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvo::wboard {

class BoardPush {
public:
    BoardPush(const DrawingStore& store, BoardLink& link, int slot = kEveryPeer, bool replaces = true);
    ~BoardPush();
    BoardPush(const BoardPush&) = delete;
    BoardPush& operator=(const BoardPush&) = delete;

    // Takes the changes made to the board through board from now on.
    void followChangesOf(BoardMessages& board);
    int slot() const { return slot_; }
    // Sends the next bundle (the first call the page messages before it); false once the
    // board has been sent whole.
    bool sendNextBundle();
    // The next bundle's bytes without sending it; empty once the board has been sent whole.
    std::vector<uint8_t> nextBundle();
    // A push to every peer sends nothing more to the member in slot (who is sent a board of
    // his own).
    void leaveOut(int slot);

    // A change made to the board after the push began (BoardMessages calls them).
    void boardChanged(int type, int page, std::span<const uint8_t> payload, int currentPage);
    void textChanged(int page, const BoardObject& text);
    void boardGone() { followed_ = nullptr; }
    // What is still to be sent, as it now stands; null before the push began.
    const DrawingStore* unsent() const { return unsent_.get(); }

private:
    void begin();
    void shapePeersPages();
    void put(const std::vector<uint8_t>& message);

    const DrawingStore& store_;
    BoardLink& link_;
    int slot_;
    bool replaces_;
    bool begun_ = false, shapeSent_ = false;
    unsigned leftOut_ = 0;
    BoardMessages* followed_ = nullptr;
    std::vector<std::vector<uint8_t>> shape_;
    // What is still to be sent: the board's copy, less each object once it went.
    std::unique_ptr<DrawingStore> unsent_;
};

} // namespace kvo::wboard
