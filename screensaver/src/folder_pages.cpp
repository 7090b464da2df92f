/*
 * Provides the folder-list editor and the Images and Sounds pages of the settings sheet.
 * FolderListEditor shows editable rows that always end with a blank row for typing a new folder;
 * folders() returns the trimmed non-blank texts. Each page loads from readSaverSettings and the
 * stored path lists. Each save checks that every listed folder exists through saveFolderList, then
 * reads the current SaverSettings, changes only its own fields, writes them back and syncs the
 * store. The Count buttons scan the folders as currently edited, under a wait cursor. Browse
 * remembers the last folder chosen under the key "Img" or "Sound".
 */
#include "folder_pages.h"

#include "saver_settings.h"
#include "slide_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vistrelle {
namespace {

// Gives the box an object name and a tooltip; the sheet's Help message points users to these
// tooltips.
QCheckBox* checkBox(QWidget* parent, const char* id, const QString& text, const QString& tip)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(id));
    box->setToolTip(tip);
    return box;
}

// An empty tip leaves the button without a tooltip.
QPushButton* button(QWidget* parent, const char* id, const QString& text, const QString& tip = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(id));
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

// Restores the cursor on every way out of the scope that holds it, including early returns and
// exceptions.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

FolderListEditor::FolderListEditor(const QString& title, bool music, QSettings& store, SheetPrompts& prompts, QWidget* parent)
    : QWidget(parent), music_(music), store_(store), prompts_(prompts), list_(new QListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(title, this), 1);
    QPushButton* add = button(this, "new", QStringLiteral("New"));
    QPushButton* del = button(this, "delete", QStringLiteral("Delete"));
    QPushButton* up = button(this, "up", QStringLiteral("Move Up"));
    QPushButton* down = button(this, "down", QStringLiteral("Move Down"));
    QPushButton* browse = button(this, "browse", QStringLiteral("..."));
    for (QPushButton* b : {add, del, up, down, browse})
        top->addWidget(b);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    // Rows are edited in place by double-click, the edit key, or a click on the selected row.
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    connect(add, &QPushButton::clicked, this, [this] { addEntry(); });
    connect(del, &QPushButton::clicked, this, [this] { removeEntry(); });
    connect(up, &QPushButton::clicked, this, [this] { moveEntry(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveEntry(1); });
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
}

// Always adds one blank editable row after the folders; for example, {"C:/a"} gives two rows, the
// second empty.
void FolderListEditor::setFolders(const QStringList& folders)
{
    list_->clear();
    for (const QString& f : folders + QStringList{QString()}) {
        auto* item = new QListWidgetItem(f, list_);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

// Blank and whitespace-only rows, including the trailing blank row, are dropped. Duplicates are
// kept.
QStringList FolderListEditor::folders() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (const QString t = list_->item(i)->text().trimmed(); !t.isEmpty())
            out.push_back(t);
    return out;
}

// Inserts above the current row, or at the end when no row is current, then opens the new row for
// editing.
void FolderListEditor::addEntry()
{
    const int row = list_->currentRow() >= 0 ? list_->currentRow() : list_->count();
    auto* item = new QListWidgetItem(QString());
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list_->insertItem(row, item);
    list_->setCurrentItem(item);
    list_->editItem(item);
}

// With no current row, takeItem(-1) returns null and the delete does nothing. If the list is now
// empty or no longer ends with a blank row, it is rebuilt from folders(), which restores the
// trailing blank and drops other blank rows.
void FolderListEditor::removeEntry()
{
    delete list_->takeItem(list_->currentRow());
    if (list_->count() == 0 || !list_->item(list_->count() - 1)->text().isEmpty())
        setFolders(folders());
}

// by is -1 for Move Up and +1 for Move Down. A move with no current row, or one that would leave
// the list, is ignored.
void FolderListEditor::moveEntry(int by)
{
    const int row = list_->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= list_->count())
        return;
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
}

