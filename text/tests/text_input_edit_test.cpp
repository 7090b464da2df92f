/*
 * Tests a chat input box by sending it Qt key events. Typed text, Enter, Ctrl+Enter and Ctrl with
 * a digit are checked, along with a length cap on typing, pasting and inserting, and a text style
 * saved to and loaded from a settings file. The fixture sets the box's sendLine and insertSentence
 * callbacks to record into the sent and sentences vectors, so each test checks what the box
 * emitted. A QApplication has to exist before any widget is built.
 */
#include "text_input_edit.h"

#include "kvo/ini.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <filesystem>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

// Builds the one QApplication on first call and keeps it for every later test; it is never
// deleted.
QApplication& app()
{
    // QApplication keeps references to argc and argv, so they are static and outlive the object.
    static int argc = 1;
    static char name[] = "text_input_edit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class TextInputEditTest : public testing::Test {
protected:
    TextInputEditTest()
    {
        box.sendLine = [this](const Utf16& line) { sent.push_back(line); };
        box.insertSentence = [this](int n) { sentences.push_back(n); };
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(&box, &press);
    }
    void type(const QString& text)
    {
        // Each character goes in as a key press with key code 0 and the character as its text, so
        // the box treats it as typed text.
        for (QChar c : text)
            key(0, Qt::NoModifier, QString(c));
    }

    // Declared before box, so the application is created before the widget is constructed.
    QApplication& application = app();
    CTextInputEdit box;
    std::vector<Utf16> sent;
    std::vector<int> sentences;
};

} // namespace

TEST_F(TextInputEditTest, EnterSendsTheLineAndEmptiesTheBox)
{
    type("hi");
    key(Qt::Key_Return);
    EXPECT_EQ(sent, std::vector<Utf16>{u"hi"});
    EXPECT_TRUE(box.toPlainText().isEmpty());

    key(Qt::Key_Return); // empty box: nothing
    type("x");
    key(Qt::Key_Return, Qt::ControlModifier); // Ctrl+Enter: nothing
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(box.toPlainText(), "x");
}

TEST_F(TextInputEditTest, CtrlDigitsAskForSentences)
{
    key(Qt::Key_3, Qt::ControlModifier, "3");
    key(Qt::Key_0, Qt::ControlModifier, "0");
    EXPECT_EQ(sentences, (std::vector<int>{3, 0}));
    EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST_F(TextInputEditTest, NeverHoldsMoreThanALineCarries)
{
    type(QString(300, 'a'));
    // 300 characters were typed, but only kMaxInputUnits stay in the box.
    EXPECT_EQ(box.toPlainText().size(), kMaxInputUnits);
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), static_cast<std::size_t>(kMaxInputUnits));

    // Pastes: too large for the clipboard limit, too long for the room left, or fitting.
    EXPECT_FALSE(box.pasteText(QString(5000, 'b')));
    type("typed ");
    // After the 6 units of "typed ", a full-limit paste no longer fits, and the box refuses all of
    // it instead of cutting it short.
    EXPECT_FALSE(box.pasteText(QString(kMaxInputUnits, 'c')));
    EXPECT_TRUE(box.pasteText("abc"));
    EXPECT_EQ(box.toPlainText(), "typed abc");

    // Text set by other paths is held to the limit all the same.
    box.clear();
    box.insertPlainText(QString(400, 'd'));
    EXPECT_EQ(box.toPlainText().size(), kMaxInputUnits);
}

TEST_F(TextInputEditTest, StyleIsKeptInTheSettingsFile)
{
    const kvo::test::TempDir temp;
    const fs::path dir = temp.path();
    const std::string ini = (dir / "kavuno_user.ini").string();

    box.loadFormat(ini, 96); // nothing stored: the defaults
    EXPECT_EQ(box.currentFormat().pointSize, 9);
    EXPECT_EQ(box.currentFormat().logFont.lfHeight, -12);
    EXPECT_EQ(box.currentFormat().color, 0u);

    TextFormat chosen;
    chosen.setFaceName("Arial");
    chosen.color = 0x00FF00;
    chosen.pointSize = 20;
    box.setFormat(chosen);
    ASSERT_TRUE(box.saveFormat(ini));
    CTextInputEdit other;
    other.loadFormat(ini);
    EXPECT_EQ(other.currentFormat(), chosen);

    // A hand-edited style is checked before use.
    chosen.pointSize = 5000;
    const auto bytes = encodeTextFormat(chosen);
    kvo::writeProfileStruct("Text Font", "Value", bytes.data(), bytes.size(), ini);
    other.loadFormat(ini);
    EXPECT_EQ(other.currentFormat().pointSize, kMaxPointSize);
}
