#pragma once
// The user's own data on the directory server: name, gender, introduction, country, city,
// language and photo, checked and written back on OK.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"
#include "operations/own_info_update.h"
#include "dialogs/personal_form.h"
#include "dialogs/photo_snapper.h"

#include <memory>
#include <string>


namespace kvo::comm {

class COwnInfoDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16008;
    static constexpr int IDC_USER_ID = 16069;
    static constexpr int IDC_PASSWORD = 16070;
    static constexpr int IDC_VERIFY = 16071;
    static constexpr int IDC_NAME = 16073;
    static constexpr int IDC_MALE = 16074;
    static constexpr int IDC_FEMALE = 16075;
    static constexpr int IDC_PHOTO = 16076;
    static constexpr int IDC_SNAP = 16079;
    static constexpr int IDC_PHOTO_FRAME = 16091;
    static constexpr int IDC_COUNTRY = 16092;
    static constexpr int IDC_LANGUAGE = 16094;
    static constexpr int IDC_CITY = 16135;
    static constexpr int IDC_INTRODUCTION = 16088;

    COwnInfoDlg(CommCore& core, PhotoCamera& camera, QWidget* parent = nullptr);
    ~COwnInfoDlg() override;

    // Fetches the reference lists still missing and the own record, and fills the boxes; false
    // (the dialog is not to be shown) when the lookup failed, which the user has been told.
    bool Load();
    OwnInfoForm form() const;
    CPhotoSnapper& snapper() { return *snapper_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchPhoto(bool lastTry);

    CommCore& core_;
    CPersonalForm boxes_;
    std::unique_ptr<CPhotoSnapper> snapper_;
};

} // namespace kvo::comm
