// The face a received chat style names shows in the family the system's font matching picks
// for it, the one its sender's own screen shows; each name is matched once, the table bounded.
#include "chat_font_dialog.h"
#include "font_faces.h"
#include "rich_text_ctrl.h"
#include "text_records.h"

#include <QApplication>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>

namespace kvo::text {
namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "font_faces_test";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

TEST(FontFaces, EachNameIsMatchedOnceAndTheTableStaysBounded)
{
    std::map<QString, int> asked;
    FontFaces faces([&](const QString& face) {
        ++asked[face];
        return face == "Installed Face" ? face : QStringLiteral("Substitute Face");
    });
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(faces.family("Installed Face"), "Installed Face");
        EXPECT_EQ(faces.family("Missing Face"), "Substitute Face");
        EXPECT_EQ(faces.family(""), QString()) << "no face: the default font";
    }
    EXPECT_EQ(asked["Installed Face"], 1);
    EXPECT_EQ(asked["Missing Face"], 1);
    EXPECT_EQ(asked.count(""), 0u) << "no face: nothing to match";

    // A flood of new names keeps the table bounded; each is still matched at most once while
    // it is remembered.
    for (int i = 0; i < 3 * int(FontFaces::kMaxRemembered); ++i) {
        const std::string name = "Flood " + std::to_string(i);
        EXPECT_EQ(faces.family(name), "Substitute Face");
        EXPECT_EQ(faces.family(name), "Substitute Face");
        EXPECT_EQ(asked[QString::fromStdString(name)], 1);
        EXPECT_LE(faces.remembered(), FontFaces::kMaxRemembered);
    }
}

// The family a person sees a text run in on the receiver's chat display.
QString shownOnDisplay(CRichTextCtrl& display, const TextFormat& format)
{
    display.clear();
    display.AppendUnicodeText(u"hello", format);
    const QTextCharFormat shown = display.document()->begin().begin().fragment().charFormat();
    return QFontInfo(shown.font().resolve(display.document()->defaultFont())).family();
}

TEST(FontFaces, AReceivedLineShowsInTheFamilyItsSendersScreenShows)
{
    ensureApplication();
    // expected: the family under the tests' fonts (DejaVu, Nanum and Liberation only), where it
    // is fixed; a face with Liberation's metrics stands in for Arial, Times New Roman and Courier New.
    struct Case {
        const char* what;
        std::string face; // as the record carries it: code-page bytes
        QString expected;
    };
    const Case cases[] = {
        {"generic, as the Font dialog offers it", "Serif", "DejaVu Serif"},
        {"generic", "Sans Serif", "DejaVu Sans"},
        {"generic", "Monospace", "DejaVu Sans Mono"},
        {"substituted: another system's face", "Arial", "Liberation Sans"},
        {"substituted", "Times New Roman", "Liberation Serif"},
        {"substituted", "Courier New", "Liberation Mono"},
        {"substituted: a Korean face", "Gulim", "DejaVu Sans"},
        {"installed", "DejaVu Serif", "DejaVu Serif"},
        {"installed", "NanumMyeongjo", "NanumMyeongjo"},
        {"installed, spelt in other letter case", "dejavu sans mono", "DejaVu Sans Mono"},
        {"unknown", "No Such Face 7f3a", {}},
        {"no face", "", {}},
        {"hostile: the longest face a record holds", std::string(31, 'W'), {}},
        {"hostile: a list of faces", "Serif,Monospace", {}},
        {"hostile: a font pattern", "Monospace:bold:pixelsize=200", {}},
        {"hostile: a wildcard", "*", {}},
        {"hostile: control characters", "\x01\x1b[31m\x7f", {}},
        {"hostile: Gulim in the code page", "\xB1\xBC\xB8\xB2", {}},
        {"hostile: bytes no code page reads", "\xFF\xFE\x80\x81", {}},
    };
    CRichTextCtrl display;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.face + "\"");
        TextFormat format;
        format.setFaceName(c.face);
        format.pointSize = 12;
        // The sender's screen: the sample of his Font dialog, in the face he chose.
        const QString sendersScreen = QFontInfo(fontChoiceOf(format).font).family();
        EXPECT_EQ(shownOnDisplay(display, format), sendersScreen);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(sendersScreen, c.expected);
        }
        // The run names that family, so that what is shown does not hang on matching again.
        if (!c.face.empty()) {
            EXPECT_EQ(chatFontFaces().family(c.face), sendersScreen);
        }
    }
}

} // namespace
} // namespace kvo::text
