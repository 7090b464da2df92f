/*
 * A message window with two modes: Send, for a new message to a typed user id, and Read, for a
 * received message shown read-only with a Reply button. Reply switches the same window to Send and
 * keeps the sender as recipient. It also puts the received text into a read-only quote pane below
 * the buttons. SetWindowMode sets up the widgets for a mode, and applyHeight then shows or hides
 * the quote and resizes. The window deletes itself when closed, and its destructor removes its
 * entry from the manager window when listed_ is set.
 */
#include "message_dialog.h"

#include "acsry_mngr_wnd.h"
#include "kvo/display_text.h"
#include "code_page_check.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/text_util.h"
#include "kvo/window_helpers.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::acsry {

namespace {
// Height of the quote pane; the window is this much plus 10 taller while the quote shows.
constexpr int kQuoteHeight = 120;
}

MessageDialog::MessageDialog(CAcsryMngrWnd& manager, AcsryModule& module, int key, const std::string& recipient)
    : manager_(manager), module_(module), key_(key), mode_(Send)
{
    build();
    SetWindowMode(QString::fromStdString(recipient), Send, false);
    applyHeight();
    updateSendButton();
}

MessageDialog::MessageDialog(CAcsryMngrWnd& manager, AcsryModule& module, int key, const PushedMessage& received)
    : manager_(manager), module_(module), key_(key), mode_(Read), received_(received)
{
    build();
    text_->setReadOnly(true);
    // The date shown is when the message was read here; the server's date stays in the record.
    shownDate_ = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    SetWindowMode(QString::fromStdString(kvo::fromAnsi(received_.sender)), Read, false);
    // Read mode shows no quote, so applyHeight picks the short height.
    pendingQuote_.clear();
    applyHeight();
    updateSendButton();
}

MessageDialog::~MessageDialog()
{
    if (listed_)
        manager_.CloseMessageWindowEntry(key_);
}

