/*
 * Drives CTextBoxDlg, the chat window, through a fixture that wires it to a TextManager over a
 * FakeKernel, with the hub poster, the capture path chooser and the sentence inserter replaced by
 * lambdas that record into the fixture's fields. Tests click buttons or call onToolbar with
 * indices 0 font, 1 emoticons, 3 save, 4 hide and 5 leave, then check the posted hub messages, the
 * display and input boxes, files written in a per-test folder, and the window's geometry and
 * pictures. The window is created in the constructor and deleted in the destructor before its
 * saved settings are flushed and the folder is removed.
 */
#include "chat_font_dialog.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/label_fit.h"
#include "text_box_dlg.h"

#include "kvo/ini.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/testing/screenshot.h"
#include "text_convert.h"
#include "text_library.h"
#include "text_pictures.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "text_box_dlg_test";
    static char* argv[] = {name, nullptr};
    // Created once and never deleted; argc and argv stay static because QApplication keeps
    // references to them.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// One message the manager posted to the hub; the defaulted equality lets whole vectors of them be
// compared.
struct Posted {
    unsigned message;
    intptr_t wParam, lParam;
    bool operator==(const Posted&) const = default;
};

class TextBoxDlgTest : public testing::Test {
protected:
    TextBoxDlgTest()
    {
        // The resource module is chosen before any picture is loaded from it.
        kvo::skin::setResourceModule(QStringLiteral("text"));
        emoticons = cutEmoticons(kvo::skin::loadBitmapResource(text_pictures::kEmoticonStrip));
        // The folder name carries the process id and the test's name, so concurrent runs and
        // successive tests do not share files.
        dir = fs::temp_directory_path() / ("kvo-textbox-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "captext");
        manager.setHub(7);
        // Instead of reaching a hub, every posted message is appended to posted for the tests to
        // compare.
        manager.setHubPoster([this](KvoHWnd, unsigned m, intptr_t w, intptr_t l) { posted.push_back({m, w, l}); });
        // The own slot's alias is picked up by refreshAliases; the echo of a sent line is headed
        // with it.
        std::strcpy(kernel.table.entry[SELF_SLOT].alias, "me");
        manager.refreshAliases();
        ChatWindowContext context;
        context.manager = &manager;
        context.lastLink = &lastLink;
        context.emoticons = &emoticons;
        context.userIniPath = (dir / "kavuno_user.ini").string();
        // Given with a trailing slash, as a folder prefix.
        context.captureFolder = (dir / "captext").string() + "/";
        // Records the suggested path and answers with whatever capturePath the test set
        // beforehand.
        context.chooseCapturePath = [this](const std::string& suggested) {
            suggestedPath = suggested;
            return capturePath;
        };
        context.insertSentence = [this](int n) { sentences.push_back(n); };
        window = new CTextBoxDlg(std::move(context));
        // Registered so that lines the manager shows reach this window; deleting the window clears
        // it again, as the font test checks.
        manager.setChatView(window);
        window->resize(460, 300);
    }
    ~TextBoxDlgTest() override
    {
        // The pointer is null when a test has already deleted the window, and deleting null does
        // nothing.
        delete window.data();
        // What the window saved is written behind its back: on the disk before its folder goes.
        kvo::flushProfiles();
        fs::remove_all(dir);
    }

    std::string fileText(const fs::path& p)
    {
        // Read in binary so the CR LF line ends written by capture are compared as they are.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Members start in declaration order: the application before anything else, and the kernel
    // before the manager that takes it.
    QApplication& application = app();
    FakeKernel kernel;
    TextManager manager{kernel};
    LastLink lastLink;
    std::vector<QImage> emoticons;
    fs::path dir;
    std::string capturePath;
    std::string suggestedPath;
    std::vector<Posted> posted;
    std::vector<int> sentences;
    // A guarded pointer, so it turns null once the window is deleted.
    QPointer<CTextBoxDlg> window;
};

} // namespace

TEST_F(TextBoxDlgTest, ChildrenAndButtonsArePlacedForTheWindowSize)
{
    window->show();
    // At 500 x 400 the display is 421 x 281 at (58, 58) and the input is 421 x 34 at y 346, so
    // children follow the right and bottom edges.
    window->resize(500, 400);
    EXPECT_EQ(window->display()->geometry(), QRect(58, 58, 500 - 79, 400 - 119));
    EXPECT_EQ(window->input()->geometry(), QRect(58, 400 - 54, 500 - 79, 34));
    EXPECT_EQ(window->positionLine()->geometry(), QRect(67, 37, 500 - 85, 15));
    const struct {
        int id;
        QPoint at;
        const char* tip;
    } buttons[] = {
        {kFontButtonId, {14, 400 - 57}, "Font"},
        {kEmoticonButtonId, {14, 400 - 37}, "Emoticons"},
        {kSaveButtonId, {500 - 90, 5}, "Save"},
        {kHideButtonId, {500 - 64, 5}, "Hide"},
        {kLeaveButtonId, {500 - 39, 5}, "Go To Sub Room List"},
        {kTalkButtonId, {16, 62}, "Talk"},
        {kAlwaysButtonId, {16, 118}, "Always Mode"},
    };
    for (const auto& b : buttons) {
        CSkinButton* button = window->button(b.id);
        ASSERT_NE(button, nullptr) << b.tip;
        EXPECT_EQ(button->pos(), b.at) << b.tip;
        // A button takes its size from its picture, so an empty size means the picture did not
        // load.
        EXPECT_FALSE(button->size().isEmpty()) << b.tip << ": its picture is missing";
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(b.tip));
    }
    EXPECT_TRUE(window->HasBackground());
    EXPECT_EQ(window->BackgroundMode(), CDibDialog::Frame);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(TextBoxDlgTest, TalkAndAlwaysModeTellTheHub)
{
    CSkinButton* talk = window->button(kTalkButtonId);
    CSkinButton* always = window->button(kAlwaysButtonId);
    window->show();
    // A press posts talk on, and the release posts talk off again.
    QTest::mousePress(talk, Qt::LeftButton);
    QTest::mouseRelease(talk, Qt::LeftButton);
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_HUB_TALK_STATE, 1, 0}, {WM_HUB_TALK_STATE, 0, 0}}));

    posted.clear();
    // Always mode posts talk on with the always flag set, swaps both pictures and disables the
    // talk button until it is clicked again.
    QTest::mouseClick(always, Qt::LeftButton);
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_HUB_TALK_STATE, 1, 1}}));
    EXPECT_EQ(window->alwaysMode(), 1);
    EXPECT_EQ(talk->BitmapId(), text_pictures::kTalkAlwaysButton);
    EXPECT_EQ(always->BitmapId(), text_pictures::kAlwaysOnButton);
    EXPECT_FALSE(talk->isEnabled());

    posted.clear();
    QTest::mouseClick(always, Qt::LeftButton);
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_HUB_TALK_STATE, 0, 0}}));
    EXPECT_EQ(talk->BitmapId(), text_pictures::kTalkButton);
    EXPECT_EQ(always->BitmapId(), text_pictures::kAlwaysOffButton);
    EXPECT_TRUE(talk->isEnabled());
}