// Fills the current row, or the last row (normally the blank one) when none is current. The dialog
// starts at that row's text, else at the last stored path for this list. The start is cleared
// unless it names an existing directory.
void FolderListEditor::Browse()
{
    QListWidgetItem* item = list_->currentItem();
    if (!item && list_->count() > 0)
        item = list_->item(list_->count() - 1);
    const char* key = music_ ? "Sound" : "Img";
    QString initial = item ? item->text() : QString();
    if (initial.isEmpty())
        initial = readLastPath(store_, key);
    if (!QFileInfo(initial).isDir())
        initial.clear();
    const QString chosen = prompts_.pickFolder(this, QStringLiteral("Select Directory"), initial);
    if (!chosen.isEmpty()) {
        // An empty list gets one blank row to hold the choice.
        if (!item) {
            setFolders({});
            item = list_->item(0);
        }
        item->setText(chosen);
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
        // The last path is written and synced at once, so it is kept even if the sheet is later
        // cancelled.
        writeLastPath(store_, key, chosen);
        store_.sync();
        // A blank row that was filled is replaced so the list still ends with one.
        if (!list_->item(list_->count() - 1)->text().isEmpty())
            setFolders(folders());
    }
    list_->setFocus();
}

// Stops at the first folder that is not an existing directory, reports it, and writes nothing. An
// empty list passes and is written as empty.
bool saveFolderList(QSettings& store, const QString& section, const QStringList& folders, QWidget* page,
                    SheetPrompts& prompts)
{
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir()) {
            prompts.message(page, QString("Unable to find folder %1. Please enter an existing folder name and try again.")
                                      .arg(folder));
            return false;
        }
    }
    writePathList(store, section, folders);
    return true;
}

