/*
 * A dialog that reads the old password and the new one twice, checks them against the stored
 * password, and changes the password through the core only when the check passes.
 */
#include "dialogs/change_password_dlg.h"

#include "comm_message.h"
#include "operations/password_change.h"
#include "kvo/prompter.h"
#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

CChangePasswordDlg::CChangePasswordDlg(CommCore& core, QWidget* parent)
    : CCommPlainDialog(QStringLiteral("Change Password"), QSize(195, 87), parent)
    , core_(core)
{
    setObjectName(QString::number(IDD));
    old_ = withControlId(new QLineEdit(this), IDC_OLD);
    new_ = withControlId(new QLineEdit(this), IDC_NEW);
    verify_ = withControlId(new QLineEdit(this), IDC_VERIFY);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // All three boxes hide their text and take at most 15 bytes.
    for (QLineEdit* box : {old_, new_, verify_}) {
        box->setEchoMode(QLineEdit::Password);
        limitAnsiBytes(box, 15);
    }
    form->addRow(QStringLiteral("Old Password"), old_);
    form->addRow(QStringLiteral("New Password"), new_);
    form->addRow(QStringLiteral("Verify Password"), verify_);
    root->addLayout(form);
    addDialogButtons(this, root);
    focusAfterOpening(old_);
}

PasswordChangeEntries CChangePasswordDlg::entries() const
{
    // The box texts as ANSI, in the order old, new, verify.
    return {toAnsiText(old_->text()), toAnsiText(new_->text()), toAnsiText(verify_->text())};
}

void CChangePasswordDlg::accept()
{
    const PasswordChangeEntries e = entries();
    const std::string error = passwordChangeError(e, core_.state.password);
    // A non-empty error is shown and the dialog stays open for correction, so accept is reached
    // only after the change was sent.
    if (!error.empty()) {
        ShowCommMessage(error, MB_OK | MB_ICONINFORMATION);
        return;
    }
    changeOwnPassword(core_, e.oldPassword, e.newPassword, true);
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
