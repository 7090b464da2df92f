#pragma once
// The folder browser: a file-system folder chosen by the user, with a remembered folder that a
// later browse starts in. Owner thread: the user-interface thread.
#include <QString>

class QWidget;

constexpr int kBrowsePathSize = 260;

// 1 when a folder was chosen: its path (at most 259 bytes, local encoding) is in out, which is
// zero-filled first; 0 otherwise. A folder to preselect is remembered for later browses.
int BrowseForFolder(char* out, const QString& title, QWidget* owner, const char* root, const char* preselect);
// The remembered folder; ForgetBrowsedFolder empties it (at start).
QString RememberedBrowseFolder();
void ForgetBrowsedFolder();
