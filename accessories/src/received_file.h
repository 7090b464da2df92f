#pragma once
// Where a received file goes once the peer kernel has unpacked it into the download folder: a
// file goes where the user saves it (or stays), a presentation goes into the presentation
// folder unless one of that name is there already (then it stays). Plain file work.
#include <functional>
#include <optional>
#include <string>

namespace kvo::acsry {

// The chosen path for a file, or nothing when the user cancelled.
using SavePathQuestion = std::function<std::optional<std::string>(const std::string& fileName)>;

// Moves downloadFolder/name by the mode (0 file, 1 presentation); the path the file has
// afterwards, or nothing when it was not moved. Saving a file to where it already is keeps it
// there untouched. A name that is not a plain base name (empty,
// ".", "..", a separator) moves nothing.
// Moves the received file from the download folder to the path the user chose; the path, or
// nothing when it could not be moved.
std::optional<std::string> MoveReceivedFile(const std::string& downloadFolder, const std::string& name,
                                            const std::string& chosen);
std::optional<std::string> PlaceReceivedFile(int mode, const std::string& downloadFolder, const std::string& name,
                                             const std::string& presentationFolder, const SavePathQuestion& askSavePath);

// What the Save dialog of a received file proposes: the name in the desktop folder, or in the
// home folder when there is no desktop folder (a relative name would start the dialog in the
// program's working folder).
std::string SaveSuggestion(const std::string& name, const std::string& desktopFolder, const std::string& homeFolder);

// Moves a file, replacing an existing target and copying across file systems.
bool MoveFileReplacing(const std::string& from, const std::string& to);

} // namespace kvo::acsry
