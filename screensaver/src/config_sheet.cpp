/*
 * Builds the saver's settings dialog as a tab widget of five pages over one QSettings store.
 * desktopPrompts wraps Qt's standard dialogs in SheetPrompts callbacks, and the pages reach
 * messages, folder and colour pickers and URL opening only through the sheet's copy, so the
 * constructor can be handed a different set. Each page loads when the sheet is built. A page saves
 * when another tab is chosen, and the page on top saves when OK is pressed; a failed save keeps
 * that page in front. Cancel keeps the base QDialog behaviour.
 */
#include "config_sheet.h"

#include "folder_pages.h"
#include "option_pages.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vistrelle {

SheetPrompts desktopPrompts()
{
    SheetPrompts p;
    p.message = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Vistrelle Screen Saver"), text);
    };
    p.pickFolder = [](QWidget* parent, const QString& title, const QString& initial) {
        return QFileDialog::getExistingDirectory(parent, title, initial);
    };
    // Cancelling the colour dialog returns an invalid colour, so this prompt returns false and
    // leaves the caller's colour untouched.
    p.pickColor = [](QWidget* parent, QColor& colour) {
        const QColor chosen = QColorDialog::getColor(colour, parent);
        if (!chosen.isValid())
            return false;
        colour = chosen;
        return true;
    };
    p.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return p;
}

ConfigSheet::ConfigSheet(QSettings& store, SheetPrompts prompts, QWidget* parent)
    : QDialog(parent), prompts_(std::move(prompts))
{
    setWindowTitle(QStringLiteral("Vistrelle Screen Saver"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    // Captions below are matched to pages by index, so this list and the captions array must keep
    // the same order. Every page keeps a reference to prompts_, which is already built from the
    // member initialiser.
    pages_ = {new ImagesPage(store, prompts_), new ImgOptPage(store, prompts_), new AdvOptPage(store, prompts_),
              new SoundsPage(store, prompts_), new AboutPage(store, prompts_)};
    const char* captions[] = {"Images", "Images Options", "Advanced Options", "Sounds", "About"};
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i]->load();
        tabs_->addTab(pages_[i], QString::fromLatin1(captions[i]));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConfigSheet::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &ConfigSheet::showHelp);
    // Connected only after every tab is added. current_ starts at 0, which matches the first tab
    // being on top.
    connect(tabs_, &QTabWidget::currentChanged, this, &ConfigSheet::pageChanged);
    resize(560, 480);
}

void ConfigSheet::showHelp()
{
    prompts_.message(this, QStringLiteral("Try hovering the mouse over the item you want help on and a tooltip will appear !"));
}

void ConfigSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

// current_ is the page being left, and it must save before the new index is accepted. For example,
// page 0 is invalid and tab 3 is clicked: save fails, the tab goes back to 0 and current_ stays 0.
// switching_ ignores the currentChanged signal that setCurrentIndex raises while going back.
void ConfigSheet::pageChanged(int index)
{
    if (switching_)
        return;
    if (index != current_ && !pages_[std::size_t(current_)]->save()) {
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
}

// Only the page on top is saved here, because every other page saved when it was left. A failed
// save keeps the dialog open.
void ConfigSheet::accept()
{
    if (pages_[std::size_t(current_)]->save())
        QDialog::accept();
}

} // namespace vistrelle
