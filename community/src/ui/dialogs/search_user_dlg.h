#pragma once
// Asks for the user id whose information is then shown.
#include "dialogs/comm_skin_dialog.h"

#include <string>

class QLineEdit;

namespace kvo::comm {

class CSearchUserDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16012;
    static constexpr int IDC_USER_ID = 16006;

    explicit CSearchUserDlg(QWidget* parent = nullptr);
    std::string result;

    void accept() override;

private:
    QLineEdit* box_;
};

} // namespace kvo::comm
