#pragma once
// The rooms of the entered top room: occupancy, name, captain and creator, a key on secret
// rooms; the user enters, inspects, creates, changes and deletes rooms here.
#include "dialogs/panel_dialogs.h"
#include "panels/comm_list_ctrl.h"

namespace kvo::comm {

class CRoomListCtrl : public CCommListCtrl {
public:
    static constexpr int ID_ENTER = 32785;
    static constexpr int ID_ROOM_INFO = 32787;
    static constexpr int ID_CREATE_ROOM = 32786;
    static constexpr int ID_DELETE_ROOM = 32795;
    static constexpr int ID_REFRESH = 32788;
    static constexpr int ID_GO_TOP_ROOM = 32784;

    // Hidden columns that the rows are found and sorted by.
    static constexpr int kSecretColumn = 5;
    static constexpr int kIndexColumn = 6;
    static constexpr int kCurrentUsersColumn = 7;

    CRoomListCtrl(CommCore& core, PanelDialogs& dialogs, QWidget* parent);

    void fill() override;
    std::unique_ptr<QMenu> buildMenu(const QPoint& globalPos) override;
    void runCommand(int commandId) override;

    void roomInfo();
    void createRoom();
    void deleteRoom();
    void refresh();

protected:
    void drawFirstColumn(QPainter& painter, const QRect& cell, int row) const override;
    bool onEnterCommand() override;
    void onHeaderClicked(int section) override;
    void onRowChanged(int row) override;

private:
    PanelDialogs& dialogs_;
};

} // namespace kvo::comm
