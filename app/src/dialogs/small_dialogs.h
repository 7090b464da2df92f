#pragma once
// The main program's small modal dialogs: the room entrance greeting, the server address typed
// by hand, the network options and the view type. Plain dialogs with a caption bar, centred
// when they open. Owner thread: the user-interface thread.
#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPlainTextEdit;
class QPushButton;

class CGreetingDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxGreeting = 256;
    explicit CGreetingDlg(QWidget* parent = nullptr);
    // Before exec: the greeting shown; after OK: the greeting typed.
    QString greetingText;

    QPlainTextEdit* Edit() const { return edit_; }
    int exec() override;
    void accept() override;

private:
    QPlainTextEdit* edit_;
};

class CServerAddressDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxAddress = 64;
    explicit CServerAddressDlg(QWidget* parent = nullptr);
    QString AddressText() const { return addressText_; }
    QLineEdit* Edit() const { return edit_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString addressText_;
    QLineEdit* edit_;
};

// Reads and writes the network fields of the user settings record in place.
class CNetworkDlg final : public QDialog {
    Q_OBJECT
public:
    CNetworkDlg(int32_t* wirelessLan, int32_t* firewall, QWidget* parent = nullptr);
    QCheckBox* WirelessBox() const { return wireless_; }
    QCheckBox* FirewallBox() const { return firewall_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int32_t* wirelessLan_;
    int32_t* firewallField_;
    QCheckBox* wireless_;
    QCheckBox* firewall_;
};

// The view layout, 0 to 4, with a preview of the layout's picture from the skin folder.
class CViewTypeDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CViewTypeDlg(QWidget* parent = nullptr);
    void SetLayout(int layout) { layout_ = layout; }
    void SetViewOnly(bool viewOnly) { viewOnly_ = viewOnly; }
    int Layout() const { return layout_; }
    QRadioButton* Radio(int layout) const { return radios_[static_cast<std::size_t>(layout)]; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The preview picture's path for a layout ("kavuno_pv1.gif" to "kavuno_pv5.gif").
    static QString PreviewPath(int layout);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int layout_ = -1;
    bool viewOnly_ = false;
    std::array<QRadioButton*, 5> radios_{};
    QLabel* preview_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
