/*
 * Shows and edits the user's own directory record. Load fills the country and language boxes from
 * the reference lists, looks up the own record, copies its slots into the shared personal form and
 * then asks for the photo; fetchPhoto tries once more after 100 ms. A CPhotoSnapper handles the
 * camera: the Photo box and the Snap button drive it, and showEvent redraws the held photo. accept
 * checks the entries and submits them with the held photo, staying open when either step fails;
 * accept and reject both stop the live picture before closing.
 */
#include "dialogs/own_info_dlg.h"

#include "comm_message.h"
#include "comm_pictures.h"
#include "dialogs/reference_choice.h"
#include "operations/user_lookup.h"
#include "kvo/prompter.h"
#include "state_routines.h"
#include "ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kvo::comm {
namespace {

constexpr int kPhotoRetryMs = 100;

} // namespace

COwnInfoDlg::COwnInfoDlg(CommCore& core, PhotoCamera& camera, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(307, 215), comm_pictures::kMemberCaption, QPoint(6, 5), parent)
    , core_(core)
    , boxes_(this, {IDC_USER_ID, IDC_PASSWORD, IDC_VERIFY, IDC_NAME, IDC_MALE, IDC_FEMALE, IDC_PHOTO, IDC_SNAP,
                    IDC_PHOTO_FRAME, IDC_COUNTRY, IDC_LANGUAGE, IDC_CITY, IDC_INTRODUCTION})
{
    // The id and both password boxes are read-only here, and the password shown comes from the
    // logged-in state, not from the server record.
    for (QLineEdit* box : {boxes_.userId, boxes_.password, boxes_.verify})
        box->setReadOnly(true);
    boxes_.photoFrame->setFixedSize(fromDialogUnits(110, 81));
    boxes_.photoFrame->setFrameShape(QFrame::StyledPanel);
    boxes_.photoFrame->setAutoFillBackground(true);
    // Passing true keeps the held photo when Photo is unchecked, so unchecking does not drop a
    // photo already on the server.
    snapper_ = std::make_unique<CPhotoSnapper>(camera, boxes_.photo, boxes_.snap, boxes_.photoFrame, true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* top = new QHBoxLayout;
    top->addLayout(boxes_.personalRows(), 1);
    top->addSpacing(10);
    auto* photoColumn = new QVBoxLayout;
    photoColumn->addWidget(boxes_.photoFrame);
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(boxes_.photo);
    photoButtons->addStretch();
    photoButtons->addWidget(boxes_.snap);
    photoColumn->addLayout(photoButtons);
    top->addLayout(photoColumn);
    root->addLayout(top);
    root->addLayout(boxes_.placeRows(QStringLiteral("City")), 1);
    addDialogButtons(this, root);

    connect(boxes_.photo, &QCheckBox::clicked, this, [this] { snapper_->onPhotoClicked(); });
    connect(boxes_.snap, &QPushButton::clicked, this, [this] { snapper_->onSnapClicked(); });
}

COwnInfoDlg::~COwnInfoDlg() = default;

bool COwnInfoDlg::Load()
{
    loadReferenceLists(core_);
    fillReferenceChoice(boxes_.countryBox, core_.state.countries, QString());
    fillReferenceChoice(boxes_.languageBox, core_.state.languages, QString());
    // These first entries stand only when the lookup below fails; otherwise they are overwritten,
    // and a country or language missing from the list clears the selection because findText gives
    // -1.
    boxes_.countryBox->setCurrentIndex(0);
    boxes_.languageBox->setCurrentIndex(0);

    UserInfoRecord record;
    // Any result but Found leaves the boxes unfilled and tells the caller not to show the dialog.
    if (lookUpUser(core_, core_.state.userId, record) != LookupResult::Found)
        return false;
    // The record's slots are read by position: 0 id, 4 name, 6 gender, 16 introduction, 18 photo
    // flag, 21 country, 22 city, 23 language.
    const auto& slot = record.slot;
    const QString ownPassword = fromAnsiText(core_.state.password);
    boxes_.userId->setText(fromAnsiText(slot[0]));
    boxes_.password->setText(ownPassword);
    boxes_.verify->setText(ownPassword);
    boxes_.name->setText(fromAnsiText(slot[4]));
    boxes_.city->setText(fromAnsiText(slot[22]));
    boxes_.introduction->setPlainText(fromAnsiText(slot[16]));
    (slot[6] == "M" ? boxes_.male : boxes_.female)->setChecked(true);
    // Only "Y" marks a photo: the box is checked and the snapper starts in the snapped state, with
    // Snap reading Retry.
    const bool hasPhoto = slot[18] == "Y";
    if (hasPhoto) {
        boxes_.photo->setChecked(true);
        snapper_->setSnapped();
    }
    boxes_.countryBox->setCurrentIndex(boxes_.countryBox->findText(fromAnsiText(slot[21]), Qt::MatchFixedString));
    boxes_.languageBox->setCurrentIndex(boxes_.languageBox->findText(fromAnsiText(slot[23]), Qt::MatchFixedString));
    // Snap can be used only while the Photo box is checked.
    boxes_.snap->setEnabled(boxes_.photo->isChecked());
    // Only "N" skips the fetch, so an empty or unknown flag still tries to fetch a photo.
    if (slot[18] != "N")
        fetchPhoto(false);
    focusAfterOpening(boxes_.name);
    return true;
}

void COwnInfoDlg::fetchPhoto(bool lastTry)
{
    std::vector<uint8_t> photo;
    // A found photo goes to the snapper, which shows it at once.
    if (fetchUserPhoto(core_, core_.state.userId, photo)) {
        snapper_->holdPhoto(std::move(photo));
        return;
    }
    // The first failure schedules one retry after kPhotoRetryMs, and the retry passes lastTry, so
    // a second failure ends it; the timer is bound to this dialog and does not fire once the
    // dialog is destroyed.
    if (!lastTry)
        QTimer::singleShot(kPhotoRetryMs, this, [this] { fetchPhoto(true); });
}

OwnInfoForm COwnInfoDlg::form() const
{
    OwnInfoForm f;
    f.entries = boxes_.entries();
    f.male = boxes_.male->isChecked();
    f.photo = boxes_.photo->isChecked();
    f.country = boxes_.country();
    f.language = boxes_.language();
    return f;
}

void COwnInfoDlg::showEvent(QShowEvent* event)
{
    CCommSkinDialog::showEvent(event);
    // The photo is drawn only after the base class has shown the dialog, so the frame is visible
    // when the camera draws into it.
    snapper_->showPhoto();
}

void COwnInfoDlg::accept()
{
    const OwnInfoForm f = form();
    const std::string errors = personalEntryErrors(f.entries, false);
    // Any error text is shown and keeps the dialog open, with the camera left as it is.
    if (!errors.empty()) {
        ShowCommMessage(errors, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A failed submit likewise keeps the dialog open.
    if (!submitOwnInfo(core_, f, snapper_->photo()))
        return;
    snapper_->stop();
    CCommSkinDialog::accept();
}

void COwnInfoDlg::reject()
{
    snapper_->stop();
    CCommSkinDialog::reject();
}

} // namespace kvo::comm
