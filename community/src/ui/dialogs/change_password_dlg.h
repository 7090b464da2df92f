#pragma once
// Changing the user's password: the old one, the new one twice.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"
#include "operations/entry_checks.h"

class QLineEdit;

namespace kvo::comm {

class CChangePasswordDlg : public CCommPlainDialog {
public:
    static constexpr int IDD = 16011;
    static constexpr int IDC_OLD = 16103;
    static constexpr int IDC_NEW = 16104;
    static constexpr int IDC_VERIFY = 16105;

    explicit CChangePasswordDlg(CommCore& core, QWidget* parent = nullptr);
    PasswordChangeEntries entries() const;

    void accept() override;

private:
    CommCore& core_;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* verify_;
};

} // namespace kvo::comm