TEST_F(TextBoxDlgTest, HideAndLeaveTellTheHub)
{
    window->show();
    // Hiding hides the window and posts TEXT_HIDDEN with 1; leaving posts LEAVE_ROOM with zeros.
    window->onToolbar(4, {});
    EXPECT_FALSE(window->isVisible());
    window->onToolbar(5, {});
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_HUB_TEXT_HIDDEN, 0, 1}, {WM_HUB_LEAVE_ROOM, 0, 0}}));
}

// Under the tests' fonts the chat window, its emoticon picker and the font dialog give each
// text its room.
TEST_F(TextBoxDlgTest, EveryTextOfTheChatWindowsFitsItsControl)
{
    window->show();
    // textsCutOff lists each text that does not fit its control; an empty list means every one
    // fits.
    EXPECT_EQ(kvo::test::textsCutOff(window), std::vector<std::string>{});
    window->onToolbar(1, QPoint(300, 500));
    ASSERT_NE(window->picker(), nullptr);
    EXPECT_EQ(kvo::test::textsCutOff(window->picker()), std::vector<std::string>{});
    TextFormat start;
    start.setFaceName("Arial");
    start.pointSize = 9;
    ChatFontDialog font(fontChoiceOf(start));
    font.show();
    EXPECT_EQ(kvo::test::textsCutOff(&font), std::vector<std::string>{});
}

