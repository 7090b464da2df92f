/*
 * Builds the registration form from the shared personal-entry boxes plus a row of four "how known"
 * check boxes that act as one choice, and turns OK into a registration attempt. accept gathers the
 * boxes through form() and checks the entries. It then submits them with the snapper's photo and
 * closes only when the submission returns something other than kRegistrationStaysOpen.
 * registerResult carries that result back to the opener, while Cancel stops the snapper and
 * records kNotRegistered. The id and password boxes take back any blank as soon as it appears,
 * restoring the last blank-free text kept for each box.
 */
#include "dialogs/register_dlg.h"

#include "comm_message.h"
#include "comm_pictures.h"
#include "dialogs/reference_choice.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "ui_text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvo::comm {
namespace {

// Labels for the four how-known boxes in order; the index of the checked one becomes
// RegistrationForm::howKnown, so reordering them changes the index stored for a given label.
const char* const kHowKnownLabels[] = {"Search Engine", "Recommendation", "Mass Media", "etc."};

} // namespace

CRegisterDlg::CRegisterDlg(CommCore& core, PhotoCamera& camera, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(307, 234), comm_pictures::kMemberCaption, QPoint(6, 6), parent)
    , core_(core)
    , boxes_(this, {IDC_USER_ID, IDC_PASSWORD, IDC_VERIFY, IDC_NAME, IDC_MALE, IDC_FEMALE, IDC_PHOTO, IDC_SNAP,
                    IDC_PHOTO_FRAME, IDC_COUNTRY, IDC_LANGUAGE, IDC_CITY, IDC_INTRODUCTION})
{
    // The form carries no photo: the photo part exists for the own information's sake.
    boxes_.photo->hide();
    boxes_.snap->hide();
    boxes_.photoFrame->hide();
    // The snapper is still made over the hidden photo widgets, because accept and reject stop it
    // and accept passes its photo to the submission.
    snapper_ = std::make_unique<CPhotoSnapper>(camera, boxes_.photo, boxes_.snap, boxes_.photoFrame, false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    root->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addLayout(boxes_.personalRows(), 1);
    top->addSpacing(8);
    auto* welcome = new QLabel(this);
    welcome->setPixmap(QPixmap::fromImage(skin::loadBitmapResource(comm_pictures::kWelcomePicture)));
    top->addWidget(welcome, 0, Qt::AlignTop);
    root->addLayout(top);

    root->addWidget(new QLabel(QStringLiteral("[ How do you come to know about kavuno? ]"), this));
    auto* choices = new QHBoxLayout;
    choices->setContentsMargins(10, 0, 0, 0);
    // The boxes behave like radio buttons: a click on one unchecks the other three. Clicking the
    // checked box again unchecks it and leaves none checked, which form() reports by leaving
    // howKnown at its default.
    for (int i = 0; i < 4; ++i) {
        howKnown_[i] = withControlId(new QCheckBox(QString::fromLatin1(kHowKnownLabels[i]), this), IDC_HOW_KNOWN_FIRST + i);
        choices->addWidget(howKnown_[i]);
        // The lambda captures the box pointer rather than i, and compares pointers to find the
        // others.
        QCheckBox* clicked = howKnown_[i];
        connect(clicked, &QCheckBox::clicked, this, [this, clicked] {
            for (QCheckBox* other : howKnown_)
                if (other != clicked)
                    other->setChecked(false);
        });
    }
    choices->addStretch();
    root->addLayout(choices);
    root->addLayout(boxes_.placeRows(QStringLiteral("City ")), 1);
    addDialogButtons(this, root);

    fillReferenceChoice(boxes_.countryBox, core.state.countries, QStringLiteral("Korea"));
    fillReferenceChoice(boxes_.languageBox, core.state.languages, QStringLiteral("Korean"));
    boxes_.male->setChecked(true);
    boxes_.snap->setEnabled(false);
    // Every edit of the id or password runs the blank filter; the filter's own setText is kept
    // from re-entering it by a signal blocker.
    connect(boxes_.userId, &QLineEdit::textChanged, this, [this] { blankFilter(boxes_.userId, lastUserId_); });
    connect(boxes_.password, &QLineEdit::textChanged, this, [this] { blankFilter(boxes_.password, lastPassword_); });
    connect(boxes_.photo, &QCheckBox::clicked, this, [this] { snapper_->onPhotoClicked(); });
    connect(boxes_.snap, &QPushButton::clicked, this, [this] { snapper_->onSnapClicked(); });
    focusAfterOpening(boxes_.userId);
}

CRegisterDlg::~CRegisterDlg() = default;

// Ids and passwords never hold a blank: one typed or pasted is taken back at once.
void CRegisterDlg::blankFilter(QLineEdit* box, QString& lastAccepted)
{
    // Only the plain space character counts as a blank. Text without one becomes the new fallback;
    // for example "abc" is kept, and typing "abc d" restores "abc" with the cursor after the c.
    if (!box->text().contains(QLatin1Char(' '))) {
        lastAccepted = box->text();
        return;
    }
    // Blocks textChanged so restoring the old text does not call this filter again.
    const QSignalBlocker quiet(box);
    box->setText(lastAccepted);
    // Puts the cursor after the restored text so typing continues at its end.
    box->setCursorPosition(static_cast<int>(lastAccepted.size()));
}

RegistrationForm CRegisterDlg::form() const
{
    RegistrationForm f;
    f.entries = boxes_.entries();
    f.male = boxes_.male->isChecked();
    // The first checked box wins; the click handler allows at most one, and with none checked
    // howKnown keeps the RegistrationForm default.
    for (int i = 0; i < 4; ++i)
        if (howKnown_[i]->isChecked()) {
            f.howKnown = i;
            break;
        }
    f.country = boxes_.country();
    f.language = boxes_.language();
    f.photo = boxes_.photo->isChecked();
    return f;
}

void CRegisterDlg::accept()
{
    const RegistrationForm f = form();
    const std::string errors = personalEntryErrors(f.entries, true);
    // On any entry error the message is shown and the dialog stays open with everything typed
    // kept.
    if (!errors.empty()) {
        ShowCommMessage(errors, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const int result = submitRegistration(core_, guestServerAddress, registrationRecord(f), snapper_->photo());
    // This result keeps the dialog open for another try, and registerResult is left untouched.
    if (result == kRegistrationStaysOpen)
        return;
    registerResult = result;
    // The snapper is stopped before the dialog closes on both the OK and the Cancel path.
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
