#pragma once
// Asks for the user id and a comment of a new friend; the opener checks and sends them.
#include "dialogs/comm_skin_dialog.h"

#include <string>

class QLineEdit;

namespace kvo::comm {

class CAddFriendDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16056;
    static constexpr int IDC_USER_ID = 16141;
    static constexpr int IDC_COMMENT = 16140;

    // userId fills the box at opening.
    explicit CAddFriendDlg(const std::string& userId, QWidget* parent = nullptr);

    std::string userId;
    std::string comment;

    void accept() override;

private:
    QLineEdit* userIdBox_;
    QLineEdit* commentBox_;
};

} // namespace kvo::comm
