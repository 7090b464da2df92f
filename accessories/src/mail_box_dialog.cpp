/*
 * The mail box window: a tree of folders under the mail root, the mails of the chosen folder, and
 * header and body panes for the chosen mail. Opening it creates the mail box folder, fetches mail
 * into it through the requests object, builds the tree from the disk and lists that folder.
 * selected_ is the folder being listed, while currentMailPath_, currentPeerId_ and currentTitle_
 * hold the mail last shown, which Reply and Delete act on. Dragging a row sets dragTitle_ and
 * dragging_. The tree posts its drop to a hidden window, which handles it after the drag has ended
 * by moving the mail file between folders on disk.
 */
#include "mail_box_dialog.h"

#include "acsry_mngr_wnd.h"
#include "kvo/display_text.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/window_helpers.h"
#include "mail_store.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kvo::acsry {

namespace {

// The list's drags carry this type and the tree accepts only this type, so drags of anything else
// are refused.
const char* const kMailMime = "application/x-kavuno-mail";
// Only the starting width: layoutPanes keeps whatever width the tree already has.
constexpr int kTreeWidth = 160;

// The mail list: a drag of a row carries the mail to a folder of the tree.
class MailList : public QTreeWidget {
public:
    MailList(MailBoxDialog& box, QWidget* parent) : QTreeWidget(parent), box_(box) {}

protected:
    void startDrag(Qt::DropActions) override
    {
        QTreeWidgetItem* item = currentItem();
        if (!item)
            return;
        // BeginDrag records the title and sets dragging_ before exec, which blocks until the drop
        // or a cancel ends the drag.
        box_.BeginDrag(indexOfTopLevelItem(item));
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        // The payload is the title column; the tree only checks its format, and the title actually
        // moved comes from dragTitle_.
        data->setData(kMailMime, item->text(1).toUtf8());
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }

private:
    MailBoxDialog& box_;
};

// The folder tree: the folder under the cursor is highlighted while a mail is dragged over it,
// and the drop is handed to the mail box as a posted message.
class FolderTree : public QTreeWidget {
public:
    FolderTree(KvoHWnd mailBox, QWidget* parent) : QTreeWidget(parent), mailBox_(mailBox)
    {
        setAcceptDrops(true);
        setDropIndicatorShown(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasFormat(kMailMime))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Over blank space the event is ignored, so no drop lands there; over a folder, making it
        // current highlights it.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (!event->mimeData()->hasFormat(kMailMime) || !item)
            return event->ignore();
        setCurrentItem(item);
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (!event->mimeData()->hasFormat(kMailMime) || !item)
            return event->ignore();
        // The drop is answered as a copy, so the list drops nothing of its own row; the file is
        // moved in DropOnFolder.
        event->setDropAction(Qt::CopyAction); // the mail box moves the file itself
        event->accept();
        // The item pointer travels as lParam, and posting delays the work until the drag's exec
        // has returned.
        kvo::postMessage(mailBox_, WM_MAILBOX_DROP_ON_FOLDER, 0, reinterpret_cast<intptr_t>(item));
    }

private:
    KvoHWnd mailBox_;
};

} // namespace

// Receives the tree's drop notice, so the drop is handled once the drag has ended.
class MailBoxDialog::DropTarget : public kvo::HiddenWindow {
public:
    explicit DropTarget(MailBoxDialog& box) : box_(box) {}
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message != WM_MAILBOX_DROP_ON_FOLDER)
            return 0;
        auto* item = reinterpret_cast<QTreeWidgetItem*>(lParam);
        // The pointer is looked up in the tree first, so an item deleted or rebuilt between the
        // post and its delivery is never touched.
        if (box_.isTreeItem(item))
            box_.DropOnFolder(item);
        return 1;
    }

private:
    MailBoxDialog& box_;
};

