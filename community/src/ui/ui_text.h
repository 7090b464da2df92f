#pragma once
// Texts between the community's state (ANSI bytes of the configured code page) and its
// widgets (Unicode), and the input limits of its boxes, which count encoded bytes: a
// double-byte character takes two of them.
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;

namespace kvo::comm {

QString fromAnsiText(std::string_view ansi);
std::string toAnsiText(const QString& text);
std::size_t ansiLength(const QString& text);

// The longest beginning of text that takes at most maxBytes bytes in the code page.
QString cutToAnsiBytes(const QString& text, std::size_t maxBytes);

// Typing or pasting never takes the box past maxBytes encoded bytes: what does not fit is cut.
void limitAnsiBytes(QLineEdit* edit, std::size_t maxBytes);
void limitAnsiBytes(QPlainTextEdit* edit, std::size_t maxBytes);

} // namespace kvo::comm
