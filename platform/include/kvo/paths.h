#pragma once
// The program folder root under which every folder of the program lives: $KAVUNO_HOME when
// set, otherwise $XDG_DATA_HOME/kavuno (~/.local/share/kavuno). Always ends with '/'.
#include "kvo/export.h"

#include <string>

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

} // namespace kvo