MailBoxDialog::MailBoxDialog(CAcsryMngrWnd& manager, AcsryModule& module)
    : manager_(manager), module_(module), dropTarget_(std::make_unique<DropTarget>(*this))
{
    setWindowTitle("MailBox");
    setFont(QFont("Arial", 9));
    // The tree posts to the hidden window's handle, which exists already because dropTarget_ is
    // made in the initializer list.
    tree_ = new FolderTree(dropTarget_->hwnd(), this);
    tree_->setObjectName("tree");
    tree_->setHeaderHidden(true);
    tree_->setIndentation(12);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_ = new MailList(*this, this);
    list_->setObjectName("list");
    list_->setRootIsDecorated(false);
    list_->setColumnCount(4);
    list_->setHeaderLabels({"No", "Title", "ID", "Date"});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setDragEnabled(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < 4; ++c)
        list_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    getMail_ = new QPushButton("Get Mail", this);
    getMail_->setObjectName("getMail");
    newMail_ = new QPushButton("New Mail", this);
    newMail_->setObjectName("newMail");
    reply_ = new QPushButton("Reply", this);
    reply_->setObjectName("reply");
    delete_ = new QPushButton("Delete", this);
    delete_->setObjectName("delete");
    header_ = new QPlainTextEdit(this);
    header_->setObjectName("header");
    header_->setReadOnly(true);
    body_ = new QPlainTextEdit(this);
    body_->setObjectName("body");
    // Focus in either pane leaves no mail chosen for Reply and Delete.
    header_->installEventFilter(this);
    body_->installEventFilter(this);
    int x = 10;
    for (QPushButton* b : {getMail_, newMail_, reply_, delete_}) {
        // Enter closes the mail box rather than pressing a button.
        b->setAutoDefault(false);
        b->setGeometry(x, 8, 80, 26);
        x += 86;
    }
    tree_->resize(kTreeWidth, 100);
    resize(760, 520);
    CenterWindowOnScreen(this);

    connect(getMail_, &QPushButton::clicked, this, [this] { OnGetMail(); });
    connect(newMail_, &QPushButton::clicked, this, [this] { OnNewMail(); });
    connect(reply_, &QPushButton::clicked, this, [this] { OnReply(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        ShowFolder(item);
        clearPanes();
        enableMailButtons(false);
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // oldName_ and editing_ let itemChanged tell a name edit from other changes to the item.
        oldName_ = item->text(0);
        editing_ = true;
        tree_->editItem(item);
    });
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!editing_)
            return;
        editing_ = false;
        const QString name = item->text(0);
        QSignalBlocker block(tree_);
        // The old name goes back with signals blocked, and RenameFolder shows the new name only
        // after the disk rename succeeds, so a failed rename keeps the old name.
        item->setText(0, oldName_);
        RenameFolder(item, name);
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menuItem_ = tree_->itemAt(at);
        if (!menuItem_)
            return;
        QMenu menu(this);
        QAction* add = menu.addAction("New Folder");
        QAction* remove = menu.addAction("Delete Folder");
        // New Folder works only on top-level items and Delete Folder only on nested ones, so
        // top-level folders cannot be deleted from this menu.
        add->setEnabled(!menuItem_->parent());
        remove->setEnabled(menuItem_->parent() != nullptr);
        QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(at));
        if (chosen == add)
            OnNewFolder(menuItem_);
        else if (chosen == remove)
            OnDeleteFolder(menuItem_);
    });
    connect(list_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowMail(list_->indexOfTopLevelItem(item)); });
    connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = list_->itemAt(at);
        if (!item)
            return;
        // The mail under the cursor is shown first, so the menu's actions act on it.
        ShowMail(list_->indexOfTopLevelItem(item));
        // The list's menu speaks the system's Korean, kept in its code page.
        QMenu menu(this);
        QAction* write = menu.addAction(QString::fromStdString(kvo::fromAnsi("\xBB\xF5 \xB8\xDE\xC0\xCF ...")));
        QAction* answer =
            menu.addAction(QString::fromStdString(kvo::fromAnsi("\xB4\xE4\xC0\xE5 \xBA\xB8\xB3\xBB\xB1\xE2 ...")));
        menu.addSeparator();
        QAction* remove = menu.addAction(QString::fromStdString(kvo::fromAnsi("\xB8\xDE\xC0\xCF \xC1\xF6\xBF\xEC\xB1\xE2")));
        QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
        if (chosen == write)
            OnNewMail();
        else if (chosen == answer)
            OnReply();
        else if (chosen == remove)
            OnDelete();
    });

    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made simply leaves the tree without it.
    fs::create_directories(MailBoxFolder(), ec);
    clearPanes();
    // The order is fetch, then build the tree from the disk, then list the mail box folder, so the
    // fetched files appear at once.
    GetMail(*module_.requests, MailBoxFolder());
    BuildTree();
    layoutPanes();
    showMailBoxFolder();
    enableMailButtons(false);
}

