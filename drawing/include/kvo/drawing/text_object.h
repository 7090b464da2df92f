#pragma once
// A board text's fields as the text box edits them: its format, its lines in the record's
// ANSI bytes, and its box from its lines. Shared by the board canvas and the web escort's
// drawing overlay. Owner: the user-interface thread.
#include "kvo/drawing/board_object.h"
#include "kvo/drawing/text_editor.h"

#include <QString>
#include <QStringList>

#include <string>

namespace kvo::drawing {

TextFormat formatOf(const BoardObject& object);
void setFormat(BoardObject& object, const TextFormat& format);
// Lines as the record keeps them ("\r\n" between lines, ANSI bytes).
std::string recordText(const QString& plain);
// The record's text field takes the bytes, cut to the field.
void setRecordText(BoardObject& object, const std::string& bytes);
// The text the record holds, with "\n" between lines.
QString plainText(const BoardObject& object);
// The box of a text from its lines in its font: widest line by line count.
void sizeTextBox(BoardObject& object, const QStringList& lines);

} // namespace kvo::drawing
