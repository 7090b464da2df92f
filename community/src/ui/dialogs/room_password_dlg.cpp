/*
 * Asks for a secret room's password in a masked box limited to 15 ANSI bytes, the same limit the
 * room edit dialog puts on room passwords. accept stores the text before closing.
 */
#include "dialogs/room_password_dlg.h"

#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

CRoomPasswordDlg::CRoomPasswordDlg(QWidget* parent)
    : CCommPlainDialog(QStringLiteral("Room Password"), QSize(151, 47), parent)
{
    // The dialog id is kept as the object name.
    setObjectName(QString::number(IDD));
    box_ = withControlId(new QLineEdit(this), IDC_PASSWORD);
    box_->setEchoMode(QLineEdit::Password);
    limitAnsiBytes(box_, 15);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Room Password "), box_);
    root->addLayout(form);
    addDialogButtons(this, root);
    focusAfterOpening(box_);
}

void CRoomPasswordDlg::accept()
{
    // Set only on OK; after Cancel password() stays empty.
    password_ = toAnsiText(box_->text());
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
