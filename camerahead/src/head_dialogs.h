#pragma once
// The camera head's two dialogs: Configuration (port, whether peers may take control, the
// control password) and Connect (the password of a peer's head). Owner: the GUI thread.
// Their controls carry object names ("port", "allow", "password", "verify", "ok", "cancel")
// so that tests and drivers can work them as a user does.
#include "head_settings.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvo::head {

class CRmtConfigDlg : public QDialog {
public:
    // The kept password is never shown: its edits open empty, and leaving them empty keeps it.
    CRmtConfigDlg(const HeadSettings& settings, QWidget* parent = nullptr);

    int port() const { return port_; }
    bool allow() const { return allow_; }
    // The new password when the user typed one.
    const std::optional<std::string>& newPassword() const { return newPassword_; }

    void accept() override;

private:
    void allowToggled(bool on);

    bool hadPassword_;
    QComboBox* portList_;
    QCheckBox* allowBox_;
    QLineEdit* password_;
    QLineEdit* verify_;
    int port_ = 0;
    bool allow_ = false;
    std::optional<std::string> newPassword_;
};

class CRmtConnectDlg : public QDialog {
public:
    explicit CRmtConnectDlg(QWidget* parent = nullptr);
    std::string password() const;

private:
    QLineEdit* password_;
    QPushButton* ok_;
};

// Applies a Configuration dialog's outcome to the settings; the chosen port, or -1 when cancelled.
int runConfigDialog(HeadSettings& settings);
std::optional<std::string> runConnectDialog();

} // namespace kvo::head
