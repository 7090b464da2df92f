#pragma once
// The picture on screen left as the desktop's wallpaper when the saver ends: written as a BMP
// file in the saver's data folder, then handed to the desktop's own wallpaper setter. The
// setter is a program found on PATH and run with an argument list (never through a shell, so
// no file name can change what runs); when the desktop has none, the trace log says so.
// Owner: the GUI thread.
#include "bitmap_ex.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vistrelle {

struct SetterCommand {
    QString program;
    QStringList arguments;
};

// The commands that set `bmpPath`, centred, as wallpaper on the desktop named by
// $XDG_CURRENT_DESKTOP (GNOME and its kin, KDE Plasma, Xfce, MATE, Cinnamon, LXQt; others
// through feh, xwallpaper or xsetroot's kin). The first whose program is on PATH is run.
QList<QList<SetterCommand>> wallpaperSetters(const QString& desktop, const QString& bmpPath);

// Writes the display picture (0600, through a temporary file) to `path`. 0, or the writer's
// error (-1 cannot create, -3 write failed, -4 conversion failed).
int writeWallpaperFile(const QString& path, const CBitmapEx& display);

// SetWallpaper: nothing for an empty picture; else the file, then the setter. Returns the
// program run, empty when none was found or the file could not be written.
QString SetWallpaper(const CBitmapEx& display);

} // namespace vistrelle
