/*
 * Converts between the widgets' QString and the code-page bytes through fromAnsi and toAnsi, and
 * measures text by its encoded byte count. It keeps line boxes and plain-text boxes within a byte
 * budget by trimming their text each time it changes.
 */
#include "ui_text.h"

#include "kvo/text_codec.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace kvo::comm {

QString fromAnsiText(std::string_view ansi) { return QString::fromStdString(fromAnsi(ansi)); }

std::string toAnsiText(const QString& text) { return toAnsi(text.toStdString()); }

std::size_t ansiLength(const QString& text) { return toAnsiText(text).size(); }

QString cutToAnsiBytes(const QString& text, std::size_t maxBytes)
{
    // Text that already fits comes back unchanged, at the cost of a single conversion.
    if (ansiLength(text) <= maxBytes)
        return text;
    // Whole characters only: a surrogate pair is never split.
    QString kept;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype step = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString next = kept + text.mid(i, step);
        // Each longer prefix is encoded in full, and the first one over budget stops the loop.
        // Example: with maxBytes 3 and two double-byte characters, the first gives 2 bytes and is
        // kept, the second gives 4 and is not.
        if (ansiLength(next) > maxBytes)
            break;
        kept = next;
        i += step;
    }
    return kept;
}

void limitAnsiBytes(QLineEdit* edit, std::size_t maxBytes)
{
    // Characters never outnumber their bytes, so this bound only spares work.
    edit->setMaxLength(static_cast<int>(maxBytes));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, maxBytes](const QString& text) {
        const QString fitted = cutToAnsiBytes(text, maxBytes);
        // Comparing sizes is enough because cutToAnsiBytes returns either the text itself or a
        // shorter prefix. setText raises textChanged again, and that second pass finds the text
        // fits.
        if (fitted.size() != text.size())
            edit->setText(fitted);
    });
}

void limitAnsiBytes(QPlainTextEdit* edit, std::size_t maxBytes)
{
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxBytes] {
        const QString text = edit->toPlainText();
        const QString fitted = cutToAnsiBytes(text, maxBytes);
        if (fitted.size() == text.size())
            return;
        edit->setPlainText(fitted);
        // Puts the cursor after the kept text, so further typing goes on at the end.
        edit->moveCursor(QTextCursor::End);
    });
}

} // namespace kvo::comm
