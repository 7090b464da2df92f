/*
 * Leaves the displayed picture as the desktop wallpaper. `wallpaperSetters` maps the desktop name
 * to groups of commands: at most one group for a recognised desktop, followed by feh and
 * xwallpaper groups for every desktop. `SetWallpaper` first writes the BMP file, then looks up the
 * first command's program of each group on PATH in turn. It runs every command of the first group
 * found with that program, logging any failures, and returns the program's path. Nothing is run
 * when the picture is empty or the file could not be written.
 */
#include "wallpaper.h"

#include "saver_files.h"
#include "trace_log.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vistrelle {

QList<QList<SetterCommand>> wallpaperSetters(const QString& desktop, const QString& bmpPath)
{
    // GNOME and Cinnamon keys are given this file URI; MATE, KDE, Xfce and LXQt take the plain
    // path.
    const QString uri = QUrl::fromLocalFile(bmpPath).toString();
    // Matching is by upper-cased substring, so a list such as "ubuntu:GNOME" or "X-Cinnamon" still
    // matches. The checks run in the order written, and the first match wins.
    const QString d = desktop.toUpper();
    QList<QList<SetterCommand>> setters;
    // Each gsettings group sets the picture key and then the options key to "centered", in that
    // order.
    auto gsettings = [&](const QString& schema, const QString& key, const QString& value, const QString& optionsKey) {
        return QList<SetterCommand>{{"gsettings", {"set", schema, key, value}},
                                    {"gsettings", {"set", schema, optionsKey, "centered"}}};
    };
    if (d.contains("GNOME") || d.contains("UNITY") || d.contains("BUDGIE")) {
        QList<SetterCommand> gnome = gsettings("org.gnome.desktop.background", "picture-uri", uri, "picture-options");
        // GNOME gets a third command that sets `picture-uri-dark` to the same URI.
        gnome.push_back({"gsettings", {"set", "org.gnome.desktop.background", "picture-uri-dark", uri}});
        setters.push_back(gnome);
    } else if (d.contains("CINNAMON")) {
        setters.push_back(gsettings("org.cinnamon.desktop.background", "picture-uri", uri, "picture-options"));
    } else if (d.contains("MATE")) {
        setters.push_back(gsettings("org.mate.background", "picture-filename", bmpPath, "picture-options"));
    } else if (d.contains("KDE")) {
        setters.push_back({{"plasma-apply-wallpaperimage", {bmpPath}}});
    } else if (d.contains("XFCE")) {
        setters.push_back({{"xfconf-query", {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image",
                                             "-s", bmpPath}}});
    } else if (d.contains("LXQT")) {
        setters.push_back({{"pcmanfm-qt", {"--set-wallpaper", bmpPath, "--wallpaper-mode", "center"}}});
    }
    // These two are appended for every desktop, even an unknown or empty name, so the list is
    // never empty.
    setters.push_back({{"feh", {"--no-fehbg", "--bg-center", bmpPath}}});
    setters.push_back({{"xwallpaper", {"--center", bmpPath}}});
    return setters;
}

int writeWallpaperFile(const QString& path, const CBitmapEx& display)
{
    // The writer is called with the open file; the result is 0 or the writer's error code.
    return writeFileReplacing(path, [&](std::FILE* f) { return DibWriteTo(f, display); });
}

QString SetWallpaper(const CBitmapEx& display)
{
    if (display.isEmpty())
        return {};
    // The same fixed file name is used on every call, so each call replaces the previous wallpaper
    // file.
    const QString path = GetAppDataPath("Wallpaper.bmp");
    const int result = writeWallpaperFile(path, display);
    if (result != 0) {
        TraceLog("SetWallpaper(), Error %d saving file %s", result, qPrintable(path));
        return {};
    }
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // Only the first command's program is looked up, and its resolved path runs every command of
    // the group. Within each group built above, all commands name the same program.
    for (const QList<SetterCommand>& setter : wallpaperSetters(desktop, path)) {
        const QString program = QStandardPaths::findExecutable(setter.front().program);
        // A group whose program is missing is passed over. For example, KDE without
        // plasma-apply-wallpaperimage falls through to feh.
        if (program.isEmpty())
            continue;
        for (const SetterCommand& command : setter) {
            QProcess process;
            process.setProgram(program);
            process.setArguments(command.arguments);
            // Standard input comes from the null device, so a program reading input sees end of
            // file at once.
            process.setStandardInputFile(QProcess::nullDevice());
            process.start();
            // Each command gets 10 seconds; a command still running is killed and given 1 more
            // second to exit.
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(1000);
            }
            // A failure is only logged: the remaining commands of the group still run, and the
            // program is still returned.
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                TraceLog("SetWallpaper(), %s ended with %d", qPrintable(program), process.exitCode());
        }
        // Returns after the first group whose program was found, whatever its commands' exit
        // codes.
        return program;
    }
    TraceLog("SetWallpaper(), no wallpaper setter found for the desktop \"%s\"; the picture is in %s",
             qPrintable(desktop), qPrintable(path));
    return {};
}

} // namespace vistrelle
