#pragma once
// The Images Options, Advanced Options and About pages, and the two dialogs they open:
// Transition Effects (each of the 25 effects on or off) and Software License.
// Owner: the GUI thread.
#include "config_sheet.h"
#include "list_ctrl_ex.h"

#include <QDialog>
#include <QPushButton>

class QCheckBox;
class QSpinBox;

namespace vistrelle {

// A button showing a colour; a click opens the colour chooser.
class ColorButton : public QPushButton {
public:
    ColorButton(const char* id, SheetPrompts& prompts, QWidget* parent);
    void setColor(const QColor& c);
    QColor color() const { return color_; }

private:
    SheetPrompts& prompts_;
    QColor color_;
};

class TransitionsDlg : public QDialog {
public:
    TransitionsDlg(int mask, SheetPrompts& prompts, QWidget* parent = nullptr);
    ListCtrlEx* list() const { return list_; }
    int mask() const { return mask_; }
    void enableAll();
    void accept() override;

private:
    SheetPrompts& prompts_;
    ListCtrlEx* list_;
    int mask_;
};

class LicenseDlg : public QDialog {
public:
    explicit LicenseDlg(QWidget* parent = nullptr);
    static QString licenseText();
};

class ImgOptPage : public SaverPage {
public:
    ImgOptPage(QSettings& store, SheetPrompts& prompts);
    void load() override;
    bool save() override;
    void applyRules();
    int effectEnable() const { return effectEnable_; }
    // Runs the Transition Effects dialog; `run` lets a test answer it.
    void chooseTransitions(const std::function<int(TransitionsDlg&)>& run = {});

private:
    void enlargeRule();
    void nameRule();
    void dateRule();
    void randomRule();
    QCheckBox *enlarge_, *reduce_, *random_, *noTransitions_, *showDate_, *longDate_, *showName_, *fullPath_, *showTime_,
        *randPos_, *saveLast_, *creation_;
    QSpinBox* size_;
    ColorButton *back_, *text_, *outline_;
    QPushButton* reset_;
    int effectEnable_ = -1;
};

class AdvOptPage : public SaverPage {
public:
    AdvOptPage(QSettings& store, SheetPrompts& prompts);
    void load() override;
    bool save() override;

private:
    void mouseClickRule();
    QCheckBox *exitMove_, *exitClick_, *exitKey_, *keyCmd_, *mouseCmd_, *rebuild_, *wallpaper_;
};

class AboutPage : public SaverPage {
public:
    AboutPage(QSettings& store, SheetPrompts& prompts);
    void load() override;
    bool save() override;

private:
    QCheckBox* trace_;
};

} // namespace vistrelle