MailBoxDialog::~MailBoxDialog() { manager_.forget(this); }

void MailBoxDialog::done(int result)
{
    QDialog::done(result);
    // The dialog deletes itself however it closed, and its destructor tells the manager.
    deleteLater();
}

void MailBoxDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return accept();
    QDialog::keyPressEvent(event);
}

bool MailBoxDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Focus in either pane disables Reply and Delete, and the event still passes on.
    if (event->type() == QEvent::FocusIn && (watched == header_ || watched == body_))
        enableMailButtons(false);
    return QDialog::eventFilter(watched, event);
}

void MailBoxDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // A release over the window itself ends a drag that did not reach the tree.
    if (event->button() == Qt::LeftButton) {
        enableMailButtons(false);
        dragging_ = false;
        unsetCursor();
    }
    QDialog::mouseReleaseEvent(event);
}

void MailBoxDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutPanes();
}

void MailBoxDialog::layoutPanes()
{
    // Example at 760 by 520 with a 160-wide tree: the tree is 470 high, half is 235 and paneWidth
    // is 575. The header sits at y 275, height 40, and the body at y 315, height 195. The title
    // column gets max(275, 100) = 275.
    const int w = width(), h = height(), t = tree_->width();
    tree_->setGeometry(10, 40, t, h - 50);
    const int half = (h - 50) / 2, paneWidth = w - t - 25;
    list_->setGeometry(t + 15, 40, paneWidth, half);
    header_->setGeometry(t + 15, half + 40, paneWidth, 40);
    body_->setGeometry(t + 15, half + 80, paneWidth, half - 40);
    list_->setColumnWidth(0, 50);
    list_->setColumnWidth(1, std::max(paneWidth - 300, 100));
    list_->setColumnWidth(2, 100);
    list_->setColumnWidth(3, 150);
}

void MailBoxDialog::clearPanes()
{
    header_->clear();
    body_->clear();
}

void MailBoxDialog::enableMailButtons(bool enable)
{
    reply_->setEnabled(enable);
    delete_->setEnabled(enable);
}

bool MailBoxDialog::isTreeItem(const QTreeWidgetItem* item) const
{
    if (!item)
        return false;
    // Walks items at every depth, one by one.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (*it == item)
            return true;
    return false;
}

std::string MailBoxDialog::folderOf(const QTreeWidgetItem* item) const
{
    QString path;
    // Built from the item up through its parents: "Sub" under "Inbox" gives MailRootFolder() +
    // "/Inbox/Sub".
    for (; item; item = item->parent())
        path = item->text(0) + (path.isEmpty() ? QString() : u'/' + path);
    return MailRootFolder() + "/" + path.toStdString();
}

