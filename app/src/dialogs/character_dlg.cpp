/*
 * Builds a modeless dialog that lists a folder's bitmap files, previews the selected one and hands
 * its path to the owner. SetFolder adds a trailing slash and refills the list. Row changes drive
 * the preview, and SelectedFile joins the folder with the stored file name. WA_DeleteOnClose makes
 * every close delete the dialog, and the destructor then calls CharacterDialogGone.
 */
#include "character_dlg.h"

#include "dialogs/browse_folder.h"

#include "kvo/skin/picture_file.h"
#include "kvo/window_helpers.h"

#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

CCharacterDlg::CCharacterDlg(CharacterDlgOwner& owner, const QString& folder, QWidget* parent)
    : QDialog(parent), owner_(owner)
{
    setWindowTitle(QStringLiteral("Select Character"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    folder_ = new QLineEdit(this);
    folder_->setReadOnly(true);
    auto* select = new QPushButton(QStringLiteral("Select"), this);
    grid->addWidget(folder_, 0, 0);
    grid->addWidget(select, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Character Bitmap\n(160 x 120 24Bits)"), this), 1, 0, 1, 2);
    list_ = new QListWidget(this);
    list_->setFixedWidth(150);
    grid->addWidget(list_, 2, 0);
    preview_ = new QLabel(this);
    preview_->setFixedSize(160, 120);
    preview_->setFrameShape(QFrame::Box);
    grid->addWidget(preview_, 2, 1);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // OK is created and wired to apply and close, but stays hidden; Apply and Close are the
    // visible buttons.
    ok->hide();
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    grid->addWidget(apply, 3, 0);
    grid->addWidget(closeButton, 3, 1);

    connect(list_, &QListWidget::currentRowChanged, this, [this] { showPreview(); });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        Apply();
        close();
    });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(select, &QPushButton::clicked, this, [this] {
        char path[kBrowsePathSize];
        // The current folder goes in as preselect, so the browser opens there and remembers it; a
        // cancelled browse leaves the folder unchanged.
        if (BrowseForFolder(path, QStringLiteral("Select Directory"), this, nullptr, Folder().toLocal8Bit().constData()))
            SetFolder(QString::fromLocal8Bit(path));
    });
    SetFolder(folder);
    CenterWindowOnScreen(this);
}

CCharacterDlg::~CCharacterDlg() { owner_.CharacterDialogGone(); }

void CCharacterDlg::SetFolder(const QString& folder)
{
    // The trailing slash lets SelectedFile join folder and file name by plain concatenation.
    folder_->setText(folder.endsWith(u'/') ? folder : folder + u'/');
    FillList();
}

QString CCharacterDlg::Folder() const { return folder_->text(); }

void CCharacterDlg::FillList()
{
    list_->clear();
    const QDir dir(Folder());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // Only the last three characters are compared, ignoring case, so "a.BMP" is listed; hidden
        // files are included and names come sorted.
        if (name.size() >= 3 && name.right(3).compare(QStringLiteral("bmp"), Qt::CaseInsensitive) == 0) {
            const int dot = name.lastIndexOf(u'.');
            // The shown name drops everything from the last dot; a name whose only dot is first,
            // such as ".bmp", is shown whole.
            auto* item = new QListWidgetItem(dot > 0 ? name.left(dot) : name, list_);
            // File names are case-sensitive here: the file is found by its own name.
            item->setData(Qt::UserRole, name);
        }
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    // Runs even for an empty list, so the preview is cleared when the folder has no pictures.
    showPreview();
}

QString CCharacterDlg::SelectedFile() const
{
    const QListWidgetItem* item = list_->currentItem();
    return item ? Folder() + item->data(Qt::UserRole).toString() : QString();
}

void CCharacterDlg::Apply()
{
    owner_.LoadSelfCharacter(SelectedFile().toStdString());
    owner_.SelectCharacterInput();
}

void CCharacterDlg::showPreview()
{
    QImage picture;
    const QString file = SelectedFile();
    if (file.isEmpty() || !LoadPictureFile(file, &picture)) {
        preview_->clear();
        return;
    }
    // The picture is stretched to the label's 160 x 120 size without keeping its aspect ratio.
    preview_->setPixmap(QPixmap::fromImage(picture.scaled(preview_->size())));
}

void CCharacterDlg::keyPressEvent(QKeyEvent* event)
{
    // These keys close the dialog, which deletes it, instead of passing to QDialog's default key
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
