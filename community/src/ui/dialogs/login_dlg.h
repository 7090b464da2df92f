#pragma once
// The community's own login form: a directory server from the server list (or one typed in),
// user id, password and alias, and the choice between logging in and registering. It only
// collects the entries; its opener logs in.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvo::comm {

class CLoginDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16002;
    static constexpr int IDC_SERVER = 16122;
    static constexpr int IDC_TEMPORARY = 16123;
    static constexpr int IDC_USER_ID = 16006;
    static constexpr int IDC_PASSWORD = 16007;
    static constexpr int IDC_ALIAS = 16100;
    static constexpr int IDC_SAVE_PASSWORD = 16112;
    static constexpr int IDC_REGISTER = 16105;

    // settingsFile: the installed kavuno.ini that names the server when the list is empty.
    CLoginDlg(CommCore& core, std::string settingsFile, QWidget* parent = nullptr);

    // The results, once the dialog ended with Login or Register.
    std::string userId, password, alias, serverAddress;
    bool registerFlag = false;
    int chosenRecord() const { return chosen_; }

    // How a typed server address is asked for (the manual address dialog by default).
    std::function<std::optional<std::string>()> askServerAddress;

    void selectServer(int index);
    void temporaryServer();
    void registerUser();
    void accept() override;

private:
    void fillServers();
    void fillFields();
    ServerRecord* chosenServer();

    CommCore& core_;
    std::string settingsFile_;
    int chosen_ = -1;
    int nextRecordId_ = 1000;
    QComboBox* servers_;
    QPushButton* temporary_;
    QLineEdit* userIdBox_;
    QLineEdit* passwordBox_;
    QLineEdit* aliasBox_;
    QCheckBox* savePassword_;
    QPushButton* login_ = nullptr;
};

} // namespace kvo::comm
