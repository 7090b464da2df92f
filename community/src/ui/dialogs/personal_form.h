#pragma once
// The personal part of the registration and own information forms: id, password twice, name,
// gender, photo, country, language, city and introduction, with their input limits and their
// rows in the dialog.
#include "operations/entry_checks.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kvo::comm {

// The control ids of the boxes in one dialog.
struct PersonalFormIds {
    int userId, password, verify, name, male, female, photo, snap, photoFrame, country, language, city, introduction;
};

class CPersonalForm {
public:
    CPersonalForm(QWidget* dialog, const PersonalFormIds& ids);

    // User ID, Password, Verify Password, Name and the gender.
    QFormLayout* personalRows();
    // Country and language, city and introduction.
    QFormLayout* placeRows(const QString& cityLabel);

    // What the boxes hold, in the community's bytes.
    PersonalEntries entries() const;
    std::string country() const;
    std::string language() const;

    QLineEdit* userId;
    QLineEdit* password;
    QLineEdit* verify;
    QLineEdit* name;
    QRadioButton* male;
    QRadioButton* female;
    QCheckBox* photo;
    QPushButton* snap;
    QLabel* photoFrame;
    QComboBox* countryBox;
    QComboBox* languageBox;
    QLineEdit* city;
    QPlainTextEdit* introduction;

private:
    QWidget* dialog_;
};

} // namespace kvo::comm
