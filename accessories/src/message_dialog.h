#pragma once
// The short-message window: in send mode the user writes to another user; in read mode it
// shows a message that arrived, and its Reply turns it into send mode with the received text
// quoted below. Owner: the user-interface thread; made and listed by the manager window.
#include "acsry_module.h"
#include "acsry_requests.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvo::acsry {

class CAcsryMngrWnd;

class MessageDialog : public QDialog {
public:
    enum Mode { Read = 0, Send = 1 };

    // Send mode to recipient (UI text, may be empty).
    MessageDialog(CAcsryMngrWnd& manager, AcsryModule& module, int key, const std::string& recipient);
    // Read mode for a message that arrived (texts in the wire's code page).
    MessageDialog(CAcsryMngrWnd& manager, AcsryModule& module, int key, const PushedMessage& received);
    ~MessageDialog() override;

    int key() const { return key_; }
    int mode() const { return mode_; }
    // The manager no longer lists this window (it is destroying it).
    void unlist() { listed_ = false; }
    // Button 14009: Reply in read mode, Send in send mode.
    void onSendOrReply();
    bool quoteShown() const;
    QString quote() const;

protected:
    void done(int result) override;

private:
    void build();
    void SetWindowMode(const QString& userId, Mode mode, bool withQuote);
    void applyHeight();
    void updateSendButton();
    void trySend();

    CAcsryMngrWnd& manager_;
    AcsryModule& module_;
    int key_;
    bool listed_ = true;
    Mode mode_;
    PushedMessage received_;
    QString shownDate_;
    QString pendingQuote_;
    QString quoteText_; // as composed, CR LF between lines
    int fullHeight_ = 0, shortHeight_ = 0;

    QLabel* idLabel_ = nullptr;
    QLineEdit* userId_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLineEdit* date_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPlainTextEdit* quote_ = nullptr;
};

} // namespace kvo::acsry
