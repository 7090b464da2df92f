#pragma once
// The base of the community's four lists: a report list of fixed columns whose rows it draws
// itself (icons in the first column, texts cut with an ellipsis, the focused row highlighted),
// with a context menu on a right click and an Enter command on a double click or the Enter key.
// Rows hold texts only; the lists find their records again by those texts.
#include "comm_core.h"

#include <QTreeWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class QMenu;

namespace kvo::comm {

class CCommListCtrl : public QTreeWidget {
public:
    struct Column {
        const char* title;
        int width; // 0 hides the column
    };

    CCommListCtrl(CommCore& core, int controlId, QWidget* parent);

    int ControlId() const { return controlId_; }
    int rowCount() const { return topLevelItemCount(); }
    // The text of a cell in the community's bytes; empty outside the list.
    std::string cellText(int row, int column) const;
    // The first selected row, or -1.
    int selectedRow() const;
    // The focused row (drawn highlighted), or -1.
    int focusedRow() const;
    // Gives a row the focused state, and the selected state with select.
    void focusRow(int row, bool select);
    // Sorts the rows ascending by one column's texts.
    void sortRows(int column, bool numeric);

    // Rebuilds the rows from the community state.
    virtual void fill() = 0;
    // The context menu as its rules make it for a click at a point on the screen; each action
    // carries its command id as data.
    virtual std::unique_ptr<QMenu> buildMenu(const QPoint& globalPos) = 0;
    // Carries out a command of the menu.
    virtual void runCommand(int commandId) = 0;
    // Builds the menu, runs it at the point and carries out the command chosen.
    void showMenu(const QPoint& globalPos);

    // How a menu is run: by default it pops up and waits for the user. Tests choose for him.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    static void setMenuRunner(MenuRunner runner);

    // Gives the fill column the client width the other columns leave.
    void refitFillColumn();

protected:
    // Columns at creation; fillColumn (or -1) takes the client width the others leave, at
    // creation and, with keepFilling, again on every resize.
    void setColumns(std::initializer_list<Column> columns, int fillColumn, bool keepFilling);
    // Appends a row of texts in the community's bytes.
    void addRow(std::initializer_list<std::string> texts);
    static QAction* addCommand(QMenu& menu, int commandId, const QString& text, bool enabled);

    // Owner drawing.
    virtual QColor rowBackground(int row) const;
    // Whether the first column's text is drawn beside its icons.
    virtual bool drawsFirstColumnText() const { return true; }
    virtual bool rowBold(int) const { return false; }
    virtual void drawFirstColumn(QPainter&, const QRect&, int) const {}

    // Gestures.
    // false leaves the key to the panel.
    virtual bool onEnterCommand() { return false; }
    virtual void onHeaderClicked(int) {}
    // A row became the current (focused) row.
    virtual void onRowChanged(int) {}
    virtual void onSelectionChanged() {}

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    CommCore& core_;

private:
    int controlId_;
    int fillColumn_ = -1;
    bool keepFilling_ = false;
};

} // namespace kvo::comm
