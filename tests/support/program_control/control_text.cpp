// The text chat as a user works it: the chat window the hub opens on entering a room, its Font
// dialog (face, size, effects, the colour dialog), its emoticon picker, the input box and Enter;
// the whisper button of a peer's pane; and what the chat display shows, piece by piece.
#include "control.h"

#include "kvo/peer_records.h"
#include "kvoCKernel.h"
#include "kvoText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QTimer>

namespace kvo::control {
namespace {

constexpr int kRemotePaneBaseId = 90002;

// The chat window: the top-level window titled "Chat" that holds the input box.
QWidget* chatWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == QLatin1String("Chat") &&
            findChild(window, "QTextEdit", "input"))
            return window;
    return nullptr;
}

QTextEdit* chatPart(const char* name)
{
    return qobject_cast<QTextEdit*>(findChild(chatWindow(), "QTextEdit", QString::fromLatin1(name)));
}

// A button of the window whose tooltip is the text a user reads over it.
QAbstractButton* buttonWithTip(QWidget* window, const QString& tip)
{
    if (!window)
        return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

// A click that opens a modal dialog runs it in a nested loop: it is made after the command has
// answered, so that the channel goes on answering inside that loop.
void clickLater(QAbstractButton* button)
{
    soon(button, [button] { click(button); });
}

QString colourName(const QColor& c) { return c.name(QColor::HexRgb); }

quint64 imageHash(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    quint64 hash = 1469598103934665603ull;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            hash = (hash ^ row[x]) * 1099511628211ull;
    }
    return hash;
}

// The pieces of one paragraph of the display: runs of text with their look, and pictures.
QJsonArray piecesOf(const QTextBlock& block, const QTextDocument* document)
{
    QJsonArray pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat()) {
            const QTextImageFormat format = f.toImageFormat();
            const QImage image = document->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
            QJsonObject piece{{"picture", true},
                              {"width", image.width()},
                              {"height", image.height()},
                              {"hash", QString::number(imageHash(image), 16)}};
            // Every picture of the fragment (one per object character) is the same image.
            for (int i = 0; i < fragment.length(); ++i)
                pieces.append(piece);
            continue;
        }
        pieces.append(QJsonObject{{"text", fragment.text()},
                                  {"family", f.fontFamilies().toStringList().value(0)},
                                  {"points", f.fontPointSize()},
                                  {"bold", f.fontWeight() >= QFont::Bold},
                                  {"italic", f.fontItalic()},
                                  {"underline", f.fontUnderline()},
                                  {"colour", colourName(f.foreground().color())}});
    }
    return pieces;
}

QJsonObject chatState(const QJsonObject&)
{
    QWidget* window = chatWindow();
    QJsonObject state{{"open", kvoText_IsExistTextBox() != 0}, {"visible", window != nullptr}};
    // Where a click puts the caret into the line being typed, whether the keys go there now, and
    // what it holds.
    if (QTextEdit* input = window ? chatPart("input") : nullptr) {
        const QPoint middle = input->mapToGlobal(input->rect().center());
        state.insert("input", QJsonObject{{"x", middle.x()},
                                          {"y", middle.y()},
                                          {"focus", input->hasFocus() && window->isActiveWindow()},
                                          {"text", input->toPlainText()}});
    }
    return success(state);
}

// Opens the chat window as the hub does on entering a room (and shows it as the panel's chat
// button does when it was hidden).
QJsonObject chatOpen(const QJsonObject&)
{
    if (!chatWindow()) {
        kvoText_CreateText();
        kvoText_ShowTextWindow(1);
    }
    return chatWindow() ? success() : failure("the chat window did not open");
}

QJsonObject fontOpen(const QJsonObject&)
{
    QAbstractButton* font = buttonWithTip(chatWindow(), "Font");
    if (!font)
        return failure("no chat window with a Font button");
    clickLater(font);
    return success();
}

// The Font dialog: the one with a face list.
QWidget* fontDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == QLatin1String("Font") && findChild(window, "QFontComboBox", "face"))
            return window;
    return nullptr;
}

