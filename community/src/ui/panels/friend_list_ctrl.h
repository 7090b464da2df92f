#pragma once
// The user's friends, each with his comment and a mark for whether he is logged in; the panel's
// Invite and Delete Friend buttons follow the selection.
#include "panels/comm_list_ctrl.h"

#include <functional>

namespace kvo::comm {

class CFriendListCtrl : public CCommListCtrl {
public:
    static constexpr int ID_ADD_FRIEND = 32804;
    static constexpr int ID_DELETE_FRIEND = 32800;
    static constexpr int ID_INVITE = 32801;
    static constexpr int ID_REFRESH = 32807;
    static constexpr int ID_SEND_MESSAGE = 32802;
    static constexpr int ID_SEND_MAIL = 32803;

    static constexpr int kIdColumn = 1;

    // buttonLevel hears the panel's button level (0, 1 or 2) whenever a row changes.
    CFriendListCtrl(CommCore& core, std::function<void(int)> buttonLevel, QWidget* parent);

    void fill() override;
    // Fetches the friend list and the friends online from the server, then fills.
    void refreshFromServer();
    std::unique_ptr<QMenu> buildMenu(const QPoint& globalPos) override;
    void runCommand(int commandId) override;

    std::string selectedId() const;
    bool isOnline(int row) const;

protected:
    void drawFirstColumn(QPainter& painter, const QRect& cell, int row) const override;
    bool rowBold(int row) const override;
    void onRowChanged(int row) override;
    void onSelectionChanged() override;

private:
    void updateButtonLevel();

    std::function<void(int)> buttonLevel_;
};

} // namespace kvo::comm
