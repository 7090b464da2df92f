// The video settings dialogs worked as a user works them, offscreen: which rate button opens
// checked (the hidden 30 too), the recording time's edit and up-down control, the driver
// list. Pictures of each land in the build's screenshot folder.
#include "dialog_driving.h"
#include "video_dialogs.h"

#include "kvo/testing/label_fit.h"
#include "kvo/testing/screenshot.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kvo::video {
namespace {

using test::child;

// Gives the object name of the first checked radio button, or an empty string when none is
// checked. The rate buttons are named "rate" plus their number, so the name identifies the rate.
QString checkedRate(QDialog& dialog)
{
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
        if (b->isChecked())
            return b->objectName();
    return {};
}

TEST(FrameRateDialog, OpensAtTheStoredRatesButtonAndGivesTheCheckedRate)
{
    struct Case {
        int stored;
        const char* checked;
    };
    // A stored value that matches a button checks that button. One between buttons falls to the
    // button below it (7 to 5, 29 to 25), and anything out of range (0, 35, -5) checks the default
    // 5. A stored 30 checks its hidden button.
    const Case cases[] = {{15, "rate15"}, {7, "rate5"}, {0, "rate5"}, {25, "rate25"}, {29, "rate25"},
                          {30, "rate30"}, {35, "rate5"}, {-5, "rate5"}};
    for (const Case& c : cases) {
        FrameRateDialog dialog(c.stored);
        dialog.show();
        EXPECT_EQ(checkedRate(dialog), c.checked) << c.stored;
        // The 30 button exists and can be checked while it stays hidden, and the next test relies
        // on that.
        EXPECT_FALSE(child<QRadioButton>(dialog, "rate30").isVisible()) << "30 is never offered";
        EXPECT_TRUE(child<QRadioButton>(dialog, "rate25").isVisible());
    }
    FrameRateDialog dialog(5);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Set Frame Rate");
    EXPECT_EQ(child<QRadioButton>(dialog, "rate5").text(), " 5 Frame (Default)");
    EXPECT_EQ(child<QRadioButton>(dialog, "rate30").text(), "30 Frame");
    EXPECT_EQ(dialog.font().family(), "Arial");
    EXPECT_EQ(dialog.font().pointSize(), 9);
    // After clicking 20, rate() reports the clicked button and not the stored 5, and the
    // screenshot shows the changed choice.
    child<QRadioButton>(dialog, "rate20").click();
    dialog.grab().save(kvo::test::screenshotPath("video_frame_rate_dialog.png"));
    child<QPushButton>(dialog, "ok").click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.rate(), 20);
}

TEST(FrameRateDialog, AStored30KeepsTheDialogOpenUntilAVisibleRateIsChecked)
{
    // With 30 stored, the only checked button is hidden, so OK does not close: the dialog stays
    // visible and rate() stays -1 until a visible rate such as 10 is checked.
    FrameRateDialog dialog(30);
    dialog.show();
    child<QPushButton>(dialog, "ok").click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.rate(), -1);
    child<QRadioButton>(dialog, "rate10").click();
    child<QPushButton>(dialog, "ok").click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.rate(), 10);

    // Cancel rejects, and rate() gives -1 although 15 was checked, so -1 means no accepted choice.
    FrameRateDialog cancelled(15);
    cancelled.show();
    child<QPushButton>(cancelled, "cancel").click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.rate(), -1);
}

TEST(RecordTimeDialog, TheEditAndTheUpDownFollowEachOtherAndOkStoresOnlyOneToSixty)
{
    // changed() is false when the dialog opens and turns true once the up button moves the minutes
    // from 30 to 31.
    RecordTimeDialog dialog(30);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Set Max RecordTime");
    auto& edit = child<QLineEdit>(dialog, "minutes");
    EXPECT_EQ(edit.text(), "30");
    EXPECT_FALSE(dialog.changed());
    child<QToolButton>(dialog, "up").click();
    EXPECT_EQ(edit.text(), "31");
    EXPECT_TRUE(dialog.changed());

    // Typing 75: the 7 is taken, the 75 puts the 7 back.
    edit.selectAll();
    // keyClicks sends one key at a time, so the edit checks "7" and then "75" as two separate
    // texts.
    QTest::keyClicks(&edit, "75");
    EXPECT_EQ(edit.text(), "7");
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace); // no number: the minutes come back
    EXPECT_EQ(edit.text(), "7");
    // Down from the typed 7 gives 6, so the up-down works from the edit's current text rather than
    // the 31 it last set itself.
    child<QToolButton>(dialog, "down").click();
    EXPECT_EQ(edit.text(), "6");
    edit.selectAll();
    // 45 lies within one to sixty, so both keystrokes stay.
    QTest::keyClicks(&edit, "45");
    EXPECT_EQ(edit.text(), "45");
    dialog.grab().save(kvo::test::screenshotPath("video_record_time_dialog.png"));
    child<QPushButton>(dialog, "ok").click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.minutes(), 45);

    // The up-down stops at its ends.
    RecordTimeDialog top(60);
    top.show();
    // At 60 the up button leaves the text at 60 instead of 61, the top of the range.
    child<QToolButton>(top, "up").click();
    EXPECT_EQ(child<QLineEdit>(top, "minutes").text(), "60");
}

