#pragma once
// The top rooms after login: their number, name and number of users; Enter goes into the
// chosen one, Logout leaves the community.
#include "panels/comm_list_ctrl.h"

namespace kvo::comm {

class CTopRoomListCtrl : public CCommListCtrl {
public:
    // Menu commands.
    static constexpr int ID_ENTER = 32783;
    static constexpr int ID_LOGOUT = 32782;

    CTopRoomListCtrl(CommCore& core, QWidget* parent);

    void fill() override;
    std::unique_ptr<QMenu> buildMenu(const QPoint& globalPos) override;
    void runCommand(int commandId) override;

    void enterTopRoom();
    void logout();

protected:
    QColor rowBackground(int row) const override;
    bool onEnterCommand() override;
    void onHeaderClicked(int section) override;
    void onRowChanged(int row) override;
};

} // namespace kvo::comm
