#pragma once
// The registration of a new user: his entries are checked, then sent to the directory server
// through a guest session of the dialog's own. The photo part of its form stays hidden.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"
#include "dialogs/personal_form.h"
#include "dialogs/photo_snapper.h"
#include "operations/registration.h"

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;

namespace kvo::comm {

class CRegisterDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16003;
    static constexpr int IDC_USER_ID = 16010;
    static constexpr int IDC_PASSWORD = 16008;
    static constexpr int IDC_VERIFY = 16009;
    static constexpr int IDC_NAME = 16013;
    static constexpr int IDC_MALE = 16030;
    static constexpr int IDC_FEMALE = 16032;
    static constexpr int IDC_PHOTO = 16007;
    static constexpr int IDC_SNAP = 16044;
    static constexpr int IDC_HOW_KNOWN_FIRST = 16118; // four boxes, 16118 to 16121
    static constexpr int IDC_COUNTRY = 16033;
    static constexpr int IDC_LANGUAGE = 16035;
    static constexpr int IDC_INTRODUCTION = 16020;
    static constexpr int IDC_CITY = 16134;
    static constexpr int IDC_PHOTO_FRAME = 16028;

    CRegisterDlg(CommCore& core, PhotoCamera& camera, QWidget* parent = nullptr);
    ~CRegisterDlg() override;

    // Set by the opener before the dialog runs.
    std::string guestServerAddress;
    // Read by the opener afterwards: kRegistered or kNotRegistered.
    int registerResult = kNotRegistered;

    // What the boxes hold now.
    RegistrationForm form() const;

    void accept() override;
    void reject() override;

private:
    void blankFilter(QLineEdit* box, QString& lastAccepted);

    CommCore& core_;
    CPersonalForm boxes_;
    QCheckBox* howKnown_[4];
    std::unique_ptr<CPhotoSnapper> snapper_;
    QString lastUserId_, lastPassword_;
};

} // namespace kvo::comm
