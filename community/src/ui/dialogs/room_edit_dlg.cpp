/*
 * One dialog class serves two modes, chosen by the constructor. The create constructor starts with
 * a member limit of 10 and the room-creation caption. The update constructor fills the boxes from
 * a RoomEditRequest and keeps a copy of it for the later update. Both build the same widgets
 * through build(), then call secretChanged so the password boxes' enabled state matches the Secret
 * Room box. On OK, entries() collects the texts as ANSI strings and roomEntryError checks them;
 * the request function for the mode then decides whether the dialog closes.
 */
#include "dialogs/room_edit_dlg.h"

#include "comm_message.h"
#include "comm_pictures.h"
#include "comm_protocol.h"
#include "operations/room_edit_requests.h"
#include "kvo/prompter.h"
#include "ui_text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvo::comm {
namespace {

// Limits are in ANSI bytes, not characters. The verify box shares the password limit so both can
// hold the same text.
constexpr std::size_t kNameLimit = 40, kPasswordLimit = 15;

} // namespace

CRoomEditDlg::CRoomEditDlg(CommCore& core, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(154, 125), comm_pictures::kCreateRoomCaption, QPoint(10, 5), parent)
    , core_(core)
{
    build();
    maxUsers_->setText(QStringLiteral("10"));
    // Without this call the password boxes would start enabled although Secret Room is unchecked.
    secretChanged();
}

CRoomEditDlg::CRoomEditDlg(CommCore& core, const RoomEditRequest& request, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(154, 125), comm_pictures::kRoomSettingsCaption, QPoint(10, 5), parent)
    , core_(core)
    , update_(true)
    , request_(request)
{
    build();
    maxUsers_->setText(QString::number(request.maxUsers));
    name_->setText(fromAnsiText(request.name));
    // Passwords are filled only for secret rooms; for other kinds the boxes stay empty and
    // disabled.
    if (request.kind == ROOM_KIND_SECRET) {
        secret_->setChecked(true);
        password_->setText(fromAnsiText(request.password));
        verify_->setText(fromAnsiText(request.password));
    }
    secretChanged();
}

void CRoomEditDlg::build()
{
    name_ = withControlId(new QLineEdit(this), IDC_NAME);
    maxUsers_ = withControlId(new QLineEdit(this), IDC_MAX_USERS);
    secret_ = withControlId(new QCheckBox(QStringLiteral("Secret Room"), this), IDC_SECRET);
    password_ = withControlId(new QLineEdit(this), IDC_PASSWORD);
    verify_ = withControlId(new QLineEdit(this), IDC_VERIFY);
    password_->setEchoMode(QLineEdit::Password);
    verify_->setEchoMode(QLineEdit::Password);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(5);
    form->addRow(QStringLiteral("Room Name "), name_);
    form->addRow(QStringLiteral("Max Users "), maxUsers_);
    form->addRow(QString(), secret_);
    form->addRow(QStringLiteral("Password "), password_);
    form->addRow(QStringLiteral("Verify Password "), verify_);
    root->addLayout(form);
    root->addStretch();
    addDialogButtons(this, root);

    limitAnsiBytes(name_, kNameLimit);
    limitAnsiBytes(password_, kPasswordLimit);
    limitAnsiBytes(verify_, kPasswordLimit);
    // clicked is emitted only by the user, not by setChecked, which is why both constructors call
    // secretChanged themselves.
    connect(secret_, &QCheckBox::clicked, this, [this] {
        secretChanged();
        if (secret_->isChecked())
            password_->setFocus(Qt::OtherFocusReason);
    });
    focusAfterOpening(name_);
}

void CRoomEditDlg::secretChanged()
{
    // Disabling keeps the texts, and entries() reads the password boxes whether or not the room is
    // secret.
    password_->setEnabled(secret_->isChecked());
    verify_->setEnabled(secret_->isChecked());
}

RoomEntries CRoomEditDlg::entries() const
{
    RoomEntries e;
    e.name = toAnsiText(name_->text());
    // The member limit stays text here; its numeric check is left to roomEntryError.
    e.maxUsers = toAnsiText(maxUsers_->text());
    e.secret = secret_->isChecked();
    e.password = toAnsiText(password_->text());
    e.confirmation = toAnsiText(verify_->text());
    return e;
}

void CRoomEditDlg::accept()
{
    const RoomEntries e = entries();
    const std::string error = roomEntryError(e);
    if (!error.empty()) {
        ShowCommMessage(error, MB_OK | MB_ICONINFORMATION);
        // Focus returns to the name box only when the name is empty; other errors leave focus
        // where it was.
        if (e.name.empty())
            name_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // When the request function returns false, the dialog stays open with the entries kept.
    const bool done = update_ ? updateRoomFromEntries(core_, request_, e) : createRoomFromEntries(core_, e);
    if (done)
        CCommSkinDialog::accept();
}

} // namespace kvo::comm
