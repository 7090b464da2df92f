#pragma once
// How a start of the saver is classified. The desktop starts a screen saver with one of the
// letters S (run), C (configure), P (preview into a window) or A (change the password), each
// after an optional '/' or '-'; Linux screen-saver daemons instead name an X window to draw
// into (-window-id N, or $XSCREENSAVER_WINDOW) or ask for the whole screen (-root).
// Plain code; callable from any thread.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vistrelle {

enum StartType { kStartRun = 0, kStartConfigure = 1, kStartPreview = 2, kStartPassword = 3 };

struct StartCommand {
    int type = kStartConfigure;
    // The window to draw into (P, -window-id, $XSCREENSAVER_WINDOW); 0 when none was given.
    uint64_t parent = 0;
    bool hasParent = false;
};

// The Windows-style command line: one leading '/' or '-' is skipped, the next letter decides;
// after P the rest of the line, blanks trimmed, begins with the decimal window handle.
StartCommand readStartType(const QString& commandLine);

// The program's arguments (without the program name) and $XSCREENSAVER_WINDOW (empty when
// unset). A window id may be decimal or hexadecimal with 0x, as the daemons pass it.
StartCommand readStartArguments(const QStringList& arguments, const QString& xscreensaverWindow);

} // namespace vistrelle
