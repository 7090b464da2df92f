/*
 * Fills the country and language drop-downs from the community's lists and reads the choice back,
 * with index -1 as the no-selection state.
 */
#include "dialogs/reference_choice.h"

#include "ui_text.h"

#include <QComboBox>

namespace kvo::comm {

void fillReferenceChoice(QComboBox* box, const std::vector<std::string>& entries, const QString& preferred)
{
    QStringList texts;
    for (const std::string& entry : entries)
        texts << fromAnsiText(entry);
    texts.sort(Qt::CaseInsensitive);
    box->addItems(texts);
    // An empty preference, or one not in the list (findText gives -1), leaves nothing selected.
    box->setCurrentIndex(preferred.isEmpty() ? -1 : box->findText(preferred, Qt::MatchFixedString));
}

QString currentReferenceChoice(const QComboBox* box) { return box->currentIndex() < 0 ? QString() : box->currentText(); }

} // namespace kvo::comm