TEST_F(TextBoxDlgTest, EmoticonPickerOpensOnceAndWritesTheTagOfTheClickedCell)
{
    window->show();
    window->input()->AppendUnicodeText(u"hi ", std::nullopt);
    // Opens the picker for the given point.
    window->onToolbar(1, QPoint(300, 500));
    CEmoticonPickerDlg* picker = window->picker();
    ASSERT_NE(picker, nullptr);
    window->onToolbar(1, QPoint(300, 500));
    EXPECT_EQ(window->picker(), picker) << "a second click opens no second picker";
    EXPECT_EQ(window->findChildren<CEmoticonPickerDlg*>().size(), 1);
    // The fixture's strip gives 11 pictures, of which the picker offers 10 as cells; for the point
    // (300, 500) it opens as 154 x 64 with its top at 440.
    ASSERT_EQ(emoticons.size(), 11u);
    EXPECT_EQ(picker->layout().cells.size(), 10u);
    EXPECT_EQ(picker->geometry(), QRect(300, 440, 154, 64));

    const QPoint cell3 = picker->layout().cells[3].center();
    QTest::mouseMove(picker, cell3);
    // A move event is also sent straight to the picker, so hovered() is set however the cursor
    // move is delivered.
    QMouseEvent move(QEvent::MouseMove, QPointF(cell3), QPointF(picker->mapToGlobal(cell3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(picker, &move);
    EXPECT_EQ(picker->hovered(), 3);
    QTest::mouseRelease(picker, Qt::LeftButton, {}, cell3);
    // The picker deletes itself later; running the deferred deletions lets picker() turn null
    // here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->input()->toPlainText(), QStringLiteral("hi $3$"));
    EXPECT_EQ(window->picker(), nullptr) << "the picker closes after a click";

    // A click outside every cell writes nothing and closes it too.
    window->onToolbar(1, QPoint(300, 500));
    ASSERT_NE(window->picker(), nullptr);
    // The bottom right pixel of the 154 x 64 picker lies inside it but outside every cell.
    QTest::mouseRelease(window->picker(), Qt::LeftButton, {}, QPoint(153, 63));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->picker(), nullptr);
    EXPECT_EQ(window->input()->toPlainText(), QStringLiteral("hi $3$"));
}

TEST_F(TextBoxDlgTest, CaptureWritesShownTextUntilSaveIsClickedAgain)
{
    capturePath = (dir / "captext" / "chat.txt").string();
    // Save starts capturing: it asks chooseCapturePath with a suggested name in the capture folder
    // and opens the path returned.
    window->onToolbar(3, {});
    EXPECT_TRUE(window->capturing());
    EXPECT_EQ(window->button(kSaveButtonId)->BitmapId(), text_pictures::kSaveStopButton);
    EXPECT_EQ(fs::path(suggestedPath).parent_path(), dir / "captext");
    // Only the suggested name's length is compared, against a sample of the expected form.
    EXPECT_EQ(fs::path(suggestedPath).filename().string().size(), std::string("20260304_050607.txt").size());

    // A received line: header, text with its tag as typed, line end.
    std::strcpy(kernel.table.entry[2].alias, "bob");
    manager.refreshAliases();
    TextFormat red;
    red.color = 0x0000FF;
    red.pointSize = 14;
    // The record is read from slot 2, so its header carries that slot's alias, bob.
    kernel.incoming = *encodeTextRecord({SELF_SLOT, red, u"hello $1$"});
    manager.dataArrived(2);
    // Shown at once or on the next turn, as the showing's budget allows: captured once shown.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return window->display()->toPlainText().contains(QStringLiteral("hello")); }))
        << "the line never showed";
    window->onToolbar(3, {});
    EXPECT_FALSE(window->capturing());
    EXPECT_EQ(window->button(kSaveButtonId)->BitmapId(), text_pictures::kSaveButton);
    const std::string text = fileText(capturePath);
    // The file starts with the name part of the header and holds the text right after the closing
    // bracket.
    EXPECT_EQ(text.rfind("bob says [ ", 0), 0u) << text;
    EXPECT_NE(text.find(" ]hello $1$\r\n"), std::string::npos) << text;

    manager.dataArrived(2);
    EXPECT_EQ(fileText(capturePath), text) << "nothing is written once capturing stopped";

    // A file that cannot be opened leaves capturing off.
    capturePath = (dir / "missing" / "chat.txt").string();
    window->onToolbar(3, {});
    EXPECT_FALSE(window->capturing());
    EXPECT_EQ(window->button(kSaveButtonId)->BitmapId(), text_pictures::kSaveButton);
}

TEST_F(TextBoxDlgTest, TheLineSayingHowManyLinesWentIsCapturedToo)
{
    capturePath = (dir / "captext" / "chat.txt").string();
    window->onToolbar(3, {});
    ASSERT_TRUE(window->capturing());
    std::strcpy(kernel.table.entry[2].alias, "Alice");
    manager.refreshAliases();
    // Each line costs the whole budget: one shows, the backlog keeps its least, the rest go.
    int64_t now = 1000;
    // wakeAt stays -1 until the manager asks to be woken; the manager's clock reads now.
    int64_t wakeAt = -1;
    manager.setCostClock([&] { return now; });
    manager.setWakeUp([&](int64_t delay) { wakeAt = now + delay; });
    // The clock advances 400 on every display change, and that is what spends the budget.
    QObject::connect(window->display()->document(), &QTextDocument::contentsChange, [&](int, int, int) { now += 400; });
    const int lines = 10;
    for (int i = 0; i < lines; ++i) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, u"line " + utf8ToUtf16(std::to_string(i))});
        manager.dataArrived(2);
    }
    // Plays the timer: the clock jumps to the requested wake time, the request is cleared and the
    // backlogs are shown, until no further wake-up is asked for.
    while (wakeAt >= 0) {
        now = std::max(now, wakeAt);
        wakeAt = -1;
        manager.showBacklogs();
    }
    window->onToolbar(3, {});
    // notShown counts slot 2's lines that were dropped; the capture must name the same count.
    const long long gone = manager.showStats(2).notShown;
    ASSERT_GT(gone, 0);
    const std::string text = fileText(capturePath);
    const std::string notice = "(" + std::to_string(gone) + " lines from Alice were not shown)\r\n";
    EXPECT_NE(text.find(notice), std::string::npos) << text;
    EXPECT_NE(text.find(" ]line " + std::to_string(lines - 1) + "\r\n"), std::string::npos) << "the newest line";
    // On the display the notice appears without the CR LF that ends it in the file.
    EXPECT_NE(window->display()->toPlainText().toStdString().find(notice.substr(0, notice.size() - 2)), std::string::npos);
}

