/*
 * A small dialog whose two boxes edit the public userId and comment, which the opener reads after
 * it closes.
 */
#include "dialogs/add_friend_dlg.h"

#include "ui_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {

CAddFriendDlg::CAddFriendDlg(const std::string& id, QWidget* parent)
    : CCommPlainDialog(QStringLiteral("Add friend"), QSize(183, 66), parent)
    , userId(id)
{
    setObjectName(QString::number(IDD));
    userIdBox_ = withControlId(new QLineEdit(this), IDC_USER_ID);
    commentBox_ = withControlId(new QLineEdit(this), IDC_COMMENT);
    // Byte limits of the ANSI text the boxes accept.
    limitAnsiBytes(userIdBox_, 20);
    limitAnsiBytes(commentBox_, 40);
    userIdBox_->setText(fromAnsiText(userId));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User ID"), userIdBox_);
    form->addRow(QStringLiteral("Comment"), commentBox_);
    root->addLayout(form);
    addDialogButtons(this, root);
    focusAfterOpening(userIdBox_);
}

void CAddFriendDlg::accept()
{
    // Copied back only on OK, so a cancelled dialog leaves userId as it was given and comment
    // empty.
    userId = toAnsiText(userIdBox_->text());
    comment = toAnsiText(commentBox_->text());
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
