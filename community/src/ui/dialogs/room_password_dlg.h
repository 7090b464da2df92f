#pragma once
// Asks for the password of a secret room before it is entered.
#include "dialogs/comm_skin_dialog.h"

#include <string>

class QLineEdit;

namespace kvo::comm {

class CRoomPasswordDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16005;
    static constexpr int IDC_PASSWORD = 16039;

    explicit CRoomPasswordDlg(QWidget* parent = nullptr);
    // What was typed, once the dialog ended with OK.
    const std::string& password() const { return password_; }

    void accept() override;

private:
    QLineEdit* box_;
    std::string password_;
};

} // namespace kvo::comm
