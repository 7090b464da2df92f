#pragma once
// The communication status dialog of a slot ("Show Communication Status"): the quality graph
// and the traffic and loss bars of CommStatusPanel, moved by a 300 ms and a 10 s timer. It
// opens at the screen's top-left corner on top of other windows and closes with OK.
#include "status/comm_status_panel.h"

#include <QWidget>

#include <string>

class QTimer;

namespace kvo::peer {

class CCommStatusDlg : public QWidget {
public:
    // alias is the peer's alias as the kernel keeps it (code page bytes).
    CCommStatusDlg(CommStatusSource& source, int slot, const std::string& alias);

    CommStatusPanel& panel() { return panel_; }
    int slot() const { return slot_; }

private:
    void addLabel(const char* text, int x, int y, int width = 0);
    void addFrame(int x, int y, int width, int height);

    const int slot_;
    CommStatusPanel panel_;
    QWidget* view_ = nullptr;
    QTimer* quality_ = nullptr;
    QTimer* loss_ = nullptr;
};

} // namespace kvo::peer
