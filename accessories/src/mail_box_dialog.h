#pragma once
// The "MailBox" window: the folder tree of the local mail box, the mails of the chosen folder,
// the chosen mail's header and body; it fetches new mail, starts mails and replies, deletes
// mails and folders, makes and renames folders and moves mails between folders by drag and
// drop. Owner: the user-interface thread; made and owned by the manager window.
#include "acsry_module.h"
#include "kvo/window.h"

#include <QDialog>

#include <memory>
#include <string>

class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvo::acsry {

class CAcsryMngrWnd;

class MailBoxDialog : public QDialog {
public:
    MailBoxDialog(CAcsryMngrWnd& manager, AcsryModule& module);
    ~MailBoxDialog() override;

    // The disk folder of a tree item: the mail root and the item's path of names.
    std::string folderOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* findFolderItem(const QString& path) const; // "mailbox/New Folder"
    QTreeWidget* tree() const { return tree_; }
    QTreeWidget* list() const { return list_; }
    const std::string& currentMailPath() const { return currentMailPath_; }

    void BuildTree();
    void ShowFolder(QTreeWidgetItem* item);
    void ShowMail(int row);
    void OnGetMail();
    void OnNewMail();
    void OnReply();
    void OnDelete();
    QTreeWidgetItem* OnNewFolder(QTreeWidgetItem* under);
    void OnDeleteFolder(QTreeWidgetItem* item);
    // A finished label edit; the item keeps its old name unless the folder moved.
    bool RenameFolder(QTreeWidgetItem* item, const QString& newName);
    // A drag of the selected mail ended over the item.
    void DropOnFolder(QTreeWidgetItem* item);
    void BeginDrag(int row);

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DropTarget;
    void layoutPanes();
    void addChildren(QTreeWidgetItem* parent, const std::string& folder);
    void clearPanes();
    void showMailBoxFolder();
    void enableMailButtons(bool enable);
    bool isTreeItem(const QTreeWidgetItem* item) const;

    CAcsryMngrWnd& manager_;
    AcsryModule& module_;
    std::unique_ptr<DropTarget> dropTarget_;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* getMail_ = nullptr;
    QPushButton* newMail_ = nullptr;
    QPushButton* reply_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPlainTextEdit* header_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QTreeWidgetItem* selected_ = nullptr;
    QTreeWidgetItem* menuItem_ = nullptr;
    std::string currentMailPath_;
    std::string currentPeerId_, currentTitle_;
    QString dragTitle_;
    bool dragging_ = false;
    QString oldName_;
    bool editing_ = false;
};

} // namespace kvo::acsry
