#pragma once
// The configuration sheet: five pages (Images, Images Options, Advanced Options, Sounds,
// About) over the saver's settings. A page writes its values when it is left for another page
// and, for the page on top, when OK is pressed; a page whose values are not valid says why
// and stays on top. Cancel writes nothing more.
// Owner: the GUI thread.
#include "sheet_prompts.h"

#include <QDialog>
#include <QSettings>
#include <QWidget>

#include <vector>

class QTabWidget;

namespace vistrelle {

class SaverPage : public QWidget {
public:
    SaverPage(QSettings& store, SheetPrompts& prompts, QWidget* parent = nullptr)
        : QWidget(parent), store_(store), prompts_(prompts) {}
    virtual void load() = 0;
    // Validation, then the writes; false (after saying why) keeps the page.
    virtual bool save() = 0;

protected:
    void message(const QString& text) { prompts_.message(this, text); }
    QSettings& store_;
    SheetPrompts& prompts_;
};

class ConfigSheet : public QDialog {
public:
    explicit ConfigSheet(QSettings& store, SheetPrompts prompts = desktopPrompts(), QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    SaverPage* page(int index) const { return pages_[std::size_t(index)]; }
    int pageCount() const { return int(pages_.size()); }
    SheetPrompts& prompts() { return prompts_; }
    // OK: the page on top writes; the sheet closes when it could.
    void accept() override;
    void showHelp();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pageChanged(int index);
    SheetPrompts prompts_;
    QTabWidget* tabs_;
    std::vector<SaverPage*> pages_;
    int current_ = 0;
    bool switching_ = false;
};

} // namespace vistrelle
