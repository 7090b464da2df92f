/*
 * Builds three configuration pages and the helpers they use: Images Options, Advanced Options and
 * About, plus a colour button, a transition picker and a licence viewer. Each page's load reads
 * the whole SaverSettings, sets its widgets, and then reapplies the enable rules between options.
 * Each save reads the stored settings again and overwrites only the fields that page owns. It
 * writes them with a tag naming the page and syncs the store at once. Checks between options go
 * through setRule, so a disabled option is always saved unchecked.
 */
#include "option_pages.h"

#include "saver_settings.h"
#include "static_link.h"
#include "transition_plan.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#ifndef VISTRELLE_VERSION_MAJOR
// Fallback version numbers when the build does not define them; the About page then shows 0.0.0.
#define VISTRELLE_VERSION_MAJOR 0
#define VISTRELLE_VERSION_MINOR 0
#define VISTRELLE_VERSION_PATCH 0
#endif

namespace vistrelle {
namespace {

// The id becomes the object name, so the box can be found with findChild.
QCheckBox* checkBox(QWidget* parent, const char* id, const QString& text, const QString& tip)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(id));
    box->setToolTip(tip);
    return box;
}

// Disabling also unchecks the box; enabling leaves its check state as it was.
void setRule(QCheckBox* box, bool enabled)
{
    if (!enabled)
        box->setChecked(false);
    box->setEnabled(enabled);
}

// Draws a rounded square with a sun disc and a hill polygon. The corner radius uses integer
// division: size 32 gives 5.
QPixmap saverIcon(int size)
{
    QPixmap icon(size, size);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 60, 140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(0, 0, size, size, size / 6, size / 6);
    p.setBrush(QColor(255, 220, 90));
    p.drawEllipse(QRectF(size * 0.55, size * 0.15, size * 0.25, size * 0.25));
    p.setBrush(QColor(60, 150, 80));
    const QPointF hills[] = {{0, double(size)}, {size * 0.35, size * 0.45}, {size * 0.6, size * 0.75},
                             {size * 0.8, size * 0.55}, {double(size), double(size)}};
    p.drawPolygon(hills, 5);
    return icon;
}

} // namespace

// A click opens the prompts' colour picker starting from the current colour; if the picker reports
// no choice, the colour is unchanged.
ColorButton::ColorButton(const char* id, SheetPrompts& prompts, QWidget* parent) : QPushButton(parent), prompts_(prompts)
{
    setObjectName(QLatin1String(id));
    setFixedWidth(48);
    connect(this, &QPushButton::clicked, this, [this] {
        QColor c = color_;
        if (prompts_.pickColor(this, c))
            setColor(c);
    });
}

// The colour is shown as a 28 by 14 swatch icon.
void ColorButton::setColor(const QColor& c)
{
    color_ = c;
    QPixmap swatch(28, 14);
    swatch.fill(c);
    setIcon(swatch);
    setIconSize(swatch.size());
}