QTreeWidgetItem* MailBoxDialog::findFolderItem(const QString& path) const
{
    QTreeWidgetItem* found = nullptr;
    // Each name descends to the first child with that text; a missing step gives null, and an
    // empty path also gives null because found is never set.
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        QTreeWidgetItem* next = nullptr;
        const int count = found ? found->childCount() : tree_->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = found ? found->child(i) : tree_->topLevelItem(i);
            if (child->text(0) == name)
                next = child;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

void MailBoxDialog::addChildren(QTreeWidgetItem* parent, const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Any error ends the scan quietly; only directories become items, so mail files never appear
    // in the tree.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            names.push_back(it->path().filename().string());
    // Names are sorted, so the order does not depend on how the file system lists them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(name));
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        addChildren(item, folder + "/" + name);
    }
}

void MailBoxDialog::BuildTree()
{
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    // Cleared because clear deletes the items selected_ may point to.
    selected_ = nullptr;
    addChildren(nullptr, MailRootFolder());
    tree_->setUpdatesEnabled(true);
}

void MailBoxDialog::ShowFolder(QTreeWidgetItem* item)
{
    list_->clear();
    selected_ = item;
    if (!item)
        return;
    int n = 0;
    // Rows are numbered from 1 in the order ListMailFolder returns.
    for (const MailRow& row : ListMailFolder(folderOf(item))) {
        auto* line = new QTreeWidgetItem(list_);
        line->setText(0, QString::number(++n));
        line->setText(1, QString::fromStdString(row.title));
        line->setText(2, QString::fromStdString(row.peerId));
        line->setText(3, QString::fromStdString(row.date));
        for (int c = 0; c < 4; ++c)
            line->setTextAlignment(c, Qt::AlignCenter);
    }
}

void MailBoxDialog::ShowMail(int row)
{
    QTreeWidgetItem* line = list_->topLevelItem(row);
    list_->setCurrentItem(line);
    enableMailButtons(line != nullptr);
    if (!line || !selected_)
        return;
    // The file path is rebuilt from the listed folder, the title column and MAIL_EXTENSION, so a
    // mail's file name is its title.
    currentMailPath_ = folderOf(selected_) + "/" + line->text(1).toStdString() + MAIL_EXTENSION;
    const auto record = ReadMailFile(currentMailPath_);
    // An unreadable file leaves the panes and the current peer and title as they were.
    if (!record)
        return;
    // Each text is bounded by its field and converted from the system code page.
    currentPeerId_ = kvo::fromAnsi(fieldText(record->peerId));
    currentTitle_ = kvo::fromAnsi(fieldText(record->title));
    header_->setPlainText(kvo::displayableText(QString::fromStdString(
        "ID : " + currentPeerId_ + "  Date : " + kvo::fromAnsi(fieldText(record->date)) +
        "\r\nTitle : " + currentTitle_)));
    body_->setPlainText(kvo::displayableText(QString::fromStdString(kvo::fromAnsi(fieldText(record->body)))));
}

void MailBoxDialog::OnGetMail()
{
    GetMail(*module_.requests, MailBoxFolder());
    showMailBoxFolder();
    enableMailButtons(false);
}

void MailBoxDialog::showMailBoxFolder()
{
    // Fetched mail always lands in the mail box folder: the list shows that folder, so what was
    // fetched is seen without a click on it.
    QTreeWidgetItem* item = findFolderItem(QString::fromStdString(fs::path(MailBoxFolder()).filename().string()));
    // If the mail box folder is not in the tree, nothing is selected or listed.
    if (!item)
        return;
    tree_->setCurrentItem(item);
    ShowFolder(item);
    clearPanes();
}

void MailBoxDialog::OnNewMail()
{
    // New mail is posted to the manager rather than composed here.
    kvo::postMessage(manager_.hwnd(), WM_ACSRYMNGR_NEW_MAIL, 0, 0);
    enableMailButtons(false);
}

void MailBoxDialog::OnReply()
{
    enableMailButtons(false);
    // The prefix is added every time, so replying to "[Re]x" gives "[Re][Re]x".
    manager_.RunMailCompose(currentPeerId_, "[Re]" + currentTitle_);
}

