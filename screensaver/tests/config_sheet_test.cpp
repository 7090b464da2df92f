/*
 * Tests the settings sheet against a throwaway INI store. The `Sheet` fixture builds a temporary
 * folder tree holding a few empty files. It also replaces every prompt (message, folder picker,
 * colour chooser, URL opener) with lambdas that record what was asked and answer from fixture
 * fields, so pages run without real dialogs. `control()` finds widgets by object name within one
 * page. Tests change controls, then switch tabs, accept or call a page's save to trigger writing.
 * They check the store, or open a second sheet to see what loads. The ListCtrlEx tests at the end
 * cover sorting, cell shortening and column-width storage on their own.
 */
#include "config_sheet.h"
#include "folder_pages.h"
#include "list_ctrl_ex.h"
#include "option_pages.h"
#include "saver_settings.h"
#include "saver_test_app.h"
#include "static_link.h"

#include <kvo/testing/label_fit.h>
#include <kvo/testing/screenshot.h>
#include <kvo/testing/temp_dir.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace vistrelle;

namespace {

class Sheet : public ::testing::Test {
protected:
    // The shared application object is set up once for the suite, before any widget is made.
    static void SetUpTestSuite() { test::saverTestApp(); }

    Sheet()
    {
        // Each fixture gets its own temporary folder. "pics" holds four files and a "sub" folder
        // with one more; "more" stays empty.
        root = QString::fromStdString(dir.path());
        QDir().mkpath(root + "/pics/sub");
        QDir().mkpath(root + "/more");
        // The files are empty, so counting depends on names only. Later checks expect 2 without
        // sub-folders and 3 with them: c.txt is left out and b.PNG is counted.
        for (const char* name : {"pics/a.jpg", "pics/b.PNG", "pics/c.txt", "pics/sub/d.gif"}) {
            QFile f(root + "/" + name);
            f.open(QIODevice::WriteOnly);
        }
        // Messages are kept in order; tests check their number or the last one.
        prompts.message = [this](QWidget*, const QString& text) { messages.push_back(text); };
        // Records the title and starting folder it was given, and answers `pickerAnswer`, which is
        // empty until a test sets it.
        prompts.pickFolder = [this](QWidget*, const QString& title, const QString& initial) {
            pickerTitle = title;
            pickerInitial = initial;
            return pickerAnswer;
        };
        // Always reports a choice, and sets the colour to `colourAnswer`.
        prompts.pickColor = [this](QWidget*, QColor& c) {
            c = colourAnswer;
            return true;
        };
        // Every URL asked for is recorded, even when `openAnswer` is false and the open is
        // reported as failed.
        prompts.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString());
            return openAnswer;
        };
    }

    std::unique_ptr<ConfigSheet> open()
    {
        // Each sheet is built from the store as it stands now, so a second `open()` shows what the
        // first one saved.
        auto sheet = std::make_unique<ConfigSheet>(store, prompts);
        sheet->show();
        return sheet;
    }

    template <typename T>
    static T* control(ConfigSheet& sheet, int page, const char* id)
    {
        // The object name is looked up among the page's descendants only, so the same name on
        // another page is not found.
        T* c = sheet.page(page)->findChild<T*>(QLatin1String(id));
        // A missing control fails the test with its name and returns null.
        EXPECT_NE(c, nullptr) << id;
        return c;
    }

    static void setFolders(ConfigSheet& sheet, int page, const QStringList& folders)
    {
        auto* p = sheet.page(page);
        // Page 0 is taken as the Images page; any other page is treated as the Sounds page.
        if (auto* images = dynamic_cast<ImagesPage*>(p))
            images->editor()->setFolders(folders);
        else
            dynamic_cast<SoundsPage*>(p)->editor()->setFolders(folders);
    }

    // A missing key reads as 0, because an empty QVariant converts to 0.
    int value(const QString& key) { return store.value(key).toInt(); }

    kvo::test::TempDir dir;
    QString root;
    // The store is an INI file inside the fixture's temporary folder, so each test starts with no
    // keys.
    QSettings store{QString::fromStdString(dir.file("Vistrelle.conf")), QSettings::IniFormat};
    SheetPrompts prompts;
    QStringList messages;
    QString pickerTitle, pickerInitial, pickerAnswer;
    // The colour button's check expects 0x00FF00FF. Magenta has red and blue both 255, so this
    // holds whichever byte order red and blue take.
    QColor colourAnswer = Qt::magenta;
    QStringList opened;
    // Opening a URL succeeds unless a test turns this off.
    bool openAnswer = true;
};

} // namespace