TEST(RecordTimeDialog, OkWithoutANumberInRangeKeepsTheDialogOpen)
{
    // accepted() is static. Its result equals 45 for "45" and is false for an empty text, 0, 61,
    // trailing letters, a sign or a leading space, so only plain digits from 1 to 60 pass.
    EXPECT_EQ(RecordMinutesEdit::accepted("45"), 45);
    for (const char* text : {"", "0", "61", "4x", "-3", " 5"})
        EXPECT_FALSE(RecordMinutesEdit::accepted(text)) << '"' << text << '"';

    RecordTimeDialog dialog(30);
    dialog.show();
    // setText skips the key-by-key check, so 99 reaches the edit. OK then checks the text again,
    // leaving the dialog open and minutes() at -1.
    child<QLineEdit>(dialog, "minutes").setText("99"); // as a paste the edit had not yet checked
    child<QPushButton>(dialog, "ok").click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.minutes(), -1);
    child<QPushButton>(dialog, "cancel").click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.changed()) << "nothing the user typed";
}

TEST(DriverChoiceDialog, ListsTheDriversByNameWithTheFirstSelectedAndGivesTheChosenIndex)
{
    // Driver indexes 0 and 3 are not list rows. The combo shows the names in order, and chosen()
    // maps the selected row back to the driver's own index, so row 1 gives 3.
    const std::vector<CaptureDriverInfo> drivers = {{0, "Front Camera", "uvcvideo 6.1.0"},
                                                    {3, "Document Camera", "uvcvideo 6.1.0"}};
    DriverChoiceDialog dialog(drivers);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Select Driver");
    auto& list = child<QComboBox>(dialog, "drivers");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemText(1), "Document Camera");
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(dialog.chosen(), 0);
    list.setCurrentIndex(1);
    EXPECT_EQ(dialog.chosen(), 3);
    dialog.grab().save(kvo::test::screenshotPath("video_driver_dialog.png"));

    // Held anywhere with the left button, the dialog follows the mouse.
    const QPoint before = dialog.pos();
    // A press at (5, 5) and a move to (25, 15) make an offset of (20, 10). The move event is built
    // by hand so that it reports the left button as held.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), dialog.mapToGlobal(QPointF(25, 15)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(25, 15));
    // The dialog moves by the same (20, 10) the mouse travelled, from wherever it started.
    EXPECT_EQ(dialog.pos(), before + QPoint(20, 10));
    child<QPushButton>(dialog, "ok").click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Under the tests' fonts every video settings dialog gives each text its room.
TEST(VideoDialogs, EveryTextFitsItsControl)
{
    // One driver and two format offers give every dialog text in its controls; FormatDialog opens
    // on 320 x 240 I420, one of the offered sizes.
    const std::vector<CaptureDriverInfo> drivers = {{0, "Front Camera", "uvcvideo 6.1.0"}};
    const std::vector<CaptureFormatOffer> offers = {
        {CapturePixels::I420, "Planar YUV 4:2:0", {{320, 240}, {640, 480}}},
        {CapturePixels::Bgr24, "24-bit BGR", {{176, 144}}}};
    RecordTimeDialog recordTime(30);
    DriverChoiceDialog driver(drivers);
    FrameRateDialog frameRate(15);
    FormatDialog format(offers, CaptureFormat{320, 240, CapturePixels::I420});
    // Each dialog is shown before textsCutOff inspects it. An empty vector means no text was
    // clipped, and a failure names the dialog by its title.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&recordTime, &driver, &frameRate, &format}) {
        dialog->show();
        EXPECT_EQ(kvo::test::textsCutOff(dialog), std::vector<std::string>{}) << dialog->windowTitle().toStdString();
    }
}

} // namespace
} // namespace kvo::video
