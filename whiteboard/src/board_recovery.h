#pragma once
// A board that is still unsaved when the program is ended from outside (a signal) is not asked
// about: nobody is there to answer. It is written to a recovery file beside where Save would
// put it, and the next start tells the user where, once.
// Owner thread: the user-interface thread.
#include <string>

namespace kvo::wboard {

// The recovery file for a board saved as savePath (empty: never saved, so in folder): the same
// name with ".recovered" before ".wbd", numbered when an earlier recovery is still there so
// that none is overwritten. Empty when every number is taken.
std::string recoveryPathFor(const std::string& savePath, const std::string& folder);
// Remembers where the board went, in the user's settings file (settingsPath).
void noteRecoveredBoard(const std::string& recoveryPath, const std::string& settingsPath);
// The text that says where, or empty when nothing was recovered; forgets the note, so that it
// is said once.
std::string takeRecoveredBoardNotice(const std::string& settingsPath);

} // namespace kvo::wboard