// Delay is limited to 1–3600 seconds and transition speed to 0–6.
ImagesPage::ImagesPage(QSettings& store, SheetPrompts& prompts) : SaverPage(store, prompts)
{
    auto* layout = new QVBoxLayout(this);
    auto* folders = new QGroupBox(QStringLiteral("Images"), this);
    folders->setObjectName("1084");
    auto* fl = new QVBoxLayout(folders);
    editor_ = new FolderListEditor(QStringLiteral("Images Folders:"), false, store, prompts, folders);
    editor_->list()->setObjectName("1003");
    editor_->list()->setToolTip(QStringLiteral("Insert here a list of folders where to get the images for the slide show"));
    fl->addWidget(editor_, 1);
    auto* countRow = new QHBoxLayout;
    recursive_ = checkBox(folders, "1004", QStringLiteral("Include sub-folders"),
                          QStringLiteral("If selected Vistrelle recursively finds all images in the sub-folders of the specified folder"));
    countRow->addWidget(recursive_, 1);
    countRow->addWidget(new QLabel(QStringLiteral("Images found:"), folders));
    count_ = new QLabel(QStringLiteral("-"), folders);
    count_->setObjectName("1024");
    countRow->addWidget(count_);
    QPushButton* countButton = button(folders, "1023", QStringLiteral("Count"),
                                      QStringLiteral("Counts jpg, gif and bmp files in the specified folder"));
    countRow->addWidget(countButton);
    fl->addLayout(countRow);
    layout->addWidget(folders, 1);

    auto* show = new QGroupBox(QStringLiteral("Slide Show"), this);
    show->setObjectName("1085");
    auto* grid = new QGridLayout(show);
    grid->addWidget(new QLabel(QStringLiteral("Delay between images:"), show), 0, 0);
    delay_ = new QSpinBox(show);
    delay_->setObjectName("1011");
    delay_->setRange(1, 3600);
    delay_->setToolTip(QStringLiteral("Enter here the delay (in seconds) between images"));
    grid->addWidget(delay_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("seconds"), show), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Transition speed:"), show), 1, 0);
    speed_ = new QSlider(Qt::Horizontal, show);
    speed_->setObjectName("1014");
    speed_->setRange(0, 6);
    speed_->setTickInterval(1);
    speed_->setTickPosition(QSlider::TicksBelow);
    speed_->setToolTip(QStringLiteral("Use this slider to control the speed of the transition effects"));
    grid->addWidget(new QLabel(QStringLiteral("Slow"), show), 1, 1);
    grid->addWidget(speed_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Fast"), show), 1, 3);
    grid->setColumnStretch(2, 1);
    layout->addWidget(show);
    connect(countButton, &QPushButton::clicked, this, [this] { count(); });
}

// Stored values are clamped into the widget ranges; for example, a stored delay of 0 shows as 1
// and a speed of 9 as 6.
void ImagesPage::load()
{
    const SaverSettings v = readSaverSettings(store_);
    editor_->setFolders(pictureFolders(store_, v));
    recursive_->setChecked(v.recursive != 0);
    delay_->setValue(std::clamp(v.delay, 1, 3600));
    speed_->setValue(std::clamp(v.speed, 0, 6));
}

// Unlike the Sounds page, this page refuses an empty folder list before it checks folders on disk.
bool ImagesPage::save()
{
    const QStringList folders = editor_->folders();
    if (folders.isEmpty()) {
        message(QStringLiteral("Images folder list can't be empty ! Please insert at least an existing folder name and try again."));
        editor_->list()->setFocus();
        return false;
    }
    if (!saveFolderList(store_, "Paths", folders, this, prompts_)) {
        editor_->list()->setFocus();
        return false;
    }
    // Read-modify-write: settings not shown on this page keep their stored values.
    SaverSettings v = readSaverSettings(store_);
    v.delay = delay_->value();
    v.recursive = recursive_->isChecked() ? 1 : 0;
    v.speed = speed_->value();
    writeSaverSettings(store_, v, kWrittenByImagesPage);
    store_.sync();
    return true;
}

// Counts from the unsaved editor contents and check box, not from the stored settings.
void ImagesPage::count()
{
    WaitCursor wait;
    const QStringList found = scanFolders(editor_->folders(), picturePatterns(), recursive_->isChecked());
    count_->setText(QString::number(found.size()));
}

SoundsPage::SoundsPage(QSettings& store, SheetPrompts& prompts) : SaverPage(store, prompts)
{
    auto* layout = new QVBoxLayout(this);
    auto* folders = new QGroupBox(QStringLiteral("Sounds"), this);
    folders->setObjectName("1101");
    auto* fl = new QVBoxLayout(folders);
    editor_ = new FolderListEditor(QStringLiteral("Sound Files Folders:"), true, store, prompts, folders);
    editor_->list()->setObjectName("1032");
    editor_->list()->setToolTip(QStringLiteral("Enter here a list of folders where to get the sound files to play"));
    fl->addWidget(editor_, 1);
    auto* countRow = new QHBoxLayout;
    recursive_ = checkBox(folders, "1028", QStringLiteral("Include sub-folders"),
                          QStringLiteral("If selected Vistrelle recursively finds all sound files in the sub-folders of the specified folder"));
    countRow->addWidget(recursive_, 1);
    countRow->addWidget(new QLabel(QStringLiteral("Files found:"), folders));
    count_ = new QLabel(QStringLiteral("-"), folders);
    count_->setObjectName("1033");
    countRow->addWidget(count_);
    // The Reset button starts enabled; load() calls randomRule, which sets its state.
    QPushButton* countButton = button(folders, "1023", QStringLiteral("Count"), QStringLiteral("Counts sound files in the specified folder"));
    countRow->addWidget(countButton);
    fl->addLayout(countRow);
    auto* kinds = new QHBoxLayout;
    mid_ = checkBox(folders, "1030", QStringLiteral("MID"), QStringLiteral("If selected Vistrelle looks for MID files"));
    wav_ = checkBox(folders, "1031", QStringLiteral("WAV"), QStringLiteral("If selected Vistrelle looks for WAV files"));
    mp3_ = checkBox(folders, "1035", QStringLiteral("MP3"),
                    QStringLiteral("If selected Vistrelle looks for MP3 files, Vistrelle can play MP3 files only if you have installed Media Player 6.0 or later"));
    wma_ = checkBox(folders, "1036", QStringLiteral("WMA"),
                    QStringLiteral("If selected Vistrelle looks for WMA files, Vistrelle can play WMA files only if you have installed Media Player 6.0 or later"));
    for (QCheckBox* b : {mid_, wav_, mp3_, wma_})
        kinds->addWidget(b);
    kinds->addStretch(1);
    fl->addLayout(kinds);
    layout->addWidget(folders, 1);

    auto* play = new QGroupBox(QStringLiteral("Play"), this);
    play->setObjectName("1102");
    auto* pl = new QVBoxLayout(play);
    random_ = checkBox(play, "1026", QStringLiteral("Play sound files randomly"),
                       QStringLiteral("If selected Vistrelle plays sound files randomly, if not selected sound files are played sequentially"));
    pl->addWidget(random_);
    auto* last = new QHBoxLayout;
    saveLast_ = checkBox(play, "1066", QStringLiteral("Restart play from last file played"),
                         QStringLiteral("If selected Vistrelle saves the index of the file played, in this way when it restarts it begins from the next file instead of to start playing from the beginning."));
    reset_ = button(play, "1068", QStringLiteral("Reset"),
                    QStringLiteral("Reset current sound file index, in this way the show will start again from the beginning."));
    last->addWidget(saveLast_, 1);
    last->addWidget(reset_);
    pl->addLayout(last);
    layout->addWidget(play);

    connect(countButton, &QPushButton::clicked, this, [this] { count(); });
    connect(random_, &QCheckBox::clicked, this, [this] { randomRule(); });
    // Reset is usable only while restart-from-last is ticked.
    connect(saveLast_, &QCheckBox::clicked, this, [this] { reset_->setEnabled(saveLast_->isChecked()); });
    // Writes -1 and syncs immediately, so Cancel does not undo a reset.
    connect(reset_, &QPushButton::clicked, this, [this] {
        writeSettingInt(store_, "LastSoundIndex", -1);
        store_.sync();
        message(QStringLiteral("Current sound file index has been reset, the show will start from the first file."));
    });
}

// Random play and restarting from the last file exclude each other. Ticking random clears and
// disables restart-from-last, and Reset follows restart-from-last.
void SoundsPage::randomRule()
{
    if (random_->isChecked())
        saveLast_->setChecked(false);
    saveLast_->setEnabled(!random_->isChecked());
    reset_->setEnabled(saveLast_->isChecked());
}

// When SndPaths is empty, the single soundsPath setting, if set, becomes the only folder.
void SoundsPage::load()
{
    const SaverSettings v = readSaverSettings(store_);
    QStringList folders = readPathList(store_, "SndPaths");
    if (folders.isEmpty() && !v.soundsPath.isEmpty())
        folders.push_back(v.soundsPath);
    editor_->setFolders(folders);
    recursive_->setChecked(v.sndRecursive != 0);
    random_->setChecked(v.sndRandom != 0);
    mid_->setChecked(v.includeMid != 0);
    wav_->setChecked(v.includeWav != 0);
    mp3_->setChecked(v.includeMP3 != 0);
    wma_->setChecked(v.includeWMA != 0);
    saveLast_->setChecked(v.saveLastSound != 0);
    // setChecked does not emit clicked, so the enabled states are set here from the loaded values.
    randomRule();
}

// No emptiness check: an empty sound folder list is saved as empty.
bool SoundsPage::save()
{
    if (!saveFolderList(store_, "SndPaths", editor_->folders(), this, prompts_)) {
        editor_->list()->setFocus();
        return false;
    }
    SaverSettings v = readSaverSettings(store_);
    // Each flag is stored as 1 or 0 through bool-to-int conversion.
    v.sndRecursive = recursive_->isChecked();
    v.sndRandom = random_->isChecked();
    v.includeMid = mid_->isChecked();
    v.includeWav = wav_->isChecked();
    v.includeMP3 = mp3_->isChecked();
    v.includeWMA = wma_->isChecked();
    v.saveLastSound = saveLast_->isChecked();
    writeSaverSettings(store_, v, kWrittenBySoundsPage);
    store_.sync();
    return true;
}

// Patterns come only from the ticked kinds, so the count follows the boxes as they are now, not as
// saved.
void SoundsPage::count()
{
    WaitCursor wait;
    QStringList patterns;
    if (mid_->isChecked())
        patterns << "*.mid" << "*.rmi";
    if (wav_->isChecked())
        patterns << "*.wav" << "*.snd" << "*.au" << "*.aif";
    if (mp3_->isChecked())
        patterns << "*.mp3" << "*.m3u";
    count_->setText(QString::number(scanFolders(editor_->folders(), patterns, recursive_->isChecked()).size()));
}

} // namespace vistrelle
