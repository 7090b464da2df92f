#pragma once
// The people of the current top room or room, with small icons for their camera, microphone,
// gender, ownership of the room, refused connections, refused messages and absence; its menu
// acts on the selected person.
#include "dialogs/panel_dialogs.h"
#include "panels/comm_list_ctrl.h"

#include <array>
#include <string_view>

namespace kvo::comm {

class CUserListCtrl : public CCommListCtrl {
public:
    static constexpr int ID_CONNECT = 32774;
    static constexpr int ID_CONNECT_ALL = 32791;
    static constexpr int ID_REJECT = 32792;
    static constexpr int ID_AWAY = 32794;
    static constexpr int ID_ADD_FRIEND = 32796;
    static constexpr int ID_USER_INFO = 32771;
    static constexpr int ID_SEARCH_USER = 32789;
    static constexpr int ID_REFRESH = 32790;
    static constexpr int ID_SEND_MAIL = 32772;
    static constexpr int ID_SEND_MESSAGE = 32773;
    static constexpr int ID_FORCE_OUT = 32780;
    static constexpr int ID_HAND_OVER = 32781;
    static constexpr int ID_HIDE_ROOM = 32806;

    static constexpr int kIdColumn = 1;
    static constexpr int kGenderColumn = 6;

    CUserListCtrl(CommCore& core, PanelDialogs& dialogs, QWidget* parent);

    void fill() override;
    std::unique_ptr<QMenu> buildMenu(const QPoint& globalPos) override;
    void runCommand(int commandId) override;

    // The user id of the selected row, empty without one.
    std::string selectedId() const;
    // Where each icon of a row stands: the icon indexes drawn at x offsets 0, 13, ..., 78 of the
    // first column, -1 where nothing is drawn.
    std::array<int, 7> rowIcons(int row) const;

protected:
    void drawFirstColumn(QPainter& painter, const QRect& cell, int row) const override;
    bool rowBold(int row) const override;
    // The media letters of the first column stand behind its icons.
    bool drawsFirstColumnText() const override { return false; }
    bool onEnterCommand() override;
    void onHeaderClicked(int section) override;

private:
    void refreshRoom();
    PanelDialogs& dialogs_;
};

// The user information for a user id (and then the own information, when the user asked for it
// from his own record); nothing for an id that cannot be sent to the server.
void showUserInfo(CommDialogs& dialogs, std::string_view userId);

} // namespace kvo::comm
