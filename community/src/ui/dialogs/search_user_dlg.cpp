/*
 * Takes one user id and, when Search is pressed, hands it to the caller in result as ANSI text.
 * Nothing is checked here, so an empty box reaches the caller as an empty string.
 */
#include "dialogs/search_user_dlg.h"

#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

CSearchUserDlg::CSearchUserDlg(QWidget* parent) : CCommPlainDialog(QStringLiteral("Search User"), QSize(131, 54), parent)
{
    setObjectName(QString::number(IDD));
    box_ = withControlId(new QLineEdit(this), IDC_USER_ID);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User ID"), box_);
    root->addLayout(form);
    addDialogButtons(this, root, QStringLiteral("Search"));
    focusAfterOpening(box_);
}

void CSearchUserDlg::accept()
{
    // result is written only on Search; Cancel leaves it as it was.
    result = toAnsiText(box_->text());
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
