#pragma once
// The whiteboard's module-wide state: the drawing store with its undo and messages, the flags
// the exports set, the board window and the text format of new texts. One instance per
// process lives behind the exports; tests make their own with a recording link. Owner: the
// user-interface thread.
#include "board_messages.h"
#include "busy_lock.h"
#include "drawing_keeper.h"
#include "kvo/drawing/drawing_store.h"
#include "kvo/drawing/text_editor.h"
#include "kvo/window_handle.h"
#include "kvo/drawing/picture_folder.h"
#include "drawing_kit.h"
#include "undo_history.h"

#include <functional>
#include <string>

namespace kvo::wboard {

class CDlgClbrBoard;

struct BoardModule {
    BoardModule(BoardLink& link, std::string pictureBase, const Clock& clock = systemClock());
    BoardModule(const BoardModule&) = delete;
    BoardModule& operator=(const BoardModule&) = delete;

    bool boardModified() const { return messages.boardModified(); }
    void setModified(bool on) { messages.setBoardModified(on); }
    bool anyPageHasObjects() const;
    // The library clean-up's lists: clipboard, deleted objects, selection, pages, undo, redo.
    void clearLists();
    bool selfAdministrator() const { return isSelfAdministrator && isSelfAdministrator(); }

    const Clock& clock;
    BoardLink& link;
    PictureFolder pictures;
    DrawingStore store;
    BoardMessages messages;
    UndoHistory history;
    BoardBusyLock busy;
    // The user's drawing the room emptied, kept for as long as the program runs.
    DrawingKeeper keeper;

    int autoRun = 1;
    int boardOwner = 0;
    int captureRunning = 0;
    int scannerRequested = 0;
    int captureNoticeOff = 0;
    int currentTool = 0;
    KvoHWnd uiParent = 0;
    CDlgClbrBoard* window = nullptr;
    // The room's administrator sees the board but cannot draw on it.
    std::function<bool()> isSelfAdministrator;

    TextFormat defaultText = defaultTextFormat();
    // Set by a finished screen capture until the next press on the canvas places it.
    bool imagePending = false;
    std::string capturedName;
    bool paintMissed = false;
    // Told of every message from a peer once it has been applied (drivers report it).
    std::function<void(int slot, std::size_t size)> receiveObserver;
};

} // namespace kvo::wboard
