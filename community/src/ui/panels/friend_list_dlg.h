#pragma once
// The friend panel: the friend list with Invite, Add Friend, Delete Friend, Refresh and Exit
// buttons. It fetches the friends when it is made, and ends itself on Exit, Enter or Escape.
#include "panels/list_panel.h"

#include <functional>

namespace kvo::comm {

class CFriendListCtrl;

class CFriendListDlg : public CListPanel {
public:
    enum Action { ACTION_INVITE = 0, ACTION_ADD = 1, ACTION_DELETE = 2, ACTION_REFRESH = 3, ACTION_EXIT = 4 };

    // closed runs once the panel has ended itself (its window is then gone at the next turn of
    // the event loop).
    CFriendListDlg(CommCore& core, PanelDialogs& dialogs, std::function<void()> closed);
    CFriendListCtrl* FriendList() const;
    void onCaptionButton(int action, const QPoint& globalPos) override;
    // 0 disables Invite and Delete Friend, 1 enables Delete Friend only, 2 both.
    void SetButtonLevel(int level);
    // Ends the panel: Exit, Enter and Escape.
    void closePanel();

protected:
    void onEnterOrEscape() override { closePanel(); }

private:
    std::function<void()> closed_;
};

} // namespace kvo::comm
