/*
 * Builds the module's parts, wires the store to the picture folder and the messages to the undo
 * history in the constructor body, and offers two whole-board helpers: an object check and a full
 * clear.
 */
#include "board_module.h"

namespace kvo::wboard {

BoardModule::BoardModule(BoardLink& boardLink, std::string pictureBase, const Clock& c)
    : clock(c), link(boardLink), pictures(std::move(pictureBase), c), messages(store, link), history(store, messages, c),
      busy(c), keeper(c)
{
    store.setPictureFolder(&pictures);
    messages.setHistory(&history);
}

bool BoardModule::anyPageHasObjects() const
{
    // Stops at the first page that holds any object; with zero pages the answer is false.
    for (int p = 0; p < store.GetPageCount(); ++p)
        if (store.GetBoardObjectCount(p) > 0)
            return true;
    return false;
}

void BoardModule::clearLists()
{
    history.ClearClipboard();
    store.ClearDeletedObjects();
    store.ClearSelection();
    store.ClearAllPages();
    history.ClearUndo();
    history.ClearRedo();
}

} // namespace kvo::wboard