TEST_F(Sheet, EveryPageSavesWhenLeftAndTheNextSheetLoadsWhatWasSaved)
{
    // One existing images folder lets the Images page be left without a refusal.
    store.setValue("Paths/Count", 1);
    store.setValue("Paths/Path0", root + "/pics");
    {
        auto sheet = open();
        EXPECT_EQ(sheet->windowTitle(), "Vistrelle Screen Saver");
        EXPECT_EQ(sheet->tabs()->count(), 5);
        // 15 and 3 are the values shown when the store has no Settings keys.
        EXPECT_EQ(control<QSpinBox>(*sheet, 0, "1011")->value(), 15);
        EXPECT_EQ(control<QSlider>(*sheet, 0, "1014")->value(), 3);
        control<QSpinBox>(*sheet, 0, "1011")->setValue(42);
        control<QSlider>(*sheet, 0, "1014")->setValue(5);
        control<QCheckBox>(*sheet, 0, "1004")->setChecked(false);
        sheet->tabs()->setCurrentIndex(1);  // Images is written as it is left
        // Leaving page 0 wrote its three controls; the unchecked box is stored as 0.
        EXPECT_EQ(value("Settings/Delay"), 42);
        EXPECT_EQ(value("Settings/Speed"), 5);
        EXPECT_EQ(value("Settings/Recursive"), 0);

        control<QCheckBox>(*sheet, 1, "1008")->click();  // Random off
        control<QCheckBox>(*sheet, 1, "1050")->click();  // show name
        control<QCheckBox>(*sheet, 1, "1051")->click();  // with full path
        control<QCheckBox>(*sheet, 1, "1052")->click();  // show date
        control<QCheckBox>(*sheet, 1, "1053")->click();  // long format
        control<QCheckBox>(*sheet, 1, "1054")->click();  // time
        control<QSpinBox>(*sheet, 1, "1058")->setValue(30);
        control<QPushButton>(*sheet, 1, "1056")->click();  // text colour: the chooser answers magenta
        sheet->tabs()->setCurrentIndex(2);
        EXPECT_EQ(value("Settings/Random"), 0);
        // The clicked boxes are stored as one number per setting: name with full path gives 2,
        // date with long format gives 3, and time alone gives 1.
        EXPECT_EQ(value("Settings/ShowFileName"), 2);
        EXPECT_EQ(value("Settings/ShowFileDate"), 3);
        EXPECT_EQ(value("Settings/ShowFileTime"), 1);
        EXPECT_EQ(value("Settings/FileNameSize"), 30);
        EXPECT_EQ(value("Settings/FileNameColor"), 0x00FF00FF);

        control<QCheckBox>(*sheet, 2, "1074")->setChecked(true);
        control<QCheckBox>(*sheet, 2, "1146")->setChecked(true);
        sheet->tabs()->setCurrentIndex(3);
        // Page 2 is written as it is left for page 3.
        EXPECT_EQ(value("Settings/KeyCmd"), 1);
        EXPECT_EQ(value("Settings/ExitSetWallpaper"), 1);

        control<QCheckBox>(*sheet, 3, "1030")->setChecked(false);
        sheet->tabs()->setCurrentIndex(4);
        EXPECT_EQ(value("Settings/IncludeMid"), 0);
        // The Sounds page saves an empty folder list as a count of 0, unlike the Images page,
        // which refuses one.
        EXPECT_EQ(value("SndPaths/Count"), 0);

        control<QCheckBox>(*sheet, 4, "1036")->setChecked(true);
        sheet->accept();  // OK writes the page on top
        EXPECT_EQ(value("Settings/Trace"), 1);
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    // The first sheet is already gone, so this one shows only what reached the store.
    auto again = open();
    EXPECT_EQ(control<QSpinBox>(*again, 0, "1011")->value(), 42);
    EXPECT_FALSE(control<QCheckBox>(*again, 0, "1004")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*again, 1, "1051")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*again, 1, "1053")->isChecked());
    // 1060 was never touched, so it loads unchecked.
    EXPECT_FALSE(control<QCheckBox>(*again, 1, "1060")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*again, 2, "1074")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*again, 3, "1030")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*again, 4, "1036")->isChecked());
    // `readSaverSettings` reads the same keys the pages wrote.
    const SaverSettings read = readSaverSettings(store);
    EXPECT_EQ(read.delay, 42);
    EXPECT_EQ(read.trace, 1);
    // No step along the way showed a message.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Sheet, AFolderListWithAMissingFolderIsNotWrittenAtAll)
{
    store.setValue("Paths/Count", 1);
    store.setValue("Paths/Path0", root + "/more");
    auto sheet = open();
    // The new list has one existing folder and one missing folder.
    setFolders(*sheet, 0, {root + "/pics", root + "/gone"});
    sheet->accept();
    // Accept is refused with exactly one message naming the missing folder.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Unable to find folder " + root + "/gone. Please enter an existing folder name and try again.");
    // The sheet stays open after the refused accept.
    EXPECT_FALSE(sheet->isHidden());
    // Nothing of the new list reached the settings: the saver keeps the old folder.
    EXPECT_EQ(store.value("Paths/Path0").toString(), root + "/more");
    EXPECT_EQ(value("Paths/Count"), 1);
    // Leaving the page is refused the same way.
    sheet->tabs()->setCurrentIndex(3);
    EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
    // An empty list is refused with a message of its own.
    setFolders(*sheet, 0, {});
    sheet->accept();
    EXPECT_EQ(messages.last(), "Images folder list can't be empty ! Please insert at least an existing folder name and try again.");
    // A valid list is written in the order given.
    setFolders(*sheet, 0, {root + "/more", root + "/pics"});
    sheet->accept();
    EXPECT_EQ(readPathList(store, "Paths"), (QStringList{root + "/more", root + "/pics"}));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(Sheet, CountReflectsTheRecursiveBoxAndBrowseRemembersTheFolder)
{
    auto sheet = open();
    auto* images = dynamic_cast<ImagesPage*>(sheet->page(0));
    images->editor()->setFolders({root + "/pics"});
    control<QCheckBox>(*sheet, 0, "1004")->setChecked(false);
    // With sub-folders off, a.jpg and b.PNG give 2; with them on, sub/d.gif makes 3.
    images->count();
    EXPECT_EQ(control<QLabel>(*sheet, 0, "1024")->text(), "2");
    control<QCheckBox>(*sheet, 0, "1004")->setChecked(true);
    images->count();
    EXPECT_EQ(control<QLabel>(*sheet, 0, "1024")->text(), "3");

    // Browsing from the empty entry starts in the folder chosen last time.
    store.setValue("LastPaths/Img", root + "/more");
    // Row 1 is the empty entry after the single folder.
    images->editor()->list()->setCurrentRow(1);
    pickerAnswer = root + "/pics/sub";
    // Browsing on the empty entry adds the picked folder to the end of the list.
    images->editor()->Browse();
    EXPECT_EQ(pickerTitle, "Select Directory");
    EXPECT_EQ(pickerInitial, root + "/more");
    EXPECT_EQ(images->editor()->folders(), (QStringList{root + "/pics", root + "/pics/sub"}));
    EXPECT_EQ(store.value("LastPaths/Img").toString(), root + "/pics/sub");
    sheet->reject();
    // The last folder was stored when it was picked, so cancelling the sheet does not undo it.
    EXPECT_EQ(store.value("LastPaths/Img").toString(), root + "/pics/sub");  // written at once
}

TEST_F(Sheet, DependentBoxesFollowTheirRules)
{
    // A date value of 4 loads with both 1060 and 1053 checked.
    store.setValue("Settings/ShowFileDate", 4);
    store.setValue("Settings/ShowFileTime", 1);
    store.setValue("Settings/Random", 0);
    store.setValue("Settings/SaveLastImage", 1);
    auto sheet = open();
    auto* date = control<QCheckBox>(*sheet, 1, "1052");
    EXPECT_TRUE(control<QCheckBox>(*sheet, 1, "1060")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*sheet, 1, "1053")->isChecked());
    date->click();  // off: the three dependants are cleared and disabled
    for (const char* id : {"1053", "1060", "1054"}) {
        EXPECT_FALSE(control<QCheckBox>(*sheet, 1, id)->isChecked()) << id;
        EXPECT_FALSE(control<QCheckBox>(*sheet, 1, id)->isEnabled()) << id;
    }
    EXPECT_TRUE(control<QPushButton>(*sheet, 1, "1067")->isEnabled());
    // Random on also disables 1047, the Reset button 1067 and 1049.
    control<QCheckBox>(*sheet, 1, "1008")->click();  // random on
    EXPECT_FALSE(control<QCheckBox>(*sheet, 1, "1047")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*sheet, 1, "1067")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(*sheet, 1, "1049")->isEnabled());  // enlarge is on
    // The page is saved directly, without leaving it. The cleared boxes are stored as 0, and
    // SaveLastImage becomes 0 as well.
    sheet->page(1)->save();
    EXPECT_EQ(value("Settings/ShowFileDate"), 0);
    EXPECT_EQ(value("Settings/ShowFileTime"), 0);
    EXPECT_EQ(value("Settings/SaveLastImage"), 0);

    // Exit on a click turns the mouse commands off.
    auto* click = control<QCheckBox>(*sheet, 2, "1072");
    // 1072 starts checked, so 1075 starts disabled; clicking 1072 enables it.
    EXPECT_FALSE(control<QCheckBox>(*sheet, 2, "1075")->isEnabled());
    click->click();
    EXPECT_TRUE(control<QCheckBox>(*sheet, 2, "1075")->isEnabled());
    // Sounds: random play disables restarting from the last file and its Reset.
    EXPECT_FALSE(control<QCheckBox>(*sheet, 3, "1066")->isEnabled());
    control<QCheckBox>(*sheet, 3, "1026")->click();
    EXPECT_TRUE(control<QCheckBox>(*sheet, 3, "1066")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*sheet, 3, "1068")->isEnabled());
    control<QCheckBox>(*sheet, 3, "1066")->click();
    EXPECT_TRUE(control<QPushButton>(*sheet, 3, "1068")->isEnabled());
    // Reset writes -1 at once, whatever index was stored, and reports it.
    store.setValue("Settings/LastSoundIndex", 7);
    control<QPushButton>(*sheet, 3, "1068")->click();
    EXPECT_EQ(value("Settings/LastSoundIndex"), -1);
    EXPECT_EQ(messages.last(), "Current sound file index has been reset, the show will start from the first file.");
}

