#pragma once
// Asks for a directory server address typed by hand.
#include "dialogs/comm_skin_dialog.h"

#include <string>

class QLineEdit;

namespace kvo::comm {

class CServerAddressDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16046;
    static constexpr int IDC_ADDRESS = 16124;

    explicit CServerAddressDlg(QWidget* parent = nullptr);
    std::string addressText;

    void accept() override;

private:
    QLineEdit* box_;
};

} // namespace kvo::comm