void MessageDialog::build()
{
    setWindowTitle("Send Message");
    setFont(QFont("Arial", 9));
    idLabel_ = new QLabel("ID", this);
    idLabel_->setObjectName("idLabel");
    userId_ = new QLineEdit(this);
    userId_->setObjectName("userId");
    dateLabel_ = new QLabel("Date", this);
    dateLabel_->setObjectName("dateLabel");
    date_ = new QLineEdit(this);
    date_->setObjectName("date");
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("text");
    send_ = new QPushButton(this);
    send_->setObjectName("send");
    send_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("cancel");
    quote_ = new QPlainTextEdit(this);
    quote_->setObjectName("quote");
    quote_->setReadOnly(true);
    quote_->setFixedHeight(kQuoteHeight);

    auto* head = new QGridLayout;
    head->addWidget(idLabel_, 0, 0);
    head->addWidget(userId_, 0, 1);
    head->addWidget(dateLabel_, 1, 0);
    head->addWidget(date_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
    layout->addWidget(quote_);
    resize(320, 200 + kQuoteHeight + 10);
    CenterWindowOnScreen(this);
    // Both heights come from the size just set: 320 by 330 gives 330 with the quote and 330 - 120
    // - 10 = 200 without.
    fullHeight_ = height();
    shortHeight_ = fullHeight_ - kQuoteHeight - 10;

    connect(send_, &QPushButton::clicked, this, [this] { onSendOrReply(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(userId_, &QLineEdit::textChanged, this, [this] { updateSendButton(); });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
}

void MessageDialog::SetWindowMode(const QString& userId, Mode mode, bool withQuote)
{
    mode_ = mode;
    const bool sending = mode == Send;
    userId_->setMaxLength(int(USER_ID_INPUT_MAX));
    send_->setText(sending ? "Send" : "Reply");
    cancel_->setText(sending ? "Cancel" : "Close");
    idLabel_->setText("ID");
    userId_->setEnabled(sending);
    dateLabel_->setVisible(!sending);
    date_->setVisible(!sending);
    date_->setEnabled(false);
    // On a reply the text box is emptied for the answer, and the received text goes, with CRLF
    // line ends, into pendingQuote_ for applyHeight to show.
    if (sending && withQuote) {
        pendingQuote_ = QStringLiteral("*********Original Message*********\r\nDate : ") + shownDate_ +
                        QStringLiteral("\r\n") + kvo::displayableText(QString::fromStdString(kvo::fromAnsi(received_.text)));
        text_->clear();
    } else if (!sending) {
        text_->setPlainText(kvo::displayableText(QString::fromStdString(kvo::fromAnsi(received_.text))));
        date_->setText(shownDate_);
    }
    userId_->setText(userId);
}

void MessageDialog::applyHeight()
{
    if (!pendingQuote_.isEmpty()) {
        quoteText_ = pendingQuote_;
        // quoteText_ keeps the CRLF form that quote() returns; only the shown copy uses plain
        // newlines.
        quote_->setPlainText(QString(quoteText_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        pendingQuote_.clear();
        quote_->show();
        resize(width(), fullHeight_);
    } else {
        // Without a new quote, the pane stays visible only if it already holds text, so a reply's
        // quote survives later calls.
        quote_->setVisible(!quote_->toPlainText().isEmpty());
        resize(width(), quote_->isVisible() ? fullHeight_ : shortHeight_);
    }
}

void MessageDialog::updateSendButton()
{
    // Length and the other checks wait for trySend.
    send_->setEnabled(!userId_->text().isEmpty() && !text_->toPlainText().isEmpty());
}

bool MessageDialog::quoteShown() const { return quote_->isVisible(); }

QString MessageDialog::quote() const { return quoteText_; }

void MessageDialog::onSendOrReply()
{
    // In Read mode the button is Reply: it turns the window into a send form instead of sending.
    if (mode_ == Read) {
        text_->setReadOnly(false);
        SetWindowMode(userId_->text(), Send, true);
        applyHeight();
        text_->setFocus();
        updateSendButton();
        return;
    }
    trySend();
}

void MessageDialog::trySend()
{
    const std::string userId = kvo::toAnsi(userId_->text().toStdString());
    const std::string text = kvo::toAnsi(text_->toPlainText().toStdString());
    if (userId.empty())
        return;
    // Compared without case against the module's own id, and only when that id is known.
    if (!module_.ownUserId.empty() && kvo::equalsNoCase(userId, module_.ownUserId)) {
        kvo::prompter().messageBox(0, "It is not possible to send a message to yourself.", "kavuno",
                                   kvo::MB_OK | kvo::MB_ICONINFORMATION);
        return;
    }
    // Empty or over-long text after conversion returns silently, like an empty id.
    if (text.empty() || text.size() > MESSAGE_TEXT_MAX)
        return;
    if (RefuseUnsendable({userId_->text().toStdString(), text_->toPlainText().toStdString()}))
        return;
    // A user on the reject list is refused before any request is made, and the reason is shown.
    if (module_.peer && module_.peer->isMessageRejectUser(userId)) {
        kvo::prompter().messageBox(0, RejectionText(userId_->text().toStdString()), "kavuno",
                                   kvo::MB_OK | kvo::MB_ICONINFORMATION);
        return;
    }
    // The quote is never part of what is sent.
    const MessageRecord record = makeMessageRecord(userId, KIND_ORDINARY, text, true);
    if (!module_.requests || !module_.requests->SendMessageRequest(record)) {
        // The window stays with its text, so the user can try again.
        kvo::prompter().messageBox(0, "The message was not sent.", "kavuno", kvo::MB_OK | kvo::MB_ICONWARNING);
        return;
    }
    // Reached only after success; done closes the window, which then deletes itself.
    module_.observe("message-sent", 1, userId);
    done(QDialog::Accepted);
}

void MessageDialog::done(int result)
{
    QDialog::done(result);
    // deleteLater waits until control is back in the event loop, so the slot that called done can
    // still finish before the destructor runs.
    deleteLater();
}

} // namespace kvo::acsry
