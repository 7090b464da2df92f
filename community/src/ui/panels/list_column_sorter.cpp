/*
 * Sorts a list by one column. Each row's text in that column is converted to the community's
 * bytes, and sortedRowOrder gives the row order. Every item is taken out and added back in that
 * order with signals blocked, and the current item and the selection are restored afterwards.
 */
#include "panels/list_column_sorter.h"

#include "sort_keys.h"
#include "ui_text.h"

#include <QTreeWidget>

#include <vector>

namespace kvo::comm {

void CListColumnSorter::Sort()
{
    const int count = list_->topLevelItemCount();
    // An empty list or a single row is already in order.
    if (count < 2)
        return;
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        keys.push_back(toAnsiText(list_->topLevelItem(row)->text(column_)));
    const std::vector<std::size_t> order = sortedRowOrder(keys, numeric_);

    // These are noted before the items are taken out, since taking them out loses the current item
    // and the selection.
    QTreeWidgetItem* current = list_->currentItem();
    std::vector<QTreeWidgetItem*> selected;
    for (int row = 0; row < count; ++row)
        if (list_->topLevelItem(row)->isSelected())
            selected.push_back(list_->topLevelItem(row));

    // Moving rows is no change of their state: the list's row notices stay quiet.
    const QSignalBlocker quiet(list_);
    std::vector<QTreeWidgetItem*> items(static_cast<std::size_t>(count));
    // Taking from the end keeps lower indices valid, so items[row] holds the item that stood at
    // that row.
    for (int row = count - 1; row >= 0; --row)
        items[static_cast<std::size_t>(row)] = list_->takeTopLevelItem(row);
    // Each entry of order is an old row index, and the entries come in the sorted sequence.
    for (std::size_t i : order)
        list_->addTopLevelItem(items[i]);

    if (current)
        list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

} // namespace kvo::comm
