/*
 * The camera head's two dialogs, built from Qt widgets in their constructors and run modally by
 * runConfigDialog and runConnectDialog, which carry the result out. The Configuration dialog
 * checks the password in its own accept and stays open until the input passes. Only then does
 * runConfigDialog copy the allow flag and any new password into the settings. The Connect dialog
 * only collects a password, with OK enabled while the field has text.
 */
#include "head_dialogs.h"

#include "kvo/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kvo::head {
namespace {

void centreOnScreen(QWidget* w)
{
    if (QScreen* screen = w->screen()) {
        w->adjustSize();
        const QRect area = screen->availableGeometry();
        w->move(area.center() - w->rect().center());
    }
}

QPushButton* button(const char* text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    return b;
}

// The owner is unused; the message box comes from the shared prompter.
void tell(QWidget* owner, const char* text)
{
    (void)owner;
    kvo::prompter().messageBox(0, text, "kavuno", MB_OK | MB_ICONINFORMATION);
}

} // namespace

CRmtConfigDlg::CRmtConfigDlg(const HeadSettings& settings, QWidget* parent)
    : QDialog(parent), hadPassword_(settings.hasPassword())
{
    setWindowTitle("Configuration");
    setFont(QFont("Arial", 9));
    portList_ = new QComboBox(this);
    portList_->setObjectName("port");
    for (int i = 1; i <= 8; ++i)
        portList_->addItem(QString("COM%1").arg(i));
    // Ports 1..8 map to list rows 0..7, so port 3 selects "COM3". Any other value leaves nothing
    // selected, and accept then reports port 0.
    portList_->setCurrentIndex(settings.port >= 1 && settings.port <= 8 ? settings.port - 1 : -1);
    allowBox_ = new QCheckBox("Allow Remote Control", this);
    allowBox_->setObjectName("allow");
    allowBox_->setChecked(settings.allowRemote != 0);
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    verify_ = new QLineEdit(this);
    verify_->setObjectName("verify");
    for (QLineEdit* e : {password_, verify_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kMaxPassword);
        // The password fields are enabled only while remote control is allowed, and allowToggled
        // keeps them in step with the box.
        e->setEnabled(allowBox_->isChecked());
    }
    connect(allowBox_, &QCheckBox::toggled, this, [this](bool on) { allowToggled(on); });

    auto* form = new QFormLayout;
    form->addRow("Port No.", portList_);
    form->addRow(allowBox_);
    form->addRow("Control Password", password_);
    form->addRow("Verify Control Password", verify_);
    auto* ok = button("OK", "ok", this);
    ok->setDefault(true);
    auto* cancel = button("Cancel", "cancel", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    centreOnScreen(this);
    // The focus call goes through a timer whose context is the list, so it is dropped if the
    // dialog is destroyed first.
    QTimer::singleShot(100, portList_, [list = portList_] { list->setFocus(); });
}

void CRmtConfigDlg::allowToggled(bool on)
{
    password_->setEnabled(on);
    verify_->setEnabled(on);
}

void CRmtConfigDlg::accept()
{
    port_ = portList_->currentIndex() + 1;
    allow_ = allowBox_->isChecked();
    // Cleared on every attempt, so a password from an attempt that failed its check cannot carry
    // over.
    newPassword_.reset();
    if (allow_) {
        const QString typed = password_->text();
        // Both fields left empty with a stored password keeps that password. With no stored
        // password, empty input falls to the length check and is refused.
        const bool keepOld = typed.isEmpty() && verify_->text().isEmpty() && hadPassword_;
        if (!keepOld) {
            // The length is at least 4 here; setMaxLength has already capped it at kMaxPassword.
            if (typed.size() < 4) {
                tell(this, "Select choose a password between 4 and 8 characters long.");
                password_->setFocus();
                // Returning without QDialog::accept leaves the dialog open for another try.
                return;
            }
            // The check ignores case, so "Abcd" matches "abcd"; the first field's text is what
            // gets kept.
            if (typed.compare(verify_->text(), Qt::CaseInsensitive) != 0) {
                tell(this, "Verify password.");
                verify_->setFocus();
                return;
            }
            newPassword_ = typed.toStdString();
        }
    }
    QDialog::accept();
}

CRmtConnectDlg::CRmtConnectDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Connect");
    setFont(QFont("Arial", 9));
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kMaxPassword);
    ok_ = button("OK", "ok", this);
    ok_->setDefault(true);
    ok_->setEnabled(false);
    auto* cancel = button("Cancel", "cancel", this);
    // OK stays disabled while the field is empty, so the dialog can only be accepted with some
    // password.
    connect(password_, &QLineEdit::textChanged, this, [this](const QString& t) { ok_->setEnabled(!t.isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow("Password", password_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    centreOnScreen(this);
    QTimer::singleShot(100, password_, [edit = password_] { edit->setFocus(); });
}

std::string CRmtConnectDlg::password() const
{
    return password_->text().toStdString();
}

int runConfigDialog(HeadSettings& settings)
{
    CRmtConfigDlg dlg(settings);
    // When the dialog is cancelled, the settings are left untouched.
    if (dlg.exec() != QDialog::Accepted)
        return -1;
    settings.allowRemote = dlg.allow() ? 1 : 0;
    // No new password, whether kept or because control is off, leaves the stored one in place.
    if (dlg.newPassword())
        settings.setPassword(*dlg.newPassword());
    return dlg.port();
}

std::optional<std::string> runConnectDialog()
{
    CRmtConnectDlg dlg;
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.password();
}

} // namespace kvo::head