TEST_F(Sheet, AtLeastOneExitEventMustStay)
{
    store.setValue("Paths/Count", 1);
    store.setValue("Paths/Path0", root + "/pics");
    auto sheet = open();
    sheet->tabs()->setCurrentIndex(2);
    // All three exit events are cleared together.
    for (const char* id : {"1071", "1072", "1073"})
        control<QCheckBox>(*sheet, 2, id)->setChecked(false);
    sheet->tabs()->setCurrentIndex(4);
    // Leaving the page is refused, and the tab stays on page 2.
    EXPECT_EQ(sheet->tabs()->currentIndex(), 2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("At least one Screen Saver Exit Event must be selected !"));
    // The page was never saved, so its exit keys are still absent from the store.
    EXPECT_FALSE(store.contains("Settings/ExitMMove"));
    // Help shows a single message that points to the tooltips.
    sheet->showHelp();
    EXPECT_EQ(messages.last(), "Try hovering the mouse over the item you want help on and a tooltip will appear !");
}

TEST_F(Sheet, TransitionEffectsDialogGivesTheCheckedMask)
{
    auto sheet = open();
    auto* options = dynamic_cast<ImgOptPage*>(sheet->page(1));
    // `chooseTransitions` hands the dialog to this lambda in place of running it, and uses the
    // returned result.
    options->chooseTransitions([](TransitionsDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Transition Effects");
        EXPECT_EQ(dlg.list()->topLevelItemCount(), 25);
        for (int n = 0; n < 25; ++n)
            EXPECT_EQ(dlg.list()->topLevelItem(n)->checkState(0), Qt::Checked);
        dlg.grab().save(kvo::test::screenshotPath("vistrelle_transitions.png"));
        dlg.accept();
        return dlg.result();
    });
    // 25 items, all checked by default, give bits 0 to 24, which is 0x01FFFFFF.
    EXPECT_EQ(options->effectEnable(), 0x01FFFFFF);
    options->chooseTransitions([this](TransitionsDlg& dlg) {
        for (int n = 0; n < 25; ++n)
            dlg.list()->topLevelItem(n)->setCheckState(0, Qt::Unchecked);
        dlg.accept();
        // Accepting with nothing checked is refused with a message. The dialog stays usable for
        // the next accept.
        EXPECT_EQ(messages.last(), "You must select at least one transition effect");
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        dlg.list()->topLevelItem(4)->setCheckState(0, Qt::Checked);
        dlg.list()->topLevelItem(20)->setCheckState(0, Qt::Checked);
        dlg.accept();
        return dlg.result();
    });
    // Items 4 and 20 give bits 4 and 20: 16 + 1048576 = 0x100010.
    EXPECT_EQ(options->effectEnable(), (1 << 4) | (1 << 20));
    options->save();
    // The mask reaches the store only when the page is saved.
    EXPECT_EQ(value("Settings/EffectEnable"), (1 << 4) | (1 << 20));
}

