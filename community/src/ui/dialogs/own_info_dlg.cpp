#include "dialogs/own_info_dlg.h"

#include "comm_message.h"
#include "comm_pictures.h"
#include "dialogs/reference_choice.h"
#include "dialogs/user_lookup.h"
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

constexpr std::size_t kUserIdLimit = 20, kPasswordLimit = 15, kNameLimit = 20, kIntroductionLimit = 100;
constexpr int kPhotoRetryMs = 100;

} // namespace

COwnInfoDlg::COwnInfoDlg(CommCore& core, PhotoCamera& camera, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(307, 215), comm_pictures::kMemberCaption, QPoint(6, 5), parent)
    , core_(core)
{
    userId_ = withControlId(new QLineEdit(this), IDC_USER_ID);
    password_ = withControlId(new QLineEdit(this), IDC_PASSWORD);
    verify_ = withControlId(new QLineEdit(this), IDC_VERIFY);
    name_ = withControlId(new QLineEdit(this), IDC_NAME);
    male_ = withControlId(new QRadioButton(QStringLiteral("Male"), this), IDC_MALE);
    female_ = withControlId(new QRadioButton(QStringLiteral("Female"), this), IDC_FEMALE);
    photo_ = withControlId(new QCheckBox(QStringLiteral("Photo"), this), IDC_PHOTO);
    snap_ = withControlId(new QPushButton(QStringLiteral("Snap"), this), IDC_SNAP);
    photoFrame_ = withControlId(new QLabel(this), IDC_PHOTO_FRAME);
    country_ = withControlId(new QComboBox(this), IDC_COUNTRY);
    language_ = withControlId(new QComboBox(this), IDC_LANGUAGE);
    city_ = withControlId(new QLineEdit(this), IDC_CITY);
    introduction_ = withControlId(new QPlainTextEdit(this), IDC_INTRODUCTION);
    userId_->setReadOnly(true);
    for (QLineEdit* box : {password_, verify_}) {
        box->setEchoMode(QLineEdit::Password);
        box->setReadOnly(true);
    }
    photoFrame_->setFixedSize(fromDialogUnits(110, 81));
    photoFrame_->setFrameShape(QFrame::StyledPanel);
    photoFrame_->setAutoFillBackground(true);
    snapper_ = std::make_unique<CPhotoSnapper>(camera, photo_, snap_, photoFrame_, true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* top = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->setVerticalSpacing(4);
    form->addRow(QStringLiteral("User ID "), userId_);
    form->addRow(QStringLiteral("Password "), password_);
    form->addRow(QStringLiteral("Verify Password "), verify_);
    form->addRow(QStringLiteral("Name "), name_);
    auto* gender = new QHBoxLayout;
    gender->addWidget(male_);
    gender->addWidget(female_);
    gender->addStretch();
    form->addRow(QString(), gender);
    top->addLayout(form, 1);
    top->addSpacing(10);
    auto* photoColumn = new QVBoxLayout;
    photoColumn->addWidget(photoFrame_);
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(photo_);
    photoButtons->addStretch();
    photoButtons->addWidget(snap_);
    photoColumn->addLayout(photoButtons);
    top->addLayout(photoColumn);
    root->addLayout(top);
    auto* place = new QFormLayout;
    place->setVerticalSpacing(4);
    auto* countryAndLanguage = new QHBoxLayout;
    countryAndLanguage->addWidget(country_, 1);
    countryAndLanguage->addSpacing(8);
    countryAndLanguage->addWidget(new QLabel(QStringLiteral("Language "), this));
    countryAndLanguage->addWidget(language_, 1);
    place->addRow(QStringLiteral("Country "), countryAndLanguage);
    place->addRow(QStringLiteral("City"), city_);
    place->addRow(QStringLiteral("Introduction "), introduction_);
    root->addLayout(place, 1);
    addDialogButtons(this, root);

    limitAnsiBytes(userId_, kUserIdLimit);
    limitAnsiBytes(password_, kPasswordLimit);
    limitAnsiBytes(verify_, kPasswordLimit);
    limitAnsiBytes(name_, kNameLimit);
    limitAnsiBytes(introduction_, kIntroductionLimit);
    connect(photo_, &QCheckBox::clicked, this, [this] { snapper_->onPhotoClicked(); });
    connect(snap_, &QPushButton::clicked, this, [this] { snapper_->onSnapClicked(); });
}

COwnInfoDlg::~COwnInfoDlg() = default;

bool COwnInfoDlg::Load()
{
    loadReferenceLists(core_);
    fillReferenceChoice(country_, core_.state.countries, QString());
    fillReferenceChoice(language_, core_.state.languages, QString());
    country_->setCurrentIndex(0);
    language_->setCurrentIndex(0);

    UserInfoRecord record;
    if (lookUpUser(core_, core_.state.userId, record) != LookupResult::Found)
        return false;
    const auto& slot = record.slot;
    const QString ownPassword = fromAnsiText(core_.state.password);
    userId_->setText(fromAnsiText(slot[0]));
    password_->setText(ownPassword);
    verify_->setText(ownPassword);
    name_->setText(fromAnsiText(slot[4]));
    city_->setText(fromAnsiText(slot[22]));
    introduction_->setPlainText(fromAnsiText(slot[16]));
    (slot[6] == "M" ? male_ : female_)->setChecked(true);
    const bool hasPhoto = slot[18] == "Y";
    if (hasPhoto) {
        photo_->setChecked(true);
        snapper_->setSnapped();
    }
    country_->setCurrentIndex(country_->findText(fromAnsiText(slot[21]), Qt::MatchFixedString));
    language_->setCurrentIndex(language_->findText(fromAnsiText(slot[23]), Qt::MatchFixedString));
    snap_->setEnabled(photo_->isChecked());
    if (slot[18] != "N")
        fetchPhoto(false);
    focusAfterOpening(name_);
    return true;
}

void COwnInfoDlg::fetchPhoto(bool lastTry)
{
    std::vector<uint8_t> photo;
    if (fetchUserPhoto(core_, core_.state.userId, photo)) {
        snapper_->holdPhoto(std::move(photo));
        return;
    }
    if (!lastTry)
        QTimer::singleShot(kPhotoRetryMs, this, [this] { fetchPhoto(true); });
}

OwnInfoForm COwnInfoDlg::form() const
{
    OwnInfoForm f;
    f.entries.userId = toAnsiText(userId_->text());
    f.entries.password = toAnsiText(password_->text());
    f.entries.confirmation = toAnsiText(verify_->text());
    f.entries.name = toAnsiText(name_->text());
    f.entries.introduction = toAnsiText(introduction_->toPlainText());
    f.entries.city = toAnsiText(city_->text());
    f.male = male_->isChecked();
    f.photo = photo_->isChecked();
    f.country = toAnsiText(currentReferenceChoice(country_));
    f.language = toAnsiText(currentReferenceChoice(language_));
    return f;
}

void COwnInfoDlg::showEvent(QShowEvent* event)
{
    CCommSkinDialog::showEvent(event);
    snapper_->showPhoto();
}

void COwnInfoDlg::accept()
{
    const OwnInfoForm f = form();
    const std::string errors = personalEntryErrors(f.entries, false);
    if (!errors.empty()) {
        ShowCommMessage(errors, MB_OK | MB_ICONINFORMATION);
        return;
    }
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