// AddItem appends, so row n is transition n. Row n is checked when bit n of the mask is set: mask
// 5 checks rows 0 and 2.
TransitionsDlg::TransitionsDlg(int mask, SheetPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts), list_(new ListCtrlEx(this)), mask_(mask)
{
    setWindowTitle(QStringLiteral("Transition Effects"));
    auto* layout = new QVBoxLayout(this);
    list_->setObjectName("1119");
    list_->setColumnCount(1);
    list_->setHeaderHidden(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int n = 0; n < kTransitionCount; ++n) {
        list_->AddItem(n, 0, QString::fromLatin1(transitionName(n)));
        QTreeWidgetItem* item = list_->topLevelItem(n);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, (uint32_t(mask) & (1u << n)) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* all = buttons->addButton(QStringLiteral("&Enable All"), QDialogButtonBox::ActionRole);
    all->setObjectName("3");
    layout->addWidget(buttons);
    connect(all, &QPushButton::clicked, this, [this] { enableAll(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TransitionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TransitionsDlg::reject);
    resize(300, 520);
}

void TransitionsDlg::enableAll()
{
    for (int n = 0; n < list_->topLevelItemCount(); ++n)
        list_->topLevelItem(n)->setCheckState(0, Qt::Checked);
}

// The mask is rebuilt from the check boxes. An empty mask is refused with a message, and the
// dialog stays open with mask_ unchanged.
void TransitionsDlg::accept()
{
    int mask = 0;
    for (int n = 0; n < list_->topLevelItemCount(); ++n)
        if (list_->topLevelItem(n)->checkState(0) == Qt::Checked)
            mask |= 1 << n;
    if (mask == 0) {
        prompts_.message(this, QStringLiteral("You must select at least one transition effect"));
        return;
    }
    mask_ = mask;
    QDialog::accept();
}

// Lines end in CRLF.
QString LicenseDlg::licenseText()
{
    return QStringLiteral(
        "Vistrelle Screen Saver - Software License\r\n"
        "Copyright the Vistrelle authors. All Rights Reserved.\r\n\r\n"
        "TERMS OF USE. You may install and use this software on any number of computers for your own use.\r\n\r\n"
        "DISTRIBUTION. You may copy and give away this software in its original, unmodified form, "
        "without charge, together with this license.\r\n\r\n"
        "RESTRICTIONS. You may not sell this software, nor modify, translate or take apart its programs "
        "except as the law allows.\r\n\r\n"
        "DISCLAIMER OF WARRANTY. This software is provided \"as is\", without warranty of any kind. "
        "In no event shall the authors be liable for any damage arising from its use.\r\n\r\n"
        "Before relying on this software, test it on your own computer and keep backups of your pictures and music.\r\n");
}

LicenseDlg::LicenseDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Software License"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(licenseText(), this);
    text->setObjectName("1078");
    text->setReadOnly(true);
    layout->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    resize(480, 360);
}

// Builds the three groups. The enable rules are connected to clicked, which only user clicks emit.
// That is why load calls applyRules itself after it sets the boxes.
ImgOptPage::ImgOptPage(QSettings& store, SheetPrompts& prompts) : SaverPage(store, prompts)
{
    auto* layout = new QVBoxLayout(this);
    auto* order = new QGroupBox(QStringLiteral("Slide Show"), this);
    auto* ol = new QGridLayout(order);
    random_ = checkBox(order, "1008", QStringLiteral("Choose images Randomly"),
                       QStringLiteral("If selected Vistrelle displays the images randomly, if not selected images are displayed sequentially (ordered by file name)"));
    saveLast_ = checkBox(order, "1047", QStringLiteral("Restart slideshow from last image displayed"),
                         QStringLiteral("If selected Vistrelle saves the index of the last image shown, in this way when it restarts it begins from the next image instead of to start the show from the beginning."));
    reset_ = new QPushButton(QStringLiteral("Reset"), order);
    reset_->setObjectName("1067");
    reset_->setToolTip(QStringLiteral("Reset current image index, in this way the show will start again from the beginning."));
    noTransitions_ = checkBox(order, "1048", QStringLiteral("Disable transition effects"),
                              QStringLiteral("If selected Vistrelle doesn't use transition effects between images."));
    auto* transitions = new QPushButton(QStringLiteral("&Transitions..."), order);
    transitions->setObjectName("1116");
    transitions->setToolTip(QStringLiteral("Click here to enable/disable each transition effect"));
    ol->addWidget(random_, 0, 0);
    ol->addWidget(saveLast_, 1, 0);
    ol->addWidget(reset_, 1, 1);
    ol->addWidget(noTransitions_, 2, 0);
    ol->addWidget(transitions, 2, 1);
    layout->addWidget(order);

    auto* size = new QGroupBox(QStringLiteral("Image Size"), this);
    auto* sl = new QVBoxLayout(size);
    enlarge_ = checkBox(size, "1000", QStringLiteral("Enlarge small images to screen size"),
                        QStringLiteral("If selected Vistrelle enlarges small images to fit to screen size"));
    reduce_ = checkBox(size, "1001", QStringLiteral("Reduce big images to screen size"),
                       QStringLiteral("If selected Vistrelle reduces big images to fit to screen size"));
    randPos_ = checkBox(size, "1049", QStringLiteral("Show small images randomly on the screen"),
                        QStringLiteral("If selected the images smaller than screen are shown in random positions. If not selected they are always shown in the center."));
    for (QCheckBox* b : {enlarge_, reduce_, randPos_})
        sl->addWidget(b);
    layout->addWidget(size);

    auto* info = new QGroupBox(QStringLiteral("Image Informations"), this);
    auto* il = new QGridLayout(info);
    showName_ = checkBox(info, "1050", QStringLiteral("Show file name"),
                         QStringLiteral("If selected Vistrelle shows the file name of the current image."));
    fullPath_ = checkBox(info, "1051", QStringLiteral("Show name with full path"),
                         QStringLiteral("If selected Vistrelle shows the file name complete with full path."));
    showDate_ = checkBox(info, "1052", QStringLiteral("Show file date"),
                         QStringLiteral("If selected Vistrelle shows last modification date of the image file."));
    creation_ = checkBox(info, "1060", QStringLiteral("Show file creation date"),
                         QStringLiteral("If selected Vistrelle shows the file creation date instead of last modification date."));
    longDate_ = checkBox(info, "1053", QStringLiteral("Show date in extended format"),
                         QStringLiteral("If selected Vistrelle shows the date in extended format."));
    showTime_ = checkBox(info, "1054", QStringLiteral("Show file time"),
                         QStringLiteral("If selected Vistrelle shows also file time in addition to file date."));
    il->addWidget(showName_, 0, 0);
    il->addWidget(fullPath_, 0, 1);
    il->addWidget(showDate_, 1, 0);
    il->addWidget(creation_, 1, 1);
    il->addWidget(longDate_, 2, 0);
    il->addWidget(showTime_, 2, 1);
    auto* colours = new QGridLayout;
    back_ = new ColorButton("1055", prompts, info);
    text_ = new ColorButton("1056", prompts, info);
    outline_ = new ColorButton("1057", prompts, info);
    back_->setToolTip(QStringLiteral("Configure background color. This color is used to fill those screen parts not used by images."));
    text_->setToolTip(QStringLiteral("Configure text color for informations about images."));
    outline_->setToolTip(QStringLiteral("Configure outline color for text with informations about images."));
    size_ = new QSpinBox(info);
    size_->setObjectName("1058");
    size_->setRange(4, 1000);
    size_->setToolTip(QStringLiteral("Height in pixels for text with informations about images."));
    colours->addWidget(new QLabel(QStringLiteral("Background color:"), info), 0, 0);
    colours->addWidget(back_, 0, 1);
    colours->addWidget(new QLabel(QStringLiteral("Text color:"), info), 0, 2);
    colours->addWidget(text_, 0, 3);
    colours->addWidget(new QLabel(QStringLiteral("Outline color:"), info), 1, 0);
    colours->addWidget(outline_, 1, 1);
    colours->addWidget(new QLabel(QStringLiteral("Text height:"), info), 1, 2);
    colours->addWidget(size_, 1, 3);
    il->addLayout(colours, 3, 0, 1, 2);
    layout->addWidget(info);
    layout->addStretch(1);

    connect(enlarge_, &QCheckBox::clicked, this, [this] { enlargeRule(); });
    connect(showName_, &QCheckBox::clicked, this, [this] { nameRule(); });
    connect(showDate_, &QCheckBox::clicked, this, [this] { dateRule(); });
    connect(random_, &QCheckBox::clicked, this, [this] { randomRule(); });
    connect(saveLast_, &QCheckBox::clicked, this, [this] { reset_->setEnabled(saveLast_->isChecked()); });
    // Writes LastImageIndex -1 and syncs at once, independent of the page's own save.
    connect(reset_, &QPushButton::clicked, this, [this] {
        writeSettingInt(store_, "LastImageIndex", -1);
        store_.sync();
        message(QStringLiteral("Current image index has been reset, the show will start from the first image."));
    });
    connect(transitions, &QPushButton::clicked, this, [this] { chooseTransitions(); });
}

// A random position only applies to pictures that are not enlarged, so it is off while enlarging
// is on.
void ImgOptPage::enlargeRule() { setRule(randPos_, !enlarge_->isChecked()); }
void ImgOptPage::nameRule() { setRule(fullPath_, showName_->isChecked()); }
void ImgOptPage::dateRule()
{
    for (QCheckBox* b : {longDate_, creation_, showTime_})
        setRule(b, showDate_->isChecked());
}
// Random order has no last position to resume from, so it clears saveLast. Reset then follows
// saveLast's new state.
void ImgOptPage::randomRule()
{
    setRule(saveLast_, !random_->isChecked());
    reset_->setEnabled(saveLast_->isChecked());
}

// randomRule runs last among these, because the Reset button depends on saveLast, which it may
// clear.
void ImgOptPage::applyRules()
{
    enlargeRule();
    dateRule();
    nameRule();
    randomRule();
}

void ImgOptPage::load()
{
    const SaverSettings v = readSaverSettings(store_);
    random_->setChecked(v.random);
    saveLast_->setChecked(v.saveLastImage);
    noTransitions_->setChecked(v.noTransitions);
    randPos_->setChecked(v.randPositions);
    reduce_->setChecked(v.reduceBig);
    enlarge_->setChecked(v.enlargeSmall);
    effectEnable_ = v.effectEnable;
    // showFileName: 1 is the name only, 2 is the name with its full path.
    showName_->setChecked(v.showFileName == 1 || v.showFileName == 2);
    fullPath_->setChecked(v.showFileName == 2);
    // showFileDate: 1 is the modified date, 2 the creation date, 3 the modified date in long form,
    // 4 the creation date in long form.
    showDate_->setChecked(v.showFileDate >= 1 && v.showFileDate <= 4);
    creation_->setChecked(v.showFileDate == 2 || v.showFileDate == 4);
    longDate_->setChecked(v.showFileDate == 3 || v.showFileDate == 4);
    showTime_->setChecked(v.showFileTime);
    back_->setColor(colorFromColorRef(v.backColor));
    text_->setColor(colorFromColorRef(v.fileNameColor));
    outline_->setColor(colorFromColorRef(v.fileNameBColor));
    // Clamped to the spin box range, so a stored value outside it shows at the nearest limit.
    size_->setValue(std::clamp(v.fileNameSize, 4, 1000));
    applyRules();
}

bool ImgOptPage::save()
{
    // Reads the stored settings first, so fields owned by other pages keep their stored values.
    SaverSettings v = readSaverSettings(store_);
    v.random = random_->isChecked();
    v.saveLastImage = saveLast_->isChecked();
    v.noTransitions = noTransitions_->isChecked();
    v.randPositions = randPos_->isChecked();
    v.reduceBig = reduce_->isChecked();
    v.enlargeSmall = enlarge_->isChecked();
    // The mask chosen in the transition dialog is held in effectEnable_ until this save writes it.
    v.effectEnable = effectEnable_;
    // fullPath is unchecked whenever showName is, so this gives 0, 1 or 2.
    v.showFileName = int(showName_->isChecked()) + int(fullPath_->isChecked());
    const int date = int(showDate_->isChecked()), extended = int(longDate_->isChecked());
    // This inverts the decoding in load. Date alone gives 1 and with long form 3; with creation,
    // date gives 2 and long form 4. With no date, creation and long form are disabled and
    // unchecked, so the result is 0.
    v.showFileDate = creation_->isChecked() ? 2 * (date + extended) : date + 2 * extended;
    v.showFileTime = showTime_->isChecked();
    v.backColor = colorRefFromColor(back_->color());
    v.fileNameColor = colorRefFromColor(text_->color());
    v.fileNameBColor = colorRefFromColor(outline_->color());
    v.fileNameSize = size_->value();
    writeSaverSettings(store_, v, kWrittenByImagesOptions);
    store_.sync();
    return true;
}

// The run hook can stand in for exec. The mask is taken only when the result is Accepted.
void ImgOptPage::chooseTransitions(const std::function<int(TransitionsDlg&)>& run)
{
    TransitionsDlg dialog(effectEnable_, prompts_, this);
    const int result = run ? run(dialog) : dialog.exec();
    if (result == QDialog::Accepted)
        effectEnable_ = dialog.mask();
}

AdvOptPage::AdvOptPage(QSettings& store, SheetPrompts& prompts) : SaverPage(store, prompts)
{
    auto* layout = new QVBoxLayout(this);
    auto* show = new QGroupBox(QStringLiteral("Slide Show"), this);
    show->setObjectName("1100");
    auto* sl = new QVBoxLayout(show);
    keyCmd_ = checkBox(show, "1074", QStringLiteral("Enable keyboard commands (Space: pause, Enter: next, Left: back)"),
                       QStringLiteral("If selected you can pause/restart the slideshow by pressing Space Bar, go to the next image by pressing the Enter key"));
    mouseCmd_ = checkBox(show, "1075", QStringLiteral("Enable mouse commands (left: pause, right: next)"),
                         QStringLiteral("If selected you can pause/restart the slideshow by pressing the left mouse button, go to the next image by pressing the right mouse button"));
    rebuild_ = checkBox(show, "1079", QStringLiteral("Rebuild the image list when all images have been shown"),
                        QStringLiteral("If selected, when the file list is empty because all images have been shown, Vistrelle reads the list from disk. In this way it can include the new files in the show and remove files no more available."));
    wallpaper_ = checkBox(show, "1146", QStringLiteral("Set the current image as wallpaper on exit"),
                          QStringLiteral("If selected Vistrelle, before ending, will set the current image as desktop wallpaper"));
    for (QCheckBox* b : {keyCmd_, mouseCmd_, rebuild_, wallpaper_})
        sl->addWidget(b);
    layout->addWidget(show);
    auto* exits = new QGroupBox(QStringLiteral("Screen Saver Exits On"), this);
    exits->setObjectName("1099");
    auto* el = new QVBoxLayout(exits);
    exitMove_ = checkBox(exits, "1071", QStringLiteral("Mouse Move"), QStringLiteral("If selected screen saver ends if mouse is moved"));
    exitClick_ = checkBox(exits, "1072", QStringLiteral("Mouse Click"),
                          QStringLiteral("If selected screen saver ends if a mouse button is pressed"));
    exitKey_ = checkBox(exits, "1073", QStringLiteral("Key Pressed"), QStringLiteral("If selected screen saver ends if a key is pressed"));
    for (QCheckBox* b : {exitMove_, exitClick_, exitKey_})
        el->addWidget(b);
    layout->addWidget(exits);
    layout->addStretch(1);
    connect(exitClick_, &QCheckBox::clicked, this, [this] { mouseClickRule(); });
}

// Mouse commands are disabled while a mouse click ends the saver.
void AdvOptPage::mouseClickRule() { setRule(mouseCmd_, !exitClick_->isChecked()); }

void AdvOptPage::load()
{
    const SaverSettings v = readSaverSettings(store_);
    exitMove_->setChecked(v.exitMMove);
    exitClick_->setChecked(v.exitMClick);
    exitKey_->setChecked(v.exitKClick);
    keyCmd_->setChecked(v.keyCmd);
    mouseCmd_->setChecked(v.mouseCmd);
    rebuild_->setChecked(v.rebuildList);
    wallpaper_->setChecked(v.exitSetWallpaper);
    mouseClickRule();
}

// With no exit event chosen, the page shows a message, moves focus to the first box and returns
// false without writing anything.
bool AdvOptPage::save()
{
    if (!exitMove_->isChecked() && !exitClick_->isChecked() && !exitKey_->isChecked()) {
        message(QStringLiteral("At least one Screen Saver Exit Event must be selected ! Please select one or more options "
                               "and before going on."));
        exitMove_->setFocus();
        return false;
    }
    SaverSettings v = readSaverSettings(store_);
    v.exitMMove = exitMove_->isChecked();
    v.exitMClick = exitClick_->isChecked();
    v.exitKClick = exitKey_->isChecked();
    v.keyCmd = keyCmd_->isChecked();
    v.mouseCmd = mouseCmd_->isChecked();
    v.rebuildList = rebuild_->isChecked();
    v.exitSetWallpaper = wallpaper_->isChecked();
    writeSaverSettings(store_, v, kWrittenByAdvancedOptions);
    store_.sync();
    return true;
}

AboutPage::AboutPage(QSettings& store, SheetPrompts& prompts) : SaverPage(store, prompts)
{
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(this);
    frame->setObjectName("1090");
    auto* fl = new QVBoxLayout(frame);
    auto* icons = new QHBoxLayout;
    auto* left = new QLabel(frame);
    left->setObjectName("1091");
    left->setPixmap(saverIcon(32));
    auto* right = new QLabel(frame);
    right->setObjectName("1092");
    right->setPixmap(saverIcon(32));
    auto* version = new QLabel(QString("Vistrelle Version %1.%2.%3")
                                   .arg(VISTRELLE_VERSION_MAJOR)
                                   .arg(VISTRELLE_VERSION_MINOR)
                                   .arg(VISTRELLE_VERSION_PATCH),
                               frame);
    version->setObjectName("1019");
    QFont big = version->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    version->setFont(big);
    version->setAlignment(Qt::AlignCenter);
    icons->addWidget(left);
    icons->addWidget(version, 1);
    icons->addWidget(right);
    fl->addLayout(icons);
    for (const char* line : {"A slide-show screen saver for your own pictures and music.", "Written by the Vistrelle authors.",
                             "All Rights Reserved", "For Updates and Free Wallpapers visit my web site:"}) {
        auto* l = new QLabel(QString::fromLatin1(line), frame);
        l->setAlignment(Qt::AlignCenter);
        fl->addWidget(l);
    }
    const QString linkTip = QStringLiteral("Click here to activate link, or right click to copy the link into the clipboard");
    auto* site = new StaticLink(QStringLiteral("https://vistrelle.example.org/"), frame);
    site->setObjectName("1017");
    site->setLink(QStringLiteral("https://vistrelle.example.org/"));
    site->setToolTip(linkTip);
    site->setAlignment(Qt::AlignCenter);
    // Opening a link goes through the prompts' openUrl hook.
    site->openUrl = prompts.openUrl;
    fl->addWidget(site);
    auto* bugs = new QLabel(QStringLiteral("Report bugs and send suggestions: "), frame);
    bugs->setAlignment(Qt::AlignCenter);
    fl->addWidget(bugs);
    auto* contact = new StaticLink(QStringLiteral("https://vistrelle.example.org/contact"), frame);
    contact->setObjectName("1018");
    contact->setLink(QStringLiteral("https://vistrelle.example.org/contact"));
    contact->setToolTip(linkTip);
    contact->setAlignment(Qt::AlignCenter);
    contact->openUrl = prompts.openUrl;
    fl->addWidget(contact);
    auto* license = new QPushButton(QStringLiteral("&License..."), frame);
    license->setObjectName("1077");
    license->setToolTip(QStringLiteral("Click here for informations about the license agreement of this software"));
    fl->addWidget(license, 0, Qt::AlignCenter);
    layout->addWidget(frame, 1);
    auto* trouble = new QGroupBox(QStringLiteral("Troubleshooting, please include this file with bug every submission"), this);
    trouble->setObjectName("1098");
    auto* tl = new QVBoxLayout(trouble);
    trace_ = checkBox(trouble, "1036", QStringLiteral("Enable error logging on file Vistrelle.log"),
                      QStringLiteral("If selected, it enables logging of all error and of some informative messages in the file "
                                     "Vistrelle.log located in ~/.local/state/vistrelle. If you have problems enable this option and "
                                     "when screen saver exits open Vistrelle.log with a text editor. There you should find useful "
                                     "error messages."));
    tl->addWidget(trace_);
    layout->addWidget(trouble);
    connect(license, &QPushButton::clicked, this, [this] {
        LicenseDlg dialog(this);
        dialog.exec();
    });
}

// Any nonzero trace value shows as checked.
void AboutPage::load() { trace_->setChecked(readSaverSettings(store_).trace != 0); }

bool AboutPage::save()
{
    SaverSettings v = readSaverSettings(store_);
    v.trace = trace_->isChecked();
    writeSaverSettings(store_, v, kWrittenByAboutPage);
    store_.sync();
    return true;
}

} // namespace vistrelle