TEST_F(Sheet, ScreenshotsOfEveryPageAndTheLicence)
{
    // Two existing folders let every tab switch go through.
    store.setValue("Paths/Count", 2);
    store.setValue("Paths/Path0", root + "/pics");
    store.setValue("Paths/Path1", root + "/more");
    auto sheet = open();
    const char* names[] = {"images", "images_options", "advanced_options", "sounds", "about"};
    for (int i = 0; i < 5; ++i) {
        sheet->tabs()->setCurrentIndex(i);
        // Each switch must succeed, or the screenshot would show the wrong page.
        ASSERT_EQ(sheet->tabs()->currentIndex(), i);
        const QImage shot = sheet->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(kvo::test::screenshotPath(QString("vistrelle_%1.png").arg(names[i]))));
    }
    EXPECT_EQ(control<QLabel>(*sheet, 4, "1019")->text(), "Vistrelle Version 0.1.0");
    LicenseDlg licence;
    EXPECT_EQ(licence.windowTitle(), "Software License");
    auto* text = licence.findChild<QPlainTextEdit*>("1078");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // The licence text is shown read-only.
    EXPECT_TRUE(text->toPlainText().contains("DISCLAIMER OF WARRANTY"));
    licence.show();
    licence.grab().save(kvo::test::screenshotPath("vistrelle_license.png"));
}

