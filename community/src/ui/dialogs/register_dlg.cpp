#include "dialogs/register_dlg.h"

#include "comm_message.h"
#include "comm_pictures.h"
#include "dialogs/reference_choice.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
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
#include <QVBoxLayout>

namespace kvo::comm {
namespace {

constexpr std::size_t kUserIdLimit = 20, kPasswordLimit = 15, kNameLimit = 20, kIntroductionLimit = 100;
const char* const kHowKnownLabels[] = {"Search Engine", "Recommendation", "Mass Media", "etc."};

} // namespace

CRegisterDlg::CRegisterDlg(CommCore& core, PhotoCamera& camera, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(307, 234), comm_pictures::kMemberCaption, QPoint(6, 6), parent)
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
    introduction_ = withControlId(new QPlainTextEdit(this), IDC_INTRODUCTION);
    city_ = withControlId(new QLineEdit(this), IDC_CITY);
    password_->setEchoMode(QLineEdit::Password);
    verify_->setEchoMode(QLineEdit::Password);
    // The form carries no photo: the photo part exists for the own information's sake.
    photo_->hide();
    snap_->hide();
    photoFrame_->hide();
    snapper_ = std::make_unique<CPhotoSnapper>(camera, photo_, snap_, photoFrame_, false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    root->setSpacing(6);

    auto* top = new QHBoxLayout;
    auto* personal = new QFormLayout;
    personal->setHorizontalSpacing(8);
    personal->setVerticalSpacing(4);
    personal->addRow(QStringLiteral("User ID "), userId_);
    personal->addRow(QStringLiteral("Password "), password_);
    personal->addRow(QStringLiteral("Verify Password "), verify_);
    personal->addRow(QStringLiteral("Name "), name_);
    auto* gender = new QHBoxLayout;
    gender->addWidget(male_);
    gender->addWidget(female_);
    gender->addStretch();
    personal->addRow(QString(), gender);
    top->addLayout(personal, 1);
    top->addSpacing(8);
    auto* welcome = new QLabel(this);
    welcome->setPixmap(QPixmap::fromImage(skin::loadBitmapResource(comm_pictures::kWelcomePicture)));
    top->addWidget(welcome, 0, Qt::AlignTop);
    root->addLayout(top);

    root->addWidget(new QLabel(QStringLiteral("[ How do you come to know about kavuno? ]"), this));
    auto* choices = new QHBoxLayout;
    choices->setContentsMargins(10, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        howKnown_[i] = withControlId(new QCheckBox(QString::fromLatin1(kHowKnownLabels[i]), this), IDC_HOW_KNOWN_FIRST + i);
        choices->addWidget(howKnown_[i]);
        QCheckBox* clicked = howKnown_[i];
        connect(clicked, &QCheckBox::clicked, this, [this, clicked] {
            for (QCheckBox* other : howKnown_)
                if (other != clicked)
                    other->setChecked(false);
        });
    }
    choices->addStretch();
    root->addLayout(choices);

    auto* place = new QFormLayout;
    place->setHorizontalSpacing(8);
    place->setVerticalSpacing(4);
    auto* countryAndLanguage = new QHBoxLayout;
    countryAndLanguage->addWidget(country_, 1);
    countryAndLanguage->addSpacing(8);
    countryAndLanguage->addWidget(new QLabel(QStringLiteral("Language "), this));
    countryAndLanguage->addWidget(language_, 1);
    place->addRow(QStringLiteral("Country "), countryAndLanguage);
    place->addRow(QStringLiteral("City "), city_);
    place->addRow(QStringLiteral("Introduction "), introduction_);
    root->addLayout(place, 1);

    addDialogButtons(this, root);

    fillReferenceChoice(country_, core.state.countries, QStringLiteral("Korea"));
    fillReferenceChoice(language_, core.state.languages, QStringLiteral("Korean"));
    male_->setChecked(true);
    snap_->setEnabled(false);
    limitAnsiBytes(userId_, kUserIdLimit);
    limitAnsiBytes(password_, kPasswordLimit);
    limitAnsiBytes(verify_, kPasswordLimit);
    limitAnsiBytes(name_, kNameLimit);
    limitAnsiBytes(introduction_, kIntroductionLimit);
    connect(userId_, &QLineEdit::textChanged, this, [this] { blankFilter(userId_, lastUserId_); });
    connect(password_, &QLineEdit::textChanged, this, [this] { blankFilter(password_, lastPassword_); });
    connect(photo_, &QCheckBox::clicked, this, [this] { snapper_->onPhotoClicked(); });
    connect(snap_, &QPushButton::clicked, this, [this] { snapper_->onSnapClicked(); });
    focusAfterOpening(userId_);
}

CRegisterDlg::~CRegisterDlg() = default;

// Ids and passwords never hold a blank: one typed or pasted is taken back at once.
void CRegisterDlg::blankFilter(QLineEdit* box, QString& lastAccepted)
{
    if (!box->text().contains(QLatin1Char(' '))) {
        lastAccepted = box->text();
        return;
    }
    const QSignalBlocker quiet(box);
    box->setText(lastAccepted);
    box->setCursorPosition(static_cast<int>(lastAccepted.size()));
}

RegistrationForm CRegisterDlg::form() const
{
    RegistrationForm f;
    f.entries.userId = toAnsiText(userId_->text());
    f.entries.password = toAnsiText(password_->text());
    f.entries.confirmation = toAnsiText(verify_->text());
    f.entries.name = toAnsiText(name_->text());
    f.entries.introduction = toAnsiText(introduction_->toPlainText());
    f.entries.city = toAnsiText(city_->text());
    f.male = male_->isChecked();
    for (int i = 0; i < 4; ++i)
        if (howKnown_[i]->isChecked()) {
            f.howKnown = i;
            break;
        }
    f.country = toAnsiText(currentReferenceChoice(country_));
    f.language = toAnsiText(currentReferenceChoice(language_));
    f.photo = photo_->isChecked();
    return f;
}

void CRegisterDlg::accept()
{
    const RegistrationForm f = form();
    const std::string errors = personalEntryErrors(f.entries, true);
    if (!errors.empty()) {
        ShowCommMessage(errors, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const int result = submitRegistration(core_, guestServerAddress, registrationRecord(f), snapper_->photo());
    if (result == kRegistrationStaysOpen)
        return;
    registerResult = result;
    snapper_->stop();
    CCommSkinDialog::accept();
}

void CRegisterDlg::reject()
{
    snapper_->stop();
    registerResult = kNotRegistered;
    CCommSkinDialog::reject();
}

} // namespace kvo::comm
