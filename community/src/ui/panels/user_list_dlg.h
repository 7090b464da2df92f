#pragma once
// The user panel: the people of the top room or room, with Menu and Hide buttons.
#include "panels/list_panel.h"

namespace kvo::comm {

class CUserListCtrl;

class CUserListDlg : public CListPanel {
public:
    enum Action { ACTION_MENU = 0, ACTION_HIDE = 1 };

    CUserListDlg(CommCore& core, PanelDialogs& dialogs);
    CUserListCtrl* UserList() const;
    void onCaptionButton(int action, const QPoint& globalPos) override;
};

} // namespace kvo::comm
