/*
 * Builds the modal mail form and sends it. The Send button is enabled only while recipient, title
 * and body are all non-empty. onSend then checks the converted lengths, lets RefuseUnsendable veto
 * the text and hands a mail record to the module's requests. It closes only when SendMail reports
 * success; a failed send leaves the dialog open with everything the user typed.
 */
#include "mail_send_dialog.h"

#include "kvo/display_text.h"
#include "code_page_check.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/window_helpers.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::acsry {

MailSendDialog::MailSendDialog(AcsryModule& module, const std::string& recipient, const std::string& title,
                               QWidget* parent)
    : QDialog(parent), module_(module)
{
    setWindowTitle("Send Mail");
    setFont(QFont("Arial", 9));
    recipient_ = new QLineEdit(QString::fromStdString(recipient), this);
    recipient_->setObjectName("recipient");
    recipient_->setMaxLength(int(USER_ID_INPUT_MAX));
    title_ = new QLineEdit(this);
    title_->setObjectName("title");
    // A reply's "[Re]" title may stand past the limit: it is loaded whole and refused at Send
    // until the user shortens it; any other title is held to the limit while typed.
    title_->setText(kvo::displayableText(QString::fromStdString(title)));
    // The limit is set only when the loaded title already fits, because setMaxLength cuts a longer
    // text down to the limit; a reply title longer than MAIL_TITLE_MAX thus stays whole for the
    // user to shorten.
    if (title_->text().size() <= int(MAIL_TITLE_MAX))
        title_->setMaxLength(int(MAIL_TITLE_MAX));
    body_ = new QPlainTextEdit(this);
    body_->setObjectName("body");
    send_ = new QPushButton("Send", this);
    send_->setObjectName("send");
    send_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");

    auto* form = new QFormLayout;
    form->addRow("ID", recipient_);
    form->addRow("Title", title_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(body_, 1);
    layout->addLayout(buttons);
    resize(420, 360);
    CenterWindowOnScreen(this);

    connect(send_, &QPushButton::clicked, this, [this] { onSend(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(recipient_, &QLineEdit::textChanged, this, [this] { updateSendButton(); });
    connect(title_, &QLineEdit::textChanged, this, [this] { updateSendButton(); });
    connect(body_, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
    // Run once so Send starts disabled when the form opens without a title or body, since the
    // text-changed signals fire only on later edits.
    updateSendButton();
}

// Only emptiness is checked here; the byte limits are applied in onSend, after conversion.
void MailSendDialog::updateSendButton()
{
    send_->setEnabled(!recipient_->text().isEmpty() && !title_->text().isEmpty() && !body_->toPlainText().isEmpty());
}

void MailSendDialog::onSend()
{
    // The limits are measured on the converted strings, which are what goes into the record.
    const std::string recipient = kvo::toAnsi(recipient_->text().toStdString());
    const std::string title = kvo::toAnsi(title_->text().toStdString());
    const std::string body = kvo::toAnsi(body_->toPlainText().toStdString());
    if (recipient.empty() || title.empty() || title.size() > MAIL_TITLE_MAX || body.empty() || body.size() > MAIL_BODY_MAX)
        return;
    // RefuseUnsendable is given the UI text, not the converted strings; a true return leaves the
    // dialog open.
    if (RefuseUnsendable({recipient_->text().toStdString(), title_->text().toStdString(),
                          body_->toPlainText().toStdString()}))
        return;
    const MailRecord record = makeMailRecord(0, {}, recipient, title, body);
    // A missing requests object is treated like a failed send.
    if (!module_.requests || !module_.requests->SendMail(record)) {
        kvo::prompter().messageBox(0, "The mail was not sent.", "kavuno", kvo::MB_OK | kvo::MB_ICONWARNING);
        return;
    }
    // The module is told only after success, with the converted recipient.
    module_.observe("mail-sent", 1, recipient);
    accept();
}

} // namespace kvo::acsry
