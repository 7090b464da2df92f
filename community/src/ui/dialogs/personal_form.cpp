/*
 * Builds the controls shared by the registration and own information dialogs, each created as a
 * child of the given dialog and tagged with its id from PersonalFormIds. The dialog owns the
 * widgets; this object only keeps pointers to them and hands out two form layouts for the dialog
 * to place: personalRows for the id, passwords, name and gender, and placeRows for country,
 * language, city and introduction. entries, country and language read the boxes back as the
 * community's bytes.
 */
#include "dialogs/personal_form.h"

#include "dialogs/comm_skin_dialog.h"
#include "dialogs/reference_choice.h"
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

namespace kvo::comm {
namespace {

// The limits are counted in the community's bytes, not in characters; verify shares the password
// limit, so both boxes can hold the same text.
constexpr std::size_t kUserIdLimit = 20, kPasswordLimit = 15, kNameLimit = 20, kIntroductionLimit = 100;

} // namespace

CPersonalForm::CPersonalForm(QWidget* dialog, const PersonalFormIds& ids) : dialog_(dialog)
{
    userId = withControlId(new QLineEdit(dialog), ids.userId);
    password = withControlId(new QLineEdit(dialog), ids.password);
    verify = withControlId(new QLineEdit(dialog), ids.verify);
    name = withControlId(new QLineEdit(dialog), ids.name);
    // Both radio buttons are children of the dialog, so Qt's auto-exclusivity lets only one of
    // them be checked at a time.
    male = withControlId(new QRadioButton(QStringLiteral("Male"), dialog), ids.male);
    female = withControlId(new QRadioButton(QStringLiteral("Female"), dialog), ids.female);
    photo = withControlId(new QCheckBox(QStringLiteral("Photo"), dialog), ids.photo);
    snap = withControlId(new QPushButton(QStringLiteral("Snap"), dialog), ids.snap);
    photoFrame = withControlId(new QLabel(dialog), ids.photoFrame);
    countryBox = withControlId(new QComboBox(dialog), ids.country);
    languageBox = withControlId(new QComboBox(dialog), ids.language);
    city = withControlId(new QLineEdit(dialog), ids.city);
    introduction = withControlId(new QPlainTextEdit(dialog), ids.introduction);
    password->setEchoMode(QLineEdit::Password);
    verify->setEchoMode(QLineEdit::Password);
    limitAnsiBytes(userId, kUserIdLimit);
    limitAnsiBytes(password, kPasswordLimit);
    limitAnsiBytes(verify, kPasswordLimit);
    limitAnsiBytes(name, kNameLimit);
    limitAnsiBytes(introduction, kIntroductionLimit);
}

// The layout is returned without a parent, and the caller adds it to its own layout, which then
// owns it.
QFormLayout* CPersonalForm::personalRows()
{
    auto* rows = new QFormLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    rows->addRow(QStringLiteral("User ID "), userId);
    rows->addRow(QStringLiteral("Password "), password);
    rows->addRow(QStringLiteral("Verify Password "), verify);
    rows->addRow(QStringLiteral("Name "), name);
    auto* gender = new QHBoxLayout;
    gender->addWidget(male);
    gender->addWidget(female);
    gender->addStretch();
    // The gender row has an empty label, so the buttons line up with the boxes above.
    rows->addRow(QString(), gender);
    return rows;
}

QFormLayout* CPersonalForm::placeRows(const QString& cityLabel)
{
    auto* rows = new QFormLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    auto* countryAndLanguage = new QHBoxLayout;
    countryAndLanguage->addWidget(countryBox, 1);
    countryAndLanguage->addSpacing(8);
    // The Language label is made here with the dialog as parent, since it is the one label no form
    // row creates; the city label comes from the caller.
    countryAndLanguage->addWidget(new QLabel(QStringLiteral("Language "), dialog_));
    countryAndLanguage->addWidget(languageBox, 1);
    rows->addRow(QStringLiteral("Country "), countryAndLanguage);
    rows->addRow(cityLabel, city);
    rows->addRow(QStringLiteral("Introduction "), introduction);
    return rows;
}

PersonalEntries CPersonalForm::entries() const
{
    PersonalEntries e;
    // Each text only goes through toAnsiText; nothing is trimmed or checked here, which is left to
    // the entry checks the dialogs call.
    e.userId = toAnsiText(userId->text());
    e.password = toAnsiText(password->text());
    e.confirmation = toAnsiText(verify->text());
    e.name = toAnsiText(name->text());
    e.introduction = toAnsiText(introduction->toPlainText());
    e.city = toAnsiText(city->text());
    return e;
}

// With no selection the result is an empty string, because currentReferenceChoice then returns an
// empty QString.
std::string CPersonalForm::country() const { return toAnsiText(currentReferenceChoice(countryBox)); }
std::string CPersonalForm::language() const { return toAnsiText(currentReferenceChoice(languageBox)); }

} // namespace kvo::comm