TEST_F(TextBoxDlgTest, LinkClicksAreKeptForTheHub)
{
    // The link is kept in lastLink for the hub to copy, and OPEN_LINK is posted with zero
    // parameters.
    window->onLinkClicked(u"http://example.org/a");
    char out[260] = {};
    ASSERT_TRUE(lastLink.copyTo(out));
    EXPECT_STREQ(out, "http://example.org/a");
    EXPECT_EQ(posted, (std::vector<Posted>{{WM_HUB_OPEN_LINK, 0, 0}}));
}

TEST_F(TextBoxDlgTest, EnterSendsToEveryoneAndEchoes)
{
    window->show();
    window->input()->setFocus();
    QTest::keyClicks(window->input(), "hi");
    // Enter sends one record addressed to SELF_SLOT with the input's current format, empties the
    // input and echoes the line under the me header.
    QTest::keyClick(window->input(), Qt::Key_Return);
    ASSERT_EQ(kernel.sent.size(), 1u);
    const auto record = decodeTextRecord(kernel.sent[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->addressee, SELF_SLOT);
    EXPECT_EQ(record->text, u"hi");
    EXPECT_EQ(record->format, window->input()->currentFormat());
    EXPECT_TRUE(window->input()->toPlainText().isEmpty());
    EXPECT_TRUE(window->display()->toPlainText().startsWith(QStringLiteral("me says [ ")));
    EXPECT_TRUE(window->display()->toPlainText().contains(QStringLiteral("]hi")));

    // Ctrl+3 passes 3 to insertSentence.
    QTest::keyClick(window->input(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(sentences, std::vector<int>{3});
}

TEST_F(TextBoxDlgTest, FontChoiceStylesTheBoxAndIsSavedWithTheWindow)
{
    window->input()->AppendUnicodeText(u"abc", std::nullopt);
    window->input()->fontDialog = [](const FontChoice& start) -> std::optional<FontChoice> {
        FontChoice c = start;
        c.font.setFamily(QStringLiteral("DejaVu Serif"));
        c.font.setBold(true);
        c.font.setUnderline(true);
        // That is 14.5 points; the format keeps 14, and this size gives lfHeight -19.
        c.pointSizeTenths = 145;
        c.color = 0x0000FF;
        return c;
    };
    window->onToolbar(0, {});
    const TextFormat format = window->input()->currentFormat();
    EXPECT_EQ(format.faceName(), "DejaVu Serif");
    EXPECT_EQ(format.pointSize, 14) << "tenths of a point are truncated to whole points";
    EXPECT_TRUE(format.bold());
    EXPECT_EQ(format.logFont.lfUnderline, 1);
    EXPECT_EQ(format.logFont.lfHeight, -19);
    EXPECT_EQ(format.color, 0x0000FFu);
    QTextCursor first(window->input()->document());
    first.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(first.charFormat().foreground().color(), QColor(255, 0, 0)) << "the whole text takes the style";

    // Cancelled: nothing changes.
    window->input()->fontDialog = [](const FontChoice&) { return std::optional<FontChoice>(); };
    window->onToolbar(0, {});
    EXPECT_EQ(window->input()->currentFormat(), format);

    const std::string ini = (dir / "kavuno_user.ini").string();
    // Deleting the window unregisters it from the manager and saves the format in the user ini
    // under Text Font, Value.
    delete window.data();
    EXPECT_EQ(manager.chatView(), nullptr);
    uint8_t bytes[kTextFormatSize];
    // The saved value is the raw encoded format of kTextFormatSize bytes.
    ASSERT_TRUE(kvo::getProfileStruct("Text Font", "Value", bytes, sizeof bytes, ini));
    EXPECT_EQ(decodeTextFormatRaw(bytes), format);
}

TEST_F(TextBoxDlgTest, PasteMenuAppendsClipboardTextUpToItsLimit)
{
    window->input()->AppendUnicodeText(u"x", std::nullopt);
    // The menu holds one Paste action, which appends the clipboard text to the box.
    QMenu* menu = window->input()->createPasteMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Paste(&V)"));
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(window->input()->toPlainText(), QStringLiteral("xabc"));
    // Five thousand characters pass the box's limit, so none of them are appended, not even the
    // part that would fit.
    QGuiApplication::clipboard()->setText(QString(5000, u'z'));
    menu->actions()[0]->trigger();
    EXPECT_EQ(window->input()->toPlainText(), QStringLiteral("xabc"));
    delete menu;
}

TEST_F(TextBoxDlgTest, PositionLineTicksUntilItsTextIsEmptied)
{
    CCurPositionWnd* line = window->positionLine();
    // Setting text starts the ticker; after the text is emptied, the next tick stops it.
    line->SetText("Lobby > Music");
    EXPECT_TRUE(line->running());
    line->tickOnce();
    EXPECT_EQ(line->ticker().drawn().substr(0, 13), "Lobby > Music");
    line->SetText("");
    line->tickOnce();
    EXPECT_FALSE(line->running());
}

TEST_F(TextBoxDlgTest, TransparencyAndClearing)
{
    window->show();
    window->SetTransparency(0);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    // A value of 50 gives an opacity of about 127/255, close to half; 0 and ClearTransparency give
    // full opacity.
    window->SetTransparency(50);
    EXPECT_NEAR(window->windowOpacity(), 127 / 255.0, 0.01);
    window->ClearTransparency();
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);

    window->AppendText(u"line", TextFormat{});
    window->ClearDisplay();
    EXPECT_TRUE(window->display()->toPlainText().isEmpty());
}

// A picture of the window with formatted lines and the emoticon picker open, for people to
// look at.
TEST_F(TextBoxDlgTest, Screenshot)
{
    std::strcpy(kernel.table.entry[1].alias, "alice");
    manager.refreshAliases();
    window->move(40, 300);
    window->show();
    TextFormat bold;
    bold.setFaceName("DejaVu Sans");
    bold.logFont.lfWeight = kBoldWeight;
    bold.pointSize = 14;
    bold.color = 0x0000FF;
    kernel.incoming = *encodeTextRecord({SELF_SLOT, bold, u"Hello everyone $0$"});
    manager.dataArrived(1);
    TextFormat plain;
    plain.setFaceName("DejaVu Serif");
    plain.pointSize = 11;
    plain.color = 0x994400;
    kernel.incoming = *encodeTextRecord({SELF_SLOT, plain, u"See http://example.org/agenda $7$ $9$"});
    manager.dataArrived(1);
    window->positionLine()->SetText("Lobby > Music room   ");
    window->positionLine()->tickOnce();
    // The picker is opened at a window point mapped to global coordinates.
    window->onToolbar(1, window->mapToGlobal(QPoint(40, 265)));
    ASSERT_NE(window->picker(), nullptr);
    QApplication::processEvents();

    QImage shot = window->grab().toImage();
    QPainter p(&shot);
    // The picker is a window of its own, so its grab is painted onto the shot at its position
    // mapped into window coordinates.
    p.drawPixmap(window->mapFromGlobal(window->picker()->pos()), window->picker()->grab());
    p.end();
    EXPECT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("chat_window.png"))));
}

