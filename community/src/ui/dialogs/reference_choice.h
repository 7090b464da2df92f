#pragma once
// The country and language boxes of the registration and own information dialogs: the
// community's reference lists in a sorted drop-down list.
#include <QString>

#include <string>
#include <vector>

class QComboBox;

namespace kvo::comm {

// Fills the box, sorted, and selects the entry equal to preferred without regard to case; no
// selection when there is none.
void fillReferenceChoice(QComboBox* box, const std::vector<std::string>& entries, const QString& preferred);
// The chosen entry, empty without a selection.
QString currentReferenceChoice(const QComboBox* box);

} // namespace kvo::comm