// Under the tests' fonts every page of the sheet and its dialogs give each text its room.
TEST_F(Sheet, EveryTextOfEveryPageAndDialogFitsItsControl)
{
    auto sheet = open();
    sheet->show();
    for (int i = 0; i < sheet->pageCount(); ++i) {
        sheet->tabs()->setCurrentIndex(i);
        // `textsCutOff` lists every text that does not fit its control, so an empty list is
        // expected on each page.
        EXPECT_EQ(kvo::test::textsCutOff(sheet.get()), std::vector<std::string>{}) << "page " << i;
    }
    auto* options = dynamic_cast<ImgOptPage*>(sheet->page(1));
    options->chooseTransitions([](TransitionsDlg& dlg) {
        dlg.show();
        EXPECT_EQ(kvo::test::textsCutOff(&dlg), std::vector<std::string>{}) << "transitions";
        // The dialog is cancelled, so the effect mask is left as loaded.
        dlg.reject();
        return dlg.result();
    });
    LicenseDlg licence;
    licence.show();
    EXPECT_EQ(kvo::test::textsCutOff(&licence), std::vector<std::string>{}) << "licence";
}

TEST_F(Sheet, LinksOpenTurnPurpleAndCopyOnRightClick)
{
    auto sheet = open();
    auto* link = control<StaticLink>(*sheet, 4, "1017");
    const QColor blue = link->palette().color(QPalette::WindowText);
    // An unvisited link is drawn pure blue.
    EXPECT_EQ(blue, QColor(0, 0, 255));
    openAnswer = false;  // nothing handles it: a beep, still blue
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &left);
    // The URL is asked for even when opening it fails.
    EXPECT_EQ(opened, QStringList{"https://vistrelle.example.org/"});
    EXPECT_FALSE(link->visited());
    openAnswer = true;
    QCoreApplication::sendEvent(link, &left);
    // Only a successful open marks the link visited and turns it to 0x800080.
    EXPECT_TRUE(link->visited());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x80, 0, 0x80));
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // A right click copies this link's target to the clipboard.
    QCoreApplication::sendEvent(control<StaticLink>(*sheet, 4, "1018"), &right);
    EXPECT_EQ(QApplication::clipboard()->text(), "https://vistrelle.example.org/contact");
    // Without a link of its own a link opens its text.
    StaticLink bare("https://example.org/bare");
    bare.openUrl = prompts.openUrl;
    QCoreApplication::sendEvent(&bare, &left);
    EXPECT_EQ(opened.last(), "https://example.org/bare");
}

