#pragma once
// One QApplication for every test of the program, drawing off screen, and the helpers the
// window and page tests share.
#include "bitmap_ex.h"
#include "dib_image.h"

#include <QApplication>
#include <QImage>

#include <cstdlib>

namespace vistrelle::test {

inline QApplication& saverTestApp()
{
    static int argc = 1;
    static char name[] = "vistrelle_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline CBitmapEx solidPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    CDib dib;
    imageToDib(image, dib);
    CBitmapEx picture;
    picture.TakeDib(std::move(dib));
    return picture;
}

} // namespace vistrelle::test
