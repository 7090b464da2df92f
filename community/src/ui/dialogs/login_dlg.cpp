/*
 * Builds the login form over the shared server list in core_.state.servers and turns the entries
 * into public result fields on Login or Register. The constructor fills the server box, seeds an
 * empty list from the settings file, restores the record index saved in the core state, and loads
 * the chosen record's user id, alias and password into the boxes. chosen_ indexes both the box and
 * the list, and chosenServer turns it into a record pointer or null. accept copies the results and
 * closes the dialog, and the opener reads them afterwards.
 */
#include "dialogs/login_dlg.h"
#include "operations/list_choices.h"

#include "comm_pictures.h"
#include "dialogs/server_address_dlg.h"
#include "kvo/ini.h"
#include "kvo/text_codec.h"
#include "ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace kvo::comm {
namespace {

constexpr std::size_t kUserIdLimit = 20, kPasswordLimit = 15, kAliasLimit = 20;
constexpr std::string_view kGuestId = "guest";

template <std::size_t N>
void setField(char (&field)[N], std::string_view text)
{
    // Zeroing the whole array first leaves no stale bytes behind a shorter text.
    std::memset(field, 0, N);
    copyAnsiBounded(field, N, text);
}

} // namespace

CLoginDlg::CLoginDlg(CommCore& core, std::string settingsFile, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(177, 133), comm_pictures::kLoginCaption, QPoint(10, 5), parent)
    , core_(core)
    , settingsFile_(std::move(settingsFile))
{
    servers_ = withControlId(new QComboBox(this), IDC_SERVER);
    temporary_ = withControlId(new QPushButton(QStringLiteral("Temporary"), this), IDC_TEMPORARY);
    userIdBox_ = withControlId(new QLineEdit(this), IDC_USER_ID);
    passwordBox_ = withControlId(new QLineEdit(this), IDC_PASSWORD);
    aliasBox_ = withControlId(new QLineEdit(this), IDC_ALIAS);
    savePassword_ = withControlId(new QCheckBox(QStringLiteral("Save Password"), this), IDC_SAVE_PASSWORD);
    auto* registerButton = withControlId(new QPushButton(QStringLiteral("Register"), this), IDC_REGISTER);
    passwordBox_->setEchoMode(QLineEdit::Password);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(4);
    auto* server = new QHBoxLayout;
    server->addWidget(servers_, 1);
    server->addWidget(temporary_);
    form->addRow(QStringLiteral("Select Server"), server);
    form->addRow(QStringLiteral("User ID "), userIdBox_);
    form->addRow(QStringLiteral("Password "), passwordBox_);
    form->addRow(QStringLiteral("Alias "), aliasBox_);
    form->addRow(QString(), savePassword_);
    root->addLayout(form);
    root->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(registerButton);
    root->addLayout(buttons);
    QDialogButtonBox* box = addDialogButtons(this, buttons, QStringLiteral("Login"), QStringLiteral("Exit"));
    // The Login button is looked up under the object name "1" in the button box, so that its
    // enabled state can follow the user id box.
    login_ = box->findChild<QPushButton*>(QStringLiteral("1"));

    limitAnsiBytes(userIdBox_, kUserIdLimit);
    limitAnsiBytes(passwordBox_, kPasswordLimit);
    limitAnsiBytes(aliasBox_, kAliasLimit);
    // By default the address is asked for in a modal manual address dialog, and Cancel gives
    // nullopt; the member is public, so it can be replaced.
    askServerAddress = [this]() -> std::optional<std::string> {
        CServerAddressDlg dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.addressText;
    };

    // fillServers picks the default record, and the saved index overrides it only when it lies
    // inside the box: index 2 of three entries is taken, index 3 is not.
    fillServers();
    const int current = core_.state.serverRecordIndex;
    if (current >= 0 && current < servers_->count()) {
        servers_->setCurrentIndex(current);
        chosen_ = current;
    }
    fillFields();
    // Login stays disabled while the user id is empty, here and after every edit through the
    // textChanged connection.
    login_->setEnabled(!userIdBox_->text().isEmpty());

    connect(servers_, &QComboBox::activated, this, [this](int index) { selectServer(index); });
    connect(temporary_, &QPushButton::clicked, this, [this] { temporaryServer(); });
    connect(registerButton, &QPushButton::clicked, this, [this] { registerUser(); });
    // The Save Password box writes straight into the chosen record, so the choice stays in the
    // core's server list even when the dialog is cancelled.
    connect(savePassword_, &QCheckBox::clicked, this, [this](bool on) {
        if (ServerRecord* record = chosenServer())
            record->savePassword = on ? 1 : 0;
    });
    connect(userIdBox_, &QLineEdit::textChanged, this, [this](const QString& text) { login_->setEnabled(!text.isEmpty()); });
    focusAfterOpening(userIdBox_);
}

