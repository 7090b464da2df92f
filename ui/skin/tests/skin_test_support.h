#pragma once
// One QApplication for the skin kit's tests (offscreen), with the test pictures as the
// module's resources.
#include "kvo/skin/skin_resources.h"
#include "test_picture_ids.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

inline QApplication& skinTestApp()
{
    static int argc = 1;
    static char name[] = "skin_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Windows are drawn off screen even when the test runs without its ctest environment.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* instance = new QApplication(argc, argv);
        kvo::skin::setResourceModule(QStringLiteral("skintest"));
        return instance;
    }();
    return *app;
}

class SkinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { skinTestApp(); }
};

inline QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }
inline QRgb rgbAt(QWidget& widget, int x, int y) { return rgbAt(widget.grab().toImage(), x, y); }
