/*
 * Adds column sorting, "..." shortening of cell text, optional grid lines and saved column widths
 * on top of QTreeWidget. Items are CaselessItem rows sorted by case-insensitive text. Every cell
 * is drawn by CellDelegate, which reads the list's grid flags on each paint. A header click goes
 * to columnClicked, then SortNow, which sets the arrow and sorts. The destructor writes the column
 * widths only when registryKey is set.
 */
#include "list_ctrl_ex.h"

#include "saver_settings.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace vistrelle {
namespace {

// Compares the text in the tree's current sort column, ignoring case; an item not yet in a tree
// compares by column 0.
class CaselessItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(ListCtrlEx* list) : QStyledItemDelegate(list), list_(list) {}
    // ElideNone keeps Qt from eliding a second time over the "..." text already cut to fit. Grid
    // lines are drawn in the palette's Button colour. The horizontal line is inset one pixel at
    // each end of the bottom edge, and the vertical line runs along the right edge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shortened(option);
        initStyleOption(&shortened, index);
        shortened.text = shortenCellText(shortened.text, option.fontMetrics, option.rect.width());
        shortened.textElideMode = Qt::ElideNone;
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &shortened, painter, widget);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Button));
        const QRect r = option.rect;
        if (list_->horizontalGrid)
            painter->drawLine(r.left() + 1, r.bottom(), r.right() - 1, r.bottom());
        if (list_->verticalGrid)
            painter->drawLine(r.right(), r.bottom(), r.right(), r.top());
        painter->restore();
    }

private:
    ListCtrlEx* list_;
};

} // namespace

// A 4-pixel margin is kept. With width 50, text fits only if its advance is under 46; otherwise
// one character at a time is chopped until prefix plus "..." is at most 46. At least one character
// always remains, even if that still overflows.
QString shortenCellText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) < width - 4)
        return text;
    QString prefix = text;
    while (prefix.size() > 1 && metrics.horizontalAdvance(prefix + QLatin1String("...")) > width - 4)
        prefix.chop(1);
    return prefix + QLatin1String("...");
}

ListCtrlEx::ListCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemDelegate(new CellDelegate(this));
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { columnClicked(column); });
}

// Writes Column0, Column1, ... with each width under the group. The openSettings hook, when set,
// takes the place of the saver's own settings store.
ListCtrlEx::~ListCtrlEx()
{
    if (registryKey.isEmpty())
        return;
    std::unique_ptr<QSettings> store = openSettings ? openSettings() : openSaverSettings();
    store->beginGroup(registryKey);
    for (int c = 0; c < columnCount(); ++c)
        store->setValue(QString("Column%1").arg(c), columnWidth(c));
    store->endGroup();
}

// Subitem 0 always appends a row, whatever `item` is, so callers add rows in index order. A cell
// for a row that does not exist is ignored, because topLevelItem returns null.
void ListCtrlEx::AddItem(int item, int subitem, const QString& text)
{
    if (subitem == 0) {
        auto* row = new CaselessItem(this);
        row->setText(0, text);
        return;
    }
    if (QTreeWidgetItem* row = topLevelItem(item))
        row->setText(subitem, text);
}

// A new column starts ascending and a repeat click flips the order: clicking column 2 twice gives
// ascending, then descending.
void ListCtrlEx::columnClicked(int column)
{
    if (!sortable)
        return;
    ascending = column != sortColumn ? true : !ascending;
    sortColumn = column;
    SortNow();
}

// Does nothing until a column has been chosen, so sortColumn -1 never reaches sortItems.
void ListCtrlEx::SortNow()
{
    if (!sortable || sortColumn < 0)
        return;
    SetSortArrow(sortColumn, ascending);
    sortItems(sortColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int ListCtrlEx::SetSortArrow(int column, bool ascendingOrder)
{
    // Gives -1 when no arrow was showing before.
    const int previous = header()->isSortIndicatorShown() ? header()->sortIndicatorSection() : -1;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, ascendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->viewport()->update();
    return previous;
}

} // namespace vistrelle
