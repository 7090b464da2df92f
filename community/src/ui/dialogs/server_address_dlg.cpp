/*
 * Takes a hand-typed server address of at most 63 ANSI bytes and stores it in addressText when OK
 * is pressed. Its format is not checked here.
 */
#include "dialogs/server_address_dlg.h"

#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

CServerAddressDlg::CServerAddressDlg(QWidget* parent) : CCommPlainDialog(QStringLiteral("Manual"), QSize(150, 50), parent)
{
    setObjectName(QString::number(IDD));
    box_ = withControlId(new QLineEdit(this), IDC_ADDRESS);
    // The address is kept in a 64-byte field with its terminator.
    limitAnsiBytes(box_, 63);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("IP Address"), box_);
    root->addLayout(form);
    addDialogButtons(this, root);
    focusAfterOpening(box_);
}

void CServerAddressDlg::accept()
{
    // Written only on OK; after Cancel addressText keeps whatever it held before.
    addressText = toAnsiText(box_->text());
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
