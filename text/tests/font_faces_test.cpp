// The face a received chat style names: used when installed, else the default font, each name
// looked up once, the table bounded.
#include "font_faces.h"

#include <QApplication>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <map>

namespace kvo::text {
namespace {

TEST(FontFaces, AMissingFaceFallsBackToTheDefaultAndEachNameIsLookedUpOnce)
{
    std::map<QString, int> asked;
    FontFaces faces([&](const QString& family) {
        ++asked[family];
        return family == "Installed Face";
    });
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(faces.family("Installed Face"), "Installed Face");
        EXPECT_EQ(faces.family("Missing Face"), QString()) << "the default font";
        EXPECT_EQ(faces.family(""), QString());
    }
    EXPECT_EQ(asked["Installed Face"], 1);
    EXPECT_EQ(asked["Missing Face"], 1);
    EXPECT_EQ(asked.count(""), 0u) << "no face: nothing to look up";

    // A flood of new names keeps the table bounded; each is still looked up at most once while
    // it is remembered.
    for (int i = 0; i < 3 * int(FontFaces::kMaxRemembered); ++i) {
        const std::string name = "Flood " + std::to_string(i);
        EXPECT_EQ(faces.family(name), QString());
        EXPECT_EQ(faces.family(name), QString());
        EXPECT_EQ(asked[QString::fromStdString(name)], 1);
        EXPECT_LE(faces.remembered(), FontFaces::kMaxRemembered);
    }
}

TEST(FontFaces, TheFontDatabaseDecidesByDefault)
{
    static int argc = 1;
    static char name[] = "font_faces_test";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    const QStringList installed = QFontDatabase::families();
    ASSERT_FALSE(installed.isEmpty());
    FontFaces faces;
    EXPECT_EQ(faces.family(installed.front().toStdString()), installed.front());
    EXPECT_EQ(faces.family("No Such Face 7f3a"), QString());
}

} // namespace
} // namespace kvo::text