TEST_F(TextBoxDlgTest, DraggingTheLeftBorderHoldsTheSmallestWidthWithTheRightEdgeFixed)
{
    window->setGeometry(300, 200, 460, 300);
    window->show();
    const QRect before = window->geometry();
    auto send = [&](QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
        // Move events carry no button but do carry the held buttons; press and release carry the
        // left button.
        QMouseEvent event(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    };
    // The point x = 1 is on the left border, the grip that resizes.
    const QPoint grip(1, 150);
    const QPoint from = before.topLeft() + grip;
    send(QEvent::MouseButtonPress, grip, from, Qt::LeftButton);
    // Dragging 260 to the right would leave 200 of the 460 width; the window stops at 230 with its
    // right edge in place.
    send(QEvent::MouseMove, grip, from + QPoint(260, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip, from + QPoint(260, 0), Qt::NoButton);
    EXPECT_EQ(window->geometry().width(), 230);
    EXPECT_EQ(window->geometry().right(), before.right());
    EXPECT_EQ(window->geometry().height(), 300);

    // Anywhere inside the border the window moves whole.
    const QRect held = window->geometry();
    const QPoint inside(100, 20);
    send(QEvent::MouseButtonPress, inside, held.topLeft() + inside, Qt::LeftButton);
    send(QEvent::MouseMove, inside, held.topLeft() + inside + QPoint(-50, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inside, held.topLeft() + inside + QPoint(-50, 30), Qt::NoButton);
    // The drag's offset of (-50, 30) is applied to the position, and the size stays unchanged.
    EXPECT_EQ(window->geometry(), held.translated(-50, 30));
}

TEST_F(TextBoxDlgTest, PicturesHaveTheSizesTheWindowIsBuiltAround)
{
    using namespace text_pictures;
    const QImage frame = kvo::skin::loadBitmapResource(kChatFrame);
    // Every pixel of the frame is checked for the skin's key colour.
    ASSERT_EQ(frame.size(), QSize(153, 264));
    bool key = false;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            key = key || kvo::skin::isKeyColour(frame.pixel(x, y));
    EXPECT_FALSE(key) << "the frame is painted as it is";
    EXPECT_EQ(kvo::skin::loadBitmapResource(kEmoticonStrip).size(), QSize(330, 30));
    const struct {
        int id;
        QSize frame;
    } strips[] = {{kSaveButton, {24, 21}}, {kSaveStopButton, {24, 21}}, {kHideButton, {24, 21}}, {kLeaveButton, {24, 21}},
                  {kFontButton, {36, 18}}, {kEmoticonButton, {36, 18}}, {kTalkButton, {40, 50}}, {kTalkAlwaysButton, {40, 50}},
                  {kAlwaysOffButton, {40, 36}}, {kAlwaysOnButton, {40, 36}}};
    // Each button strip holds four frames side by side, so its width is four times one frame's
    // width.
    for (const auto& s : strips)
        EXPECT_EQ(kvo::skin::loadBitmapResource(s.id).size(), QSize(s.frame.width() * 4, s.frame.height())) << s.id;
    EXPECT_TRUE(kvo::skin::loadCursorResource(kHandCursor).has_value());

    // Hiding the window closes an open picker with it.
    window->show();
    window->onToolbar(1, QPoint(300, 500));
    ASSERT_NE(window->picker(), nullptr);
    // ShowAll(0) hides the window; the picker is deleted later, so deferred deletions are run
    // before the check.
    window->ShowAll(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->picker(), nullptr);
}
