/*
 * Shows one user's directory record read-only. Construction only builds the boxes. Load looks the
 * user up, maps the record's numbered slots onto the boxes and, when the record marks a photo,
 * fetches it, with one retry after 100 ms. The photo kept in photo_ is drawn again on every show,
 * so one fetched before the dialog appears still reaches the frame. Update is enabled only on the
 * caller's own record; it closes the dialog with updateRequested set.
 */
#include "dialogs/user_info_dlg.h"

#include "comm_pictures.h"
#include "operations/user_lookup.h"
#include "ui_text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kvo::comm {
namespace {

// A photo that did not come is asked for once more, a moment later.
constexpr int kPhotoRetryMs = 100;

// Box order here must match the ids array in the constructor and the seven-entry boxes_ array;
// BoxCount is 7.
enum Box { UserId, Name, Gender, Photo, Country, City, Language, BoxCount };

} // namespace

CUserInfoDlg::CUserInfoDlg(CommCore& core, PhotoCamera& camera, std::string userId, QWidget* parent)
    : CCommSkinDialog(IDD, QSize(307, 205), comm_pictures::kMemberCaption, QPoint(3, 6), parent)
    , core_(core)
    , camera_(camera)
    , userId_(std::move(userId))
{
    const int ids[BoxCount] = {IDC_USER_ID, IDC_NAME, IDC_GENDER, IDC_PHOTO, IDC_COUNTRY, IDC_CITY, IDC_LANGUAGE};
    for (int i = 0; i < BoxCount; ++i) {
        boxes_[i] = withControlId(new QLineEdit(this), ids[i]);
        boxes_[i]->setReadOnly(true);
    }
    introduction_ = withControlId(new QPlainTextEdit(this), IDC_INTRODUCTION);
    introduction_->setReadOnly(true);
    photoFrame_ = withControlId(new QLabel(this), IDC_PHOTO_FRAME);
    // The photo frame has a fixed size given in dialog units.
    photoFrame_->setFixedSize(fromDialogUnits(111, 78));
    photoFrame_->setFrameShape(QFrame::StyledPanel);
    photoFrame_->setAutoFillBackground(true);
    update_ = withControlId(new QPushButton(QStringLiteral("Update"), this), IDC_UPDATE);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, captionBottom(), 12, 10);
    auto* top = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->setVerticalSpacing(4);
    form->addRow(QStringLiteral("User ID "), boxes_[UserId]);
    form->addRow(QStringLiteral("Name "), boxes_[Name]);
    form->addRow(QStringLiteral("Gender "), boxes_[Gender]);
    form->addRow(QStringLiteral("Photo "), boxes_[Photo]);
    form->addRow(QStringLiteral("Country "), boxes_[Country]);
    form->addRow(QStringLiteral("City "), boxes_[City]);
    form->addRow(QStringLiteral("Language "), boxes_[Language]);
    top->addLayout(form, 1);
    top->addSpacing(10);
    top->addWidget(photoFrame_, 0, Qt::AlignTop);
    root->addLayout(top);
    auto* introduction = new QFormLayout;
    introduction->addRow(QStringLiteral("Introduction "), introduction_);
    root->addLayout(introduction, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(update_);
    buttons->addStretch();
    root->addLayout(buttons);
    addDialogButtons(this, buttons, QStringLiteral("Close"), QString());

    // Exact string comparison with the logged-in id in core state.
    update_->setEnabled(userId_ == core_.state.userId);
    connect(update_, &QPushButton::clicked, this, [this] {
        // The flag is set before accept so the opener can read it once the dialog has ended.
        updateRequested_ = true;
        accept();
    });
}

bool CUserInfoDlg::Load()
{
    UserInfoRecord record;
    // Any result other than Found ends here and leaves the boxes empty.
    if (lookUpUser(core_, userId_, record) != LookupResult::Found)
        return false;
    const auto& slot = record.slot;
    // Slots are fixed positions: 0 id, 4 name, 6 gender, 16 introduction, 18 photo flag, and 21 to
    // 23 country, city and language.
    boxes_[UserId]->setText(fromAnsiText(slot[0]));
    boxes_[Name]->setText(fromAnsiText(slot[4]));
    // Anything other than "M", including an empty slot, shows as Female.
    boxes_[Gender]->setText(slot[6] == "M" ? QStringLiteral("Male") : QStringLiteral("Female"));
    boxes_[Photo]->setText(slot[18] == "Y" ? QStringLiteral("Yes") : QStringLiteral("No"));
    boxes_[Country]->setText(fromAnsiText(slot[21]));
    boxes_[City]->setText(fromAnsiText(slot[22]));
    boxes_[Language]->setText(fromAnsiText(slot[23]));
    introduction_->setPlainText(fromAnsiText(slot[16]));
    for (QLineEdit* box : boxes_)
        box->setCursorPosition(0);
    if (slot[18] == "Y")
        fetchPhoto(false);
    return true;
}

void CUserInfoDlg::fetchPhoto(bool lastTry)
{
    // Load calls this with false; a failure then schedules one call with true, so at most two
    // fetches happen.
    if (fetchUserPhoto(core_, userId_, photo_)) {
        camera_.display(photo_, photoFrame_);
        return;
    }
    if (lastTry)
        return;
    // The QPointer check skips the retry when the dialog has been destroyed before the timer
    // fires.
    QPointer<CUserInfoDlg> self(this);
    QTimer::singleShot(kPhotoRetryMs, this, [self] {
        if (self)
            self->fetchPhoto(true);
    });
}

void CUserInfoDlg::showEvent(QShowEvent* event)
{
    CCommSkinDialog::showEvent(event);
    // An empty photo_ means nothing was fetched, and the frame is left as it is.
    if (!photo_.empty())
        camera_.display(photo_, photoFrame_);
}

} // namespace kvo::comm