// {"family" (empty: another face than the current one), "points", "bold", "italic",
// "underline", "colour" "#rrggbb" (opens the colour dialog)}: what a user sets in the Font
// dialog; answers with the face chosen and the family it is shown in.
QJsonObject fontChoose(const QJsonObject& a)
{
    QWidget* dialog = fontDialog();
    if (!dialog)
        return failure("no Font dialog");
    auto* face = qobject_cast<QFontComboBox*>(findChild(dialog, "QFontComboBox", "face"));
    auto* size = qobject_cast<QSpinBox*>(findChild(dialog, "QSpinBox", "size"));
    if (!face || !size)
        return failure("the Font dialog has no face or size");
    QString family = a.value("family").toString();
    int index = family.isEmpty() ? -1 : face->findText(family);
    if (family.isEmpty())
        for (int i = face->count() - 1; i >= 0 && index < 0; --i)
            if (face->itemText(i) != face->currentText())
                index = i;
    if (index < 0)
        return failure("no face " + family + " among " + QString::number(face->count()));
    face->setCurrentIndex(index);
    if (a.contains("points")) {
        size->selectAll();
        typeText(size, QString::number(a.value("points").toInt()));
    }
    for (const char* effect : {"bold", "italic", "underline"}) {
        auto* box = qobject_cast<QCheckBox*>(findChild(dialog, "QCheckBox", QString::fromLatin1(effect)));
        if (box && a.contains(effect) && box->isChecked() != a.value(effect).toBool())
            click(box);
    }
    if (a.contains("colour")) {
        auto* colour = qobject_cast<QAbstractButton*>(findChild(dialog, "QPushButton", "color"));
        if (!colour)
            return failure("the Font dialog has no colour button");
        clickLater(colour);
    }
    // shown: the family the sender's screen shows that face in, after the font matching.
    return success({{"family", face->currentText()}, {"shown", QFontInfo(face->currentFont()).family()}});
}

// {"colour": "#rrggbb"}: the colour picked in the colour dialog, and OK.
QJsonObject colourChoose(const QJsonObject& a)
{
    auto* dialog = qobject_cast<QColorDialog*>(findWidget("QColorDialog"));
    if (!dialog)
        return failure("no colour dialog");
    const QColor colour(a.value("colour").toString());
    if (!colour.isValid())
        return failure("no colour " + a.value("colour").toString());
    dialog->setCurrentColor(colour);
    auto* buttons = qobject_cast<QDialogButtonBox*>(findChild(dialog, "QDialogButtonBox"));
    QAbstractButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    if (!ok)
        return failure("the colour dialog has no OK");
    click(ok);
    return success();
}

QJsonObject fontAccept(const QJsonObject&)
{
    if (findWidget("QColorDialog"))
        return failure("the colour dialog is still open");
    QWidget* dialog = fontDialog();
    auto* buttons = qobject_cast<QDialogButtonBox*>(findChild(dialog, "QDialogButtonBox"));
    QAbstractButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    if (!ok)
        return failure("no Font dialog with OK");
    click(ok);
    return success();
}

// {"index"?}: the Emoticons button, then the picker's cell (rows of five 30-pixel cells inside a
// one-pixel border); without index the picker is left open.
QJsonObject emoticon(const QJsonObject& a)
{
    QWidget* window = chatWindow();
    QAbstractButton* button = buttonWithTip(window, "Emoticons");
    if (!button)
        return failure("no chat window with an Emoticons button");
    click(button);
    QWidget* picker = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && (child->windowFlags() & Qt::Popup) == Qt::Popup)
            picker = child;
    if (!picker)
        return failure("the emoticon picker did not open");
    if (!a.contains("index"))
        return success();
    const int index = a.value("index").toInt();
    const int cell = (picker->width() - 4) / 5;
    const int rows = cell > 0 ? (picker->height() - 4) / cell : 0;
    if (index < 0 || index >= rows * 5)
        return failure("no emoticon " + QString::number(index));
    const QPoint at(1 + (index % 5) * cell + cell / 2, 1 + (index / 5) * cell + cell / 2);
    mouseMove(picker, at);
    mouseClick(picker, Qt::LeftButton, at);
    return success();
}

