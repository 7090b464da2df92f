/*
 * Lets the user pick one of four offered refuse messages, or type a new one, and stores the result
 * through keepRefuseMessage on OK. The box is editable but inserts nothing, so a typed text lives
 * only in the edit line until accept reads currentText.
 */
#include "dialogs/refuse_message_dlg.h"
#include "operations/list_choices.h"

#include "kvo/text_codec.h"
#include "ui_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>

namespace kvo::comm {
namespace {

constexpr std::size_t kMessageLimit = 100;
const char* const kOffered[] = {
    "Sorry, I am now in a business meeting\u2026 See you later.",
    "Sorry, I am now some busy. Please invite me later.",
    "Thank you. But, please invite me later.",
    "Thank you. But, I will invite you back later.",
};

} // namespace

CRefuseMessageDlg::CRefuseMessageDlg(CommCore& core, QWidget* parent)
    : CCommPlainDialog(QStringLiteral("Set Refuse Message"), QSize(314, 74), parent)
    , core_(core)
{
    setObjectName(QString::number(IDD));
    message_ = withControlId(new QComboBox(this), IDC_MESSAGE);
    message_->setEditable(true);
    message_->setInsertPolicy(QComboBox::NoInsert);
    // The edit line's limit is counted in the community's bytes.
    limitAnsiBytes(message_->lineEdit(), kMessageLimit);
    auto* root = new QVBoxLayout(this);
    root->addWidget(message_);
    root->addWidget(new QLabel(QStringLiteral("The refuse message you select or make will be shown to the inviter "
                                              "automatically when\nyou set(check) the menu item named [Refuse Invitation]."),
                               this));
    addDialogButtons(this, root);

    for (const char* text : kOffered)
        message_->addItem(QString::fromUtf8(text));
    // Without settings, the own message counts as empty.
    const std::string_view own = core_.state.settings ? fieldText(core_.state.settings->refuseMessage) : std::string_view();
    if (!own.empty()) {
        message_->addItem(fromAnsiText(own));
        // A saved message is appended after the four offered ones, so it sits at index 4 and is
        // selected; without one, the fourth offered message, at index 3, is the default.
        message_->setCurrentIndex(4);
    } else {
        message_->setCurrentIndex(3);
    }
}

void CRefuseMessageDlg::accept()
{
    // currentText gives the edit line's text, so a picked message and a typed one are both stored.
    keepRefuseMessage(core_, toAnsiText(message_->currentText()));
    CCommPlainDialog::accept();
}

} // namespace kvo::comm
