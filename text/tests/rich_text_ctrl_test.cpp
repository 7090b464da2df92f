/*
 * Exercises CRichTextCtrl, the rich text box, inside one process-wide QApplication: appending
 * UTF-16 text in a TextFormat and reading back each character's format, turning URLs into anchors
 * whose click hands the URL to linkClicked, and embedding a picture and a file object whose click
 * calls openFile. formatAt reads one character's format through a cursor, and each test gets a
 * fresh box from the fixture.
 */
#include "rich_text_ctrl.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

#include <filesystem>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

QApplication& app()
{
    // QApplication keeps a reference to argc and pointers into argv, so both are static and
    // outlive it; the application is created once, never deleted, and shared by every test.
    static int argc = 1;
    static char name[] = "rich_text_ctrl_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

TextFormat boldRed14()
{
    TextFormat f;
    f.setFaceName("Arial");
    f.logFont.lfWeight = 700;
    f.logFont.lfItalic = 1;
    f.color = 0x0000FF;
    f.pointSize = 14;
    return f;
}

// The format of the character at a position of the plain text.
QTextCharFormat formatAt(CRichTextCtrl& box, int position)
{
    QTextCursor cursor(box.document());
    cursor.setPosition(position);
    // With one character selected, charFormat reports the character just before the cursor, which
    // is the one at position.
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

class RichTextCtrlTest : public testing::Test {
protected:
    // Declared before box, so the QApplication exists before the widget is built.
    QApplication& application = app();
    CRichTextCtrl box;
};

} // namespace

TEST_F(RichTextCtrlTest, AppendsAtTheEndInTheGivenStyle)
{
    box.AppendUnicodeText(u"hi", boldRed14());
    // The text comes back as UTF-16LE bytes; the length is given so the embedded zero bytes are
    // kept.
    EXPECT_EQ(box.GetUnicodeText(), std::string("h\0i\0", 4));
    const QTextCharFormat f = formatAt(box, 0);
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_FALSE(f.fontUnderline());
    // The value 0x0000FF is read with red in its low byte, so it shows as pure red.
    EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(f.fontPointSize(), 14);
    // The face as named when this machine has it, else the family its font matching puts in
    // its place.
    EXPECT_EQ(f.fontFamilies().toStringList(), QStringList{QFontInfo(QFont("Arial")).family()});

    // Typed text at the caret stays; appended text goes after it.
    QTextCursor caret(box.document());
    box.setTextCursor(caret);
    box.ReplaceSelectionText("typed ", std::nullopt);
    // The CR LF pair becomes one paragraph break, which toPlainText shows as a single newline.
    box.AppendUnicodeText(u" more\r\nnext", std::nullopt);
    EXPECT_EQ(box.toPlainText(), "typed hi more\nnext");

    box.clear();
    box.AppendUnicodeText(u"again", std::nullopt);
    EXPECT_EQ(box.toPlainText(), "again");
}

TEST_F(RichTextCtrlTest, LinksAreAnchorsAndClicksReportTheirText)
{
    std::u16string clicked;
    box.linkClicked = [&](const Utf16& link) { clicked = link; };
    box.resize(400, 200);
    // Shown and laid out so that cursorRect gives a real point to click.
    box.show();
    QApplication::processEvents();
    box.AppendUnicodeText(u"go http://example.com/x now", std::nullopt);
    EXPECT_FALSE(formatAt(box, 0).isAnchor());
    EXPECT_TRUE(formatAt(box, 3).isAnchor());
    EXPECT_FALSE(formatAt(box, 25).isAnchor());

    QTextCursor at(box.document());
    at.setPosition(8);
    const QPoint p = box.cursorRect(at).center();
    // Only a release is sent: the box reports the link on release, with no press before it.
    QMouseEvent release(QEvent::MouseButtonRelease, p, box.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &release);
    EXPECT_EQ(clicked, u"http://example.com/x");
}

TEST_F(RichTextCtrlTest, PicturesAndFilesAreEmbeddedNotOpened)
{
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    EXPECT_TRUE(box.InsertBitmap(image));

    const kvo::test::TempDir temp;
    const fs::path dir = temp.path();
    const std::string doc = (dir / "talk.ppt").string();
    FILE* f = fopen(doc.c_str(), "w");
    fputs("x", f);
    fclose(f);
    std::vector<std::string> opened;
    box.openFile = [&](const std::string& path) { opened.push_back(path); };
    EXPECT_TRUE(box.InsertFileObject(doc));
    // A path to no file is refused, and neither insert opens the file.
    EXPECT_FALSE(box.InsertFileObject((dir / "missing.ppt").string()));
    EXPECT_TRUE(opened.empty());

    const QTextCharFormat picture = formatAt(box, 0);
    ASSERT_TRUE(picture.isImageFormat());
    // The picture is kept as a document image resource under its image format's name.
    const QImage stored = box.document()->resource(QTextDocument::ImageResource,
        QUrl(picture.toImageFormat().name())).value<QImage>();
    EXPECT_EQ(stored.pixelColor(5, 5), QColor(Qt::yellow));
    EXPECT_TRUE(box.toPlainText().endsWith("[talk.ppt]"));
    EXPECT_TRUE(formatAt(box, 2).isAnchor());

    box.resize(400, 200);
    box.show();
    QApplication::processEvents();
    QTextCursor at(box.document());
    at.setPosition(3);
    const QPoint p = box.cursorRect(at).center();
    QMouseEvent release(QEvent::MouseButtonRelease, p, box.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &release);
    EXPECT_EQ(opened, std::vector<std::string>{doc});
}
