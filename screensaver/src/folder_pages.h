#pragma once
// The Images and Sounds pages and their folder list editor: a list of folders edited in
// place, with New, Delete, Move Up, Move Down and a browse button that starts in the folder
// chosen last. Owner: the GUI thread.
#include "config_sheet.h"

#include <QListWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vistrelle {

class FolderListEditor : public QWidget {
public:
    FolderListEditor(const QString& title, bool music, QSettings& store, SheetPrompts& prompts, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    // The entries, with one empty entry at the end for a new folder.
    void setFolders(const QStringList& folders);
    QStringList folders() const;  // the non-empty entries, in order
    void Browse();
    void addEntry();
    void removeEntry();
    void moveEntry(int by);

private:
    bool music_;
    QSettings& store_;
    SheetPrompts& prompts_;
    QListWidget* list_;
};

// Writes a folder list after checking every folder: a missing one is named (message 104)
// and nothing is written, so a save never stops part-way.
bool saveFolderList(QSettings& store, const QString& section, const QStringList& folders, QWidget* page,
                    SheetPrompts& prompts);

class ImagesPage : public SaverPage {
public:
    ImagesPage(QSettings& store, SheetPrompts& prompts);
    void load() override;
    bool save() override;
    void count();
    FolderListEditor* editor() const { return editor_; }

private:
    FolderListEditor* editor_;
    QCheckBox* recursive_;
    QSpinBox* delay_;
    QSlider* speed_;
    QLabel* count_;
};

class SoundsPage : public SaverPage {
public:
    SoundsPage(QSettings& store, SheetPrompts& prompts);
    void load() override;
    bool save() override;
    void count();
    void randomRule();
    FolderListEditor* editor() const { return editor_; }

private:
    FolderListEditor* editor_;
    QCheckBox *recursive_, *mid_, *wav_, *mp3_, *wma_, *random_, *saveLast_;
    QPushButton* reset_;
    QLabel* count_;
};

} // namespace vistrelle