// {"text", "enter"}: typed into the input box at its end; Enter sends the line when asked.
QJsonObject type(const QJsonObject& a)
{
    QTextEdit* input = chatPart("input");
    if (!input)
        return failure("no chat window");
    input->setFocus();
    input->moveCursor(QTextCursor::End);
    typeText(input, a.value("text").toString());
    const QString line = input->toPlainText();
    if (a.value("enter").toBool())
        pressKey(input, Qt::Key_Return);
    return success({{"line", line}, {"left", input->toPlainText()}});
}

// {"text"}: every paragraph of the display that holds the text, piece by piece, and how many
// paragraphs the display has.
QJsonObject find(const QJsonObject& a)
{
    QTextEdit* display = chatPart("display");
    if (!display)
        return failure("no chat window");
    const QString text = a.value("text").toString();
    const QTextDocument* document = display->document();
    QJsonArray found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            found.append(QJsonObject{{"text", block.text()}, {"pieces", piecesOf(block, document)}});
    return success({{"found", found}, {"paragraphs", document->blockCount()}});
}

// The pane that shows the member with that user id, and its slot.
QWidget* paneOf(const QString& user, int* slot)
{
    const QByteArray userId = user.toUtf8();
    RemoteClientStatusTable table{};
    BvCKernel_GetCurRmtClntCnctStatus(&table);
    for (int s = 0; s < MAX_REMOTE_CLIENTS; ++s) {
        const RemoteClientStatus& r = table.slot[s];
        if (r.connected && QByteArray(r.userId, static_cast<qsizetype>(qstrnlen(r.userId, sizeof r.userId))) == userId) {
            *slot = s;
            return findWidget("CRemoteVideoWnd", QString::number(kRemotePaneBaseId + s));
        }
    }
    return nullptr;
}

// {"user", "on"}: the whisper button of the pane that shows that user, clicked when its state
// is not the one asked for; answers with the state the button shows.
QJsonObject whisper(const QJsonObject& a)
{
    int slot = -1;
    QWidget* pane = paneOf(a.value("user").toString(), &slot);
    if (!pane)
        return failure("no pane shows " + a.value("user").toString());
    QAbstractButton* start = buttonWithTip(pane, "Start to Whisper");
    QAbstractButton* stop = buttonWithTip(pane, "Stop to Whisper");
    QAbstractButton* button = start ? start : stop;
    if (!button || !button->isEnabled())
        return failure("the pane of slot " + QString::number(slot) + " has no whisper button to press");
    if ((stop != nullptr) != a.value("on").toBool())
        click(button);
    return success({{"slot", slot}, {"whispering", buttonWithTip(pane, "Stop to Whisper") != nullptr}});
}

// {"user"}: the picture of the sign on that user's pane that lights while he whispers to us.
QJsonObject whisperSign(const QJsonObject& a)
{
    int slot = -1;
    QAbstractButton* sign = buttonWithTip(paneOf(a.value("user").toString(), &slot), "Whisper Status from...");
    if (!sign)
        return failure("no pane with a whisper sign shows " + a.value("user").toString());
    return success({{"slot", slot}, {"picture", QString::number(pictureOf(sign).hash, 16)}});
}

// {"tip"}: the chat window's toolbar button that shows that tooltip ("Go To Sub Room List"
// takes the user out of the room), clicked after the answer.
QJsonObject pressButton(const QJsonObject& a)
{
    QAbstractButton* button = buttonWithTip(chatWindow(), a.value("tip").toString());
    if (!button || !button->isVisible() || !button->isEnabled())
        return failure("the chat window has no enabled button " + a.value("tip").toString());
    clickLater(button);
    return success();
}

const CommandRegistration registrations[] = {
    {"chat.press", pressButton},
    {"chat.state", chatState},   {"chat.open", chatOpen},        {"chat.font.open", fontOpen},
    {"chat.font.choose", fontChoose}, {"chat.colour.choose", colourChoose}, {"chat.font.accept", fontAccept},
    {"chat.emoticon", emoticon}, {"chat.type", type},            {"chat.find", find},
    {"chat.whisper", whisper},   {"chat.whisper.sign", whisperSign},
};

} // namespace
} // namespace kvo::control