// Null when nothing is selected (-1) or the index lies past the list.
ServerRecord* CLoginDlg::chosenServer()
{
    auto& servers = core_.state.servers;
    return chosen_ >= 0 && chosen_ < static_cast<int>(servers.size()) ? &servers[static_cast<std::size_t>(chosen_)] : nullptr;
}

void CLoginDlg::fillServers()
{
    auto& servers = core_.state.servers;
    servers_->clear();
    // An empty list gets one default record whose name and address come from the Init section of
    // the settings file, empty when the keys are missing; it is pushed into the shared list, so it
    // outlives the dialog.
    if (servers.empty()) {
        ServerRecord record{};
        record.id = nextRecordId_++;
        record.isDefault = 1;
        setField(record.name, getProfileString("Init", "Server Name", "", settingsFile_));
        setField(record.address, getProfileString("Init", "Domain", "", settingsFile_));
        servers.push_back(record);
    }
    // The last record flagged default wins; with no flag set, the first record is chosen.
    int selection = servers.empty() ? -1 : 0;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        servers_->addItem(fromAnsiText(fieldText(servers[i].name)));
        if (servers[i].isDefault)
            selection = static_cast<int>(i);
    }
    servers_->setCurrentIndex(selection);
    chosen_ = selection;
}

void CLoginDlg::fillFields()
{
    // With no chosen record the boxes keep what they held.
    const ServerRecord* record = chosenServer();
    if (!record)
        return;
    userIdBox_->setText(fromAnsiText(fieldText(record->userId)));
    aliasBox_->setText(fromAnsiText(fieldText(record->alias)));
    savePassword_->setChecked(record->savePassword != 0);
    // The password is shown only when the record keeps it saved; otherwise the box is cleared.
    passwordBox_->setText(record->savePassword ? fromAnsiText(fieldText(record->password)) : QString());
}

void CLoginDlg::selectServer(int index)
{
    servers_->setCurrentIndex(index);
    chosen_ = index;
    fillFields();
}

void CLoginDlg::temporaryServer()
{
    // An unset asker, Cancel and an empty address all leave the list unchanged.
    const std::optional<std::string> typed = askServerAddress ? askServerAddress() : std::nullopt;
    if (!typed || typed->empty())
        return;
    ServerRecord record{};
    // Record ids made by this dialog count up from 1000, shared with the default record that
    // fillServers may make.
    record.id = nextRecordId_++;
    // The typed address serves both as the name shown in the box and as the address used at login.
    setField(record.name, *typed);
    setField(record.address, *typed);
    addTemporaryServer(core_, record);
    servers_->addItem(fromAnsiText(fieldText(record.name)));
    // selectServer takes the box's last index as chosen_, which names the new record only if it
    // sits at the same index of the shared list.
    selectServer(servers_->count() - 1);
    userIdBox_->setFocus(Qt::OtherFocusReason);
}

void CLoginDlg::accept()
{
    // The server address keeps its earlier value when no record is chosen.
    if (const ServerRecord* record = chosenServer())
        serverAddress = fieldText(record->address);
    // On Register, the id and password set by registerUser are kept instead of being read from the
    // boxes; the alias is taken either way and is not trimmed.
    if (!registerFlag) {
        userId = std::string(trimText(toAnsiText(userIdBox_->text())));
        password = std::string(trimText(toAnsiText(passwordBox_->text())));
    }
    alias = toAnsiText(aliasBox_->text());
    CCommSkinDialog::accept();
}

void CLoginDlg::registerUser()
{
    // Registering ends the dialog with the guest id and an empty password; the flag tells the
    // opener to register instead of logging in.
    registerFlag = true;
    userId = kGuestId;
    password.clear();
    accept();
}

} // namespace kvo::comm
