#pragma once
// The room panel: the rooms of the entered top room with Menu, Hide and Go to Top Room buttons.
#include "panels/list_panel.h"

namespace kvo::comm {

class CRoomListCtrl;

class CRoomListDlg : public CListPanel {
public:
    enum Action { ACTION_MENU = 0, ACTION_HIDE = 1, ACTION_GO_TOP_ROOM = 2 };

    CRoomListDlg(CommCore& core, PanelDialogs& dialogs);
    CRoomListCtrl* RoomList() const;
    void onCaptionButton(int action, const QPoint& globalPos) override;
};

} // namespace kvo::comm
