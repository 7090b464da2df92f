#pragma once
// Any user's data and photo as the directory server keeps them, read-only; the user's own
// record offers Update, which leads to the own information dialog.
#include "comm_core.h"
#include "dialogs/comm_skin_dialog.h"
#include "dialogs/photo_camera.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvo::comm {

class CUserInfoDlg : public CCommSkinDialog {
public:
    static constexpr int IDD = 16007;
    static constexpr int IDC_USER_ID = 16046;
    static constexpr int IDC_NAME = 16047;
    static constexpr int IDC_GENDER = 16048;
    static constexpr int IDC_PHOTO = 16050;
    static constexpr int IDC_PHOTO_FRAME = 16064;
    static constexpr int IDC_COUNTRY = 16065;
    static constexpr int IDC_CITY = 16066;
    static constexpr int IDC_LANGUAGE = 16068;
    static constexpr int IDC_INTRODUCTION = 16060;
    static constexpr int IDC_UPDATE = 16067;

    CUserInfoDlg(CommCore& core, PhotoCamera& camera, std::string userId, QWidget* parent = nullptr);

    // Looks the user up and fills the boxes; false (the dialog is not to be shown) when the
    // lookup failed, which the user has been told.
    bool Load();
    // 1 when the dialog was left with Update.
    bool updateRequested() const { return updateRequested_; }
    const std::vector<uint8_t>& photo() const { return photo_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchPhoto(bool lastTry);

    CommCore& core_;
    PhotoCamera& camera_;
    std::string userId_;
    bool updateRequested_ = false;
    std::vector<uint8_t> photo_;
    QLineEdit* boxes_[7];
    QPlainTextEdit* introduction_;
    QLabel* photoFrame_;
    QPushButton* update_;
};

} // namespace kvo::comm
