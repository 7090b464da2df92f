#pragma once
// Sorts the rows of a report list by the texts of one column, read as numbers or as text,
// ascending. Every row moves whole: it keeps its texts, its own data, and whether it is
// selected or the current row.
class QTreeWidget;

namespace kvo::comm {

class CListColumnSorter {
public:
    CListColumnSorter(QTreeWidget* list, int column, bool numeric) : list_(list), column_(column), numeric_(numeric) {}
    void Sort();

private:
    QTreeWidget* list_;
    int column_;
    bool numeric_;
};

} // namespace kvo::comm
