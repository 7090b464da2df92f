#pragma once
// The program folder root under which every folder of the program lives: $KAVUNO_HOME when
// set, otherwise $XDG_DATA_HOME/kavuno (~/.local/share/kavuno). Always ends with '/'.
#include "kvo/export.h"

#include <string>
#include <vector>

namespace kvo {

KVO_EXPORT std::string programRoot();
// Read-only assets installed beside the program (skins, sounds, default pages): the folder
// "share/kavuno" next to the running executable's folder, or $KAVUNO_ASSETS when set. Ends with
// '/'.
KVO_EXPORT std::string assetsRoot();
// Creates a folder and its parents; true when it exists afterwards.
KVO_EXPORT bool ensureDirectory(const std::string& path);
// Copies every file of assetsRoot()/relative into programRoot()/relative that is missing there.
KVO_EXPORT void copyMissingAssets(const std::string& relative);
// Folders of the user's own, most often on another disk than the program folder, where what the
// program's end could not write in its own place may still go: $XDG_RUNTIME_DIR/kavuno/, then
// ($TMPDIR or /tmp)/kavuno-<uid>/, in that order, each made private to the user when missing
// and left out when it is not a folder of his own (another user may have made the name first
// in a shared folder). Neither outlives a restart; the runtime folder goes at logout too.
// With make false only those that stand already are given: a start that merely looks for what
// an earlier end left there leaves no folder behind.
KVO_EXPORT std::vector<std::string> asideFolders(bool make = true);

} // namespace kvo