void MailBoxDialog::OnDelete()
{
    enableMailButtons(false);
    // The buttons are disabled before the question, so a No also leaves no mail chosen.
    if (kvo::prompter().messageBox(0, "Delete the selected mail?", "kavuno", kvo::MB_YESNO | kvo::MB_ICONWARNING) !=
        kvo::IDYES)
        return;
    std::error_code ec;
    // An empty path is skipped, removal errors are ignored, and the list is reloaded from disk
    // either way.
    if (!currentMailPath_.empty())
        fs::remove(currentMailPath_, ec);
    currentMailPath_.clear();
    ShowFolder(selected_);
    clearPanes();
}

QTreeWidgetItem* MailBoxDialog::OnNewFolder(QTreeWidgetItem* under)
{
    if (!under)
        return nullptr;
    // Made inside the folder of the item it is shown under, so the tree and the disk agree.
    const std::string name = CreateNewMailFolder(folderOf(under));
    // An empty name means nothing was created, so the tree is left unchanged.
    if (name.empty())
        return nullptr;
    auto* item = new QTreeWidgetItem(under);
    item->setText(0, QString::fromStdString(name));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    under->setExpanded(true);
    tree_->setCurrentItem(item);
    return item;
}

void MailBoxDialog::OnDeleteFolder(QTreeWidgetItem* item)
{
    if (!item || kvo::prompter().messageBox(0, "Delete the selected folder?", "kavuno", kvo::MB_YESNO) != kvo::IDYES)
        return;
    // The callback gets a subfolder's path and answers whether to go on. When the result is false,
    // the item stays in the tree.
    const bool gone = DeleteMailFolder(folderOf(item), [](const std::string& sub) {
        return kvo::prompter().messageBox(0, "The folder \"" + fs::path(sub).filename().string() +
                                                 "\" and everything in it will be deleted too. Go on?",
                                          "kavuno", kvo::MB_YESNO | kvo::MB_ICONWARNING) == kvo::IDYES;
    });
    if (!gone)
        return;
    // If the listed folder is the deleted one or inside it, selected_ is cleared before the
    // delete, so it never points at a freed item.
    for (QTreeWidgetItem* p = selected_; p; p = p->parent())
        if (p == item) {
            selected_ = nullptr;
            list_->clear();
            clearPanes();
            break;
        }
    // Deleting the item also removes its children from the tree.
    delete item;
}

bool MailBoxDialog::RenameFolder(QTreeWidgetItem* item, const QString& newName)
{
    // Top-level folders cannot be renamed, and an empty or unchanged name does nothing.
    if (!item || !item->parent() || newName.isEmpty() || newName == item->text(0))
        return false;
    const std::string parent = folderOf(item->parent());
    if (!RenameMailFolder(parent, item->text(0).toStdString(), newName.toStdString()))
        return false;
    QSignalBlocker block(tree_);
    item->setText(0, newName);
    return true;
}

void MailBoxDialog::BeginDrag(int row)
{
    QTreeWidgetItem* line = list_->topLevelItem(row);
    if (!line)
        return;
    dragTitle_ = line->text(1);
    dragging_ = true;
}

void MailBoxDialog::DropOnFolder(QTreeWidgetItem* item)
{
    // A drop does nothing unless a drag began in this list, a folder is listed and a target is
    // given.
    if (!dragging_ || !selected_ || !item)
        return;
    // Cleared before the same-folder check, so a drop on the source folder still ends the drag.
    dragging_ = false;
    const std::string from = folderOf(selected_), to = folderOf(item);
    if (from == to)
        return;
    // The callback is asked when the target folder already has a mail with that title; Yes
    // overwrites it.
    MoveMail(from, to, dragTitle_.toStdString(), [] {
        return kvo::prompter().messageBox(0, "File already exist. Overwrite?", "kavuno",
                                          kvo::MB_YESNO | kvo::MB_ICONWARNING) == kvo::IDYES;
    });
    // The source folder is reloaded because the moved mail has left it.
    ShowFolder(selected_);
    clearPanes();
    setCursor(Qt::ArrowCursor);
}

} // namespace kvo::acsry