TEST(ListCtrlExTest, SortsByTheClickedColumnAndTurnsTheOrderOver)
{
    test::saverTestApp();
    ListCtrlEx list;
    list.setColumnCount(2);
    // The first column's texts are out of order, with one capital letter; the second column holds
    // digits in another order.
    const char* rows[][2] = {{"banana", "2"}, {"Apple", "3"}, {"cherry", "1"}};
    for (int i = 0; i < 3; ++i) {
        list.AddItem(i, 0, rows[i][0]);
        list.AddItem(i, 1, rows[i][1]);
    }
    auto column = [&](int c) {
        QStringList texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            texts << list.topLevelItem(i)->text(c);
        return texts;
    };
    list.columnClicked(0);  // not sortable: nothing happens
    EXPECT_EQ(column(0), (QStringList{"banana", "Apple", "cherry"}));
    list.sortable = true;
    list.columnClicked(0);
    EXPECT_EQ(column(0), (QStringList{"Apple", "banana", "cherry"}));
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second click on the same column reverses its order and flips the indicator.
    list.columnClicked(0);
    EXPECT_EQ(column(0), (QStringList{"cherry", "banana", "Apple"}));
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Clicking another column sorts by it, ascending: "1", "2", "3".
    list.columnClicked(1);
    EXPECT_EQ(column(1), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list.SetSortArrow(0, true), 1);

    const QFontMetrics metrics(list.font());
    // Text that already fits comes back unchanged.
    EXPECT_EQ(shortenCellText("ok", metrics, 200), "ok");
    const QString cut = shortenCellText("a rather long cell text that cannot fit", metrics, 80);
    EXPECT_TRUE(cut.endsWith("..."));
    // The shortened text stays at least 4 pixels inside the 80 allowed, and is a prefix of the
    // original followed by "...".
    EXPECT_LE(metrics.horizontalAdvance(cut), 76);
    EXPECT_TRUE(QString("a rather long cell text").startsWith(cut.chopped(3)));
    // Even when nothing fits, one character is kept before "...".
    EXPECT_EQ(shortenCellText("wide", metrics, 1), "w...");
}

TEST(ListCtrlExTest, ColumnWidthsAreKeptOnlyUnderAGivenKey)
{
    test::saverTestApp();
    kvo::test::TempDir dir;
    const QString file = QString::fromStdString(dir.file("widths.conf"));
    auto open = [&] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
    {
        ListCtrlEx unkept;
        unkept.setColumnCount(2);
        // Without a registryKey, nothing is written when the list is destroyed.
        unkept.openSettings = open;
    }
    EXPECT_TRUE(open()->allKeys().isEmpty());
    {
        ListCtrlEx kept;
        kept.setColumnCount(2);
        kept.setColumnWidth(0, 120);
        kept.setColumnWidth(1, 45);
        kept.registryKey = "Effects List";
        // With a key, each column's width is written under it as ColumnN when the list is
        // destroyed.
        kept.openSettings = open;
    }
    auto store = open();
    EXPECT_EQ(store->value("Effects List/Column0").toInt(), 120);
    EXPECT_EQ(store->value("Effects List/Column1").toInt(), 45);
}

TEST_F(Sheet, ResetButtonsStartTheShowAndTheMusicFromTheBeginning)
{
    store.setValue("Settings/Random", 0);
    store.setValue("Settings/LastImageIndex", 12);
    auto sheet = open();
    // Reset writes -1 over the stored index 12 and reports it.
    control<QPushButton>(*sheet, 1, "1067")->click();
    EXPECT_EQ(value("Settings/LastImageIndex"), -1);
    EXPECT_EQ(messages.last(), "Current image index has been reset, the show will start from the first image.");
    // Sounds: WMA files are not counted, the show still plays them.
    QDir().mkpath(root + "/music");
    for (const char* name : {"a.mid", "b.wav", "c.mp3", "d.wma", "e.aiff"}) {
        QFile f(root + "/music/" + name);
        f.open(QIODevice::WriteOnly);
    }
    auto* sounds = dynamic_cast<SoundsPage*>(sheet->page(3));
    sounds->editor()->setFolders({root + "/music"});
    sounds->count();
    // Of the five files, a.mid, b.wav and c.mp3 are counted; d.wma and e.aiff are not.
    EXPECT_EQ(control<QLabel>(*sheet, 3, "1033")->text(), "3");
    EXPECT_TRUE(sounds->save());
    EXPECT_EQ(readPathList(store, "SndPaths"), QStringList{root + "/music"});
    // The single-folder SoundsPath key is written empty; the list itself goes under SndPaths.
    EXPECT_EQ(store.value("Settings/SoundsPath").toString(), "");
}
