#pragma once
// A report list that sorts its rows by a clicked column (an arrow in that column's header;
// a second click turns the order over), shortens cell texts that do not fit with "...", can
// draw grid lines, and keeps its column widths under a settings group when it is destroyed.
// All of these are off until the owner switches them on; the Transition Effects dialog uses
// it as a plain check-box list. Owner: the GUI thread.
#include <QFontMetrics>
#include <QSettings>
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace vistrelle {

// The longest prefix of `text` that fits `width` with "..." after it (at least one
// character), or the text itself when it fits within width - 4.
QString shortenCellText(const QString& text, const QFontMetrics& metrics, int width);

class ListCtrlEx : public QTreeWidget {
public:
    explicit ListCtrlEx(QWidget* parent = nullptr);
    ~ListCtrlEx() override;

    bool horizontalGrid = false;
    bool verticalGrid = false;
    bool sortable = false;
    bool ascending = true;
    int sortColumn = -1;
    // A settings group (of the saver's settings) for the column widths; empty: not kept.
    QString registryKey;
    std::function<std::unique_ptr<QSettings>()> openSettings;

    // Subitem 0 adds a row, any other sets a cell of row `item`.
    void AddItem(int item, int subitem, const QString& text);
    void SortNow();
    // The header's sort column before the call.
    int SetSortArrow(int column, bool ascendingOrder);
    void columnClicked(int column);
};

} // namespace vistrelle
