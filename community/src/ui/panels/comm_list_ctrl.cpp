/*
 * A single-selection tree widget that the program's lists are built on, with one top-level item
 * per row. Columns come from setColumns and rows from addRow. drawRow paints each row itself,
 * using the hooks rowBackground, rowBold, drawFirstColumn and drawsFirstColumnText, and highlights
 * the current row rather than the selected one. Context menus come from buildMenu, and the chosen
 * action's command id goes to runCommand; a runner shared by all list controls can take the place
 * of QMenu::exec. Enter and double-click go to onEnterCommand. A fill column can stretch to the
 * remaining width, either once or on every resize.
 */
#include "panels/comm_list_ctrl.h"

#include "panels/list_column_sorter.h"
#include "ui_text.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace kvo::comm {
namespace {

// A function-local static shared by every list control; it stays empty until setMenuRunner is
// called.
CCommListCtrl::MenuRunner& menuRunner()
{
    static CCommListCtrl::MenuRunner runner;
    return runner;
}

} // namespace

void CCommListCtrl::setMenuRunner(MenuRunner runner) { menuRunner() = std::move(runner); }

void CCommListCtrl::showMenu(const QPoint& globalPos)
{
    const std::unique_ptr<QMenu> menu = buildMenu(globalPos);
    // A null menu means there is no menu for that spot.
    if (!menu)
        return;
    // An action returned by a set runner is handled exactly like one chosen through exec.
    QAction* chosen = menuRunner() ? menuRunner()(*menu, globalPos) : menu->exec(globalPos);
    // Disabled actions are ignored, even when the runner returns one.
    if (chosen && chosen->isEnabled())
        runCommand(chosen->data().toInt());
}

QAction* CCommListCtrl::addCommand(QMenu& menu, int commandId, const QString& text, bool enabled)
{
    QAction* action = menu.addAction(text);
    // The command id is stored both as data, which showMenu reads back, and as the object name.
    action->setData(commandId);
    action->setEnabled(enabled);
    action->setObjectName(QString::number(commandId));
    return action;
}

CCommListCtrl::CCommListCtrl(CommCore& core, int controlId, QWidget* parent)
    : QTreeWidget(parent)
    , core_(core)
    , controlId_(controlId)
{
    setObjectName(QString::number(controlId));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Built-in sorting stays off; sortRows sorts explicitly through CListColumnSorter.
    setSortingEnabled(false);
    setFrameShape(QFrame::StyledPanel);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { onHeaderClicked(section); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // current is null when no row is current, and then onRowChanged is not called.
        if (current)
            onRowChanged(indexOfTopLevelItem(current));
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
}

void CCommListCtrl::setColumns(std::initializer_list<Column> columns, int fillColumn, bool keepFilling)
{
    QStringList titles;
    for (const Column& c : columns)
        titles << QString::fromLatin1(c.title);
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    int i = 0;
    for (const Column& c : columns) {
        // A width of 0 hides the column, but it still takes up its index, so row texts keep their
        // positions.
        if (c.width == 0)
            setColumnHidden(i, true);
        else
            header()->resizeSection(i, c.width);
        ++i;
    }
    fillColumn_ = fillColumn;
    keepFilling_ = keepFilling;
    // Applied once here; keepFilling decides whether resizes apply it again.
    refitFillColumn();
}

void CCommListCtrl::refitFillColumn()
{
    // A negative fill column turns the stretching off.
    if (fillColumn_ < 0)
        return;
    // The fill column takes what the columns before it leave; columns after it scroll.
    int others = 0;
    for (int i = 0; i < fillColumn_; ++i)
        if (!isColumnHidden(i))
            others += header()->sectionSize(i);
    // The client width, without the frame and the vertical scroll bar that is always there.
    const int client = contentsRect().width() - verticalScrollBar()->sizeHint().width();
    // Example: with a client width of 300 and visible columns of 80 and 100 before it, the fill
    // column gets 120. If the others exceed the client width, it floors at 20.
    header()->resizeSection(fillColumn_, std::max(client - others, 20));
}

void CCommListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    if (keepFilling_)
        refitFillColumn();
}

void CCommListCtrl::addRow(std::initializer_list<std::string> texts)
{
    auto* item = new QTreeWidgetItem;
    int column = 0;
    for (const std::string& text : texts)
        item->setText(column++, fromAnsiText(text));
    addTopLevelItem(item);
}

std::string CCommListCtrl::cellText(int row, int column) const
{
    // A negative or out-of-range row yields an empty string.
    const QTreeWidgetItem* item = row < 0 ? nullptr : topLevelItem(row);
    return item ? toAnsiText(item->text(column)) : std::string();
}

int CCommListCtrl::selectedRow() const
{
    // Returns the first selected row in order, or -1 when none is selected.
    for (int row = 0; row < topLevelItemCount(); ++row)
        if (topLevelItem(row)->isSelected())
            return row;
    return -1;
}

int CCommListCtrl::focusedRow() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void CCommListCtrl::focusRow(int row, bool select)
{
    QTreeWidgetItem* item = row < 0 ? nullptr : topLevelItem(row);
    if (!item)
        return;
    // With select false, the current row moves and the selection stays untouched.
    setCurrentItem(item, 0, select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                   : QItemSelectionModel::NoUpdate);
}

void CCommListCtrl::sortRows(int column, bool numeric) { CListColumnSorter(this, column, numeric).Sort(); }

QColor CCommListCtrl::rowBackground(int) const { return palette().color(QPalette::Base); }

void CCommListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    // The highlight follows the current row, so a row focused without selection is still painted
    // highlighted.
    const bool focused = row == focusedRow();
    // The row rectangle spans the whole viewport width, so space right of the last column takes
    // the row's color too.
    const QRect rowRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    painter->save();
    painter->fillRect(rowRect, focused ? palette().color(QPalette::Highlight) : rowBackground(row));
    QFont font = this->font();
    if (rowBold(row))
        font.setBold(true);
    painter->setFont(font);
    painter->setPen(focused ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    const QFontMetrics metrics(font);
    // Padding is measured in space widths of the row's font, bold when rowBold says so.
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));

    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        const QRect cell(header()->sectionViewportPosition(column), option.rect.top(), header()->sectionSize(column),
                         option.rect.height());
        if (cell.width() <= 0)
            continue;
        painter->save();
        // Clipping keeps both drawFirstColumn and the text inside the cell.
        painter->setClipRect(cell);
        const QString text = topLevelItem(row)->text(column);
        // The first cell keeps one space before its text and two after; the others two on each side.
        const QRect textRect = column == 0 ? cell.adjusted(space, 0, -2 * space, 0) : cell.adjusted(2 * space, 0, -2 * space, 0);
        if (column == 0)
            drawFirstColumn(*painter, cell, row);
        // In the first column, drawFirstColumn paints before the text, and the text is drawn only
        // when drawsFirstColumnText allows it.
        if (!text.isEmpty() && textRect.width() > 0 && (column > 0 || drawsFirstColumnText()))
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
    // The focus frame is drawn only while the list itself has keyboard focus.
    if (focused && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rowRect;
        focus.backgroundColor = palette().color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
    painter->restore();
}

void CCommListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    showMenu(event->globalPos());
    event->accept();
}

void CCommListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // When onEnterCommand returns false the key is ignored, so it travels on to the parent
        // widget.
        if (onEnterCommand())
            event->accept();
        else
            event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CCommListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // The base handler runs first; a double-click on empty space below the rows triggers no
    // command.
    if (itemAt(event->position().toPoint()))
        onEnterCommand();
}

} // namespace kvo::comm
