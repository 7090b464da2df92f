#pragma once
// A board that is still unsaved when the program is ended from outside (a signal) is not asked
// about: nobody is there to answer. It is written to a recovery file beside where Save would
// put it, and the next start tells the user where, once.
// Owner thread: the user-interface thread.
#include <functional>
#include <string>
#include <vector>

namespace kvo::wboard {

// The recovery file for a board saved as savePath (empty: never saved, so in folder): the same
// name with ".recovered" before ".wbd", numbered when an earlier recovery is still there so
// that none is overwritten. Once every number is taken, the name carries the time instead
// (".recovered-20261214-011406.wbd"). Empty only when that name is taken as well.
std::string recoveryPathFor(const std::string& savePath, const std::string& folder);
// Writes the board (write(path): true when it was written whole) to the first place that takes
// it: beside savePath, or in the first of folders when it was never saved; then in each further
// folder in turn. A place whose folder is a plain file, cannot be made or cannot be written to
// is passed over. The path written, or empty when no place took the board.
std::string keepRecoveredBoard(const std::string& savePath, const std::vector<std::string>& folders,
                               const std::function<bool(const std::string&)>& write);
// Remembers where the board went, in the user's settings file (settingsPath).
void noteRecoveredBoard(const std::string& recoveryPath, const std::string& settingsPath);
// The text that says where, or empty when nothing was recovered; forgets the note, so that it
// is said once.
std::string takeRecoveredBoardNotice(const std::string& settingsPath);

} // namespace kvo::wboard
