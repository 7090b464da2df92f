// Draws one deliverable's picture set: the build runs this once per set.
//   <program> --module comm --out <resource folder> [--skin-out <folder for system/skin files>]
#include "kvo/artwork/artwork.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    // Drawing needs fonts but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString module;
    QString out;
    QString skinOut;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--module"))
            module = args[i + 1];
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
        else if (args[i] == QLatin1String("--skin-out"))
            skinOut = args[i + 1];
    }
    if (module.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: %s --module NAME --out DIR [--skin-out DIR]\n", argv[0]);
        return 2;
    }
    kvo::artwork::loadFonts();
    kvo::artwork::PictureSet set;
    kvo::artwork::describePictures(set);
    return set.write(out, module, skinOut) ? 0 : 1;
}
