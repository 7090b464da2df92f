#pragma once
// The modal "Send Mail" dialog: recipient, title and body, sent through the server.
// Owner: the user-interface thread.
#include "acsry_module.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvo::acsry {

class MailSendDialog : public QDialog {
public:
    // recipient and title as UI text; either may be empty.
    MailSendDialog(AcsryModule& module, const std::string& recipient, const std::string& title,
                   QWidget* parent = nullptr);

    // The Send button: does nothing unless the fields are within their limits; closes the
    // dialog when the mail went out and stays open, saying so, when it did not.
    void onSend();

private:
    void updateSendButton();

    AcsryModule& module_;
    QLineEdit* recipient_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QPushButton* send_ = nullptr;
};

} // namespace kvo::acsry
