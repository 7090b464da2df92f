#pragma once
// Finds the texts a window cuts off: a label's, a push button's, a check box's or a radio
// button's text that is wider than the room its control gives it (or, for a label that wraps,
// taller). The room is what the style draws the text into: a label's contents less its margin,
// a button's contents rectangle, a check box's or radio button's text rectangle beside its
// indicator. Hidden controls and controls without text (skinned buttons that draw a bitmap)
// do not count. For window tests: the window is laid out as shown first.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kvo::test {

namespace label_fit_detail {

// The text as drawn: a button's '&' marks its mnemonic, "&&" is one '&'.
inline QString shownText(const QString& text, bool mnemonic)
{
    if (!mnemonic)
        return text;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

inline int widestLine(const QFontMetrics& metrics, const QString& text)
{
    // Blanks at a line's end take no room: the text is not cut where they fall.
    int widest = 0;
    for (QString line : text.split('\n')) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

inline std::string describe(const QWidget* control, const QString& text, int needed, int room, const char* what)
{
    QString name = control->objectName().isEmpty() ? QString(control->metaObject()->className()) : control->objectName();
    return (name + " \"" + text + "\": " + QString::number(needed) + " px of " + what + " in " + QString::number(room)
            + " px (" + control->font().family() + " " + QString::number(control->font().pointSizeF()) + " pt)")
        .toStdString();
}

} // namespace label_fit_detail

// One line per text cut off, naming the control, the text and the widths.
inline std::vector<std::string> textsCutOff(QWidget* window)
{
    using namespace label_fit_detail;
    std::vector<std::string> cut;
    if (!window)
        return cut;
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    QList<QWidget*> controls = window->findChildren<QWidget*>();
    controls.prepend(window);
    for (QWidget* control : controls) {
        if (control != window && !control->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->text().isEmpty())
                continue;
            const int margin = label->margin();
            const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
            const bool rich = label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    cut.push_back(describe(label, label->text(), needed, label->height(), "height"));
                continue;
            }
            int needed = 0;
            if (rich) {
                QTextDocument document;
                document.setDefaultFont(label->font());
                document.setDocumentMargin(0);
                document.setHtml(label->text());
                needed = int(std::ceil(document.idealWidth()));
            } else {
                needed = widestLine(label->fontMetrics(), label->text());
            }
            if (needed > room.width())
                cut.push_back(describe(label, label->text(), needed, room.width(), "text"));
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button || button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement contents;
        if (qobject_cast<QCheckBox*>(button))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button))
            contents = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<QPushButton*>(button))
            contents = QStyle::SE_PushButtonContents;
        else
            continue; // tool buttons and skinned buttons draw pictures
        int room = button->style()->subElementRect(contents, &option, button).width();
        if (contents == QStyle::SE_PushButtonContents && !button->icon().isNull())
            room -= button->iconSize().width() + 4;
        const QString text = shownText(button->text(), true);
        const int needed = widestLine(button->fontMetrics(), text);
        if (needed > room)
            cut.push_back(describe(button, button->text(), needed, room, "text"));
    }
    return cut;
}

} // namespace kvo::test
