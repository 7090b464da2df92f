#pragma once
// The board steps of the room's scenarios, as a user takes them in a member's program: the board
// window opened, a board file opened through File, Open (the question about a modified board
// answered), the board saved through File, Save As and read back with the test kit's board file
// reader, and the notices the board puts up read and closed. Failures are the calling test's.
#include "room.h"

#include "board_file.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kvo::room {

// The member's board window, opened as the panel's Whiteboard command opens it.
void openBoard(Member& m);
void openBoards(Room& room);

// The question File, Open or closing the board asks of a modified board, answered No where it
// stands.
void answerSaveQuestion(Member& m);

// The owner's File, Open: the save question answered, the board file chosen in the file dialog.
void openFile(Member& owner, const std::string& path);

// File, Save As... with name in the member's program folder typed in the file dialog: the path,
// once the file is written; empty where Save As is greyed (no page holds an object).
std::string saveBoardAs(Member& m, const std::string& name);
// The member's board as its Save As writes it, read back (empty pages where it holds nothing);
// nothing when the file written is not a board file.
std::optional<std::vector<kvo::test::board::Page>> savedBoard(Member& m, const std::string& name);

// The boxes of that kind standing in the member's program, by their text.
std::vector<QString> boxTexts(Member& m, const QString& kind);
// The notices that the room emptied pages of the board (and where the drawing was kept), read
// and closed.
void closeEmptiedNotices(Member& m);

} // namespace kvo::room
