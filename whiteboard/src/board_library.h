#pragma once
// The library's one module and its hidden manager window, which takes board messages from the
// peer kernel and opens the board window when one arrives under Auto Run. Owner: the
// user-interface thread.
#include "board_messages.h"
#include "kvo/peer_records.h"
#include "kvo/window.h"

#include <memory>

namespace kvo::wboard {

struct BoardModule;

// Board messages leave through the peer kernel's board queue to the selected peers.
class KernelBoardLink : public BoardLink {
public:
    int putBoardData(const void* data, int length) override;
    int putBoardDataTo(int slot, const void* data, int length) override;
    int putBoardDataExcept(unsigned leftOut, const void* data, int length) override;
    void setTarget(int slot, int on);
    const SelectiveSendInfo& sendInfo() const { return info_; }

private:
    SelectiveSendInfo info_{};
};

class CWBrdMngrWnd : public HiddenWindow, public BoardView {
public:
    static constexpr int kControlId = 500001;
    CWBrdMngrWnd(KvoHWnd parent, BoardModule& module);
    ~CWBrdMngrWnd() override;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The board window at (x, y), 800 x 600; an existing one is only shown.
    int createBoard(int x, int y);
    bool hiddenToTray = false;

    bool readyForMessage() override;
    void objectArrived(int page, const BoardObject& object) override;
    void repaint(int page) override;
    void pageChanged() override;
    void setZoom(int step) override;
    void setGridLines(int on) override;
    void boardEmptying() override;

private:
    BoardModule& module_;
};

// Null before start-up and after clean-up.
BoardModule* boardModule();
CWBrdMngrWnd* boardManager();
KernelBoardLink* boardLink();

} // namespace kvo::wboard
