#pragma once
// The top room panel: the top room list with Menu, Hide and Exit buttons.
#include "panels/list_panel.h"

namespace kvo::comm {

class CTopRoomListCtrl;

class CTopRoomListDlg : public CListPanel {
public:
    enum Action { ACTION_MENU = 0, ACTION_HIDE = 1, ACTION_EXIT = 2 };

    CTopRoomListDlg(CommCore& core, PanelDialogs& dialogs);
    CTopRoomListCtrl* TopRoomList() const;
    void onCaptionButton(int action, const QPoint& globalPos) override;
};

} // namespace kvo::comm
