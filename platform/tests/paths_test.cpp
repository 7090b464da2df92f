/*
 * Checks how the program finds its folders and fills them. programRoot is read under varied HOME,
 * XDG_DATA_HOME and KAVUNO_HOME settings and must always end in a slash. copyMissingAssets copies
 * only the named subtree from the assets root into the program root, and keeps the user's existing
 * files.
 */
#include "kvo/paths.h"

#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kvo {
namespace {

using test::ScopedEnv;

TEST(Paths, ProgramRootFollowsTheEnvironment)
{
    // A non-empty KAVUNO_HOME wins and gains a missing trailing slash. An empty one, or a relative
    // XDG_DATA_HOME, falls through to HOME/.local/share/kavuno/.
    struct Case {
        std::optional<std::string> kavunoHome, xdgDataHome, home;
        std::string expected;
    } cases[] = {
        {"/tmp/k", "/x", "/h", "/tmp/k/"},
        {"/tmp/k/", std::nullopt, "/h", "/tmp/k/"},
        {std::nullopt, "/x/data", "/h", "/x/data/kavuno/"},
        {"", "relative/data", "/h", "/h/.local/share/kavuno/"},
        {std::nullopt, std::nullopt, "/h/", "/h/.local/share/kavuno/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv home("HOME", c.home);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv kavuno("KAVUNO_HOME", c.kavunoHome);
        EXPECT_EQ(programRoot(), c.expected);
    }
}

TEST(Paths, MissingAssetsAreCopiedAndTheUsersFilesKept)
{
    test::TempDir assets, root;
    ScopedEnv assetsEnv("KAVUNO_ASSETS", assets.path());
    ScopedEnv rootEnv("KAVUNO_HOME", root.path());
    EXPECT_EQ(assetsRoot(), assets.path() + "/");

    ASSERT_TRUE(ensureDirectory(assets.file("system/skin/blue")));
    std::ofstream(assets.file("system/skin/main.bmp")) << "shipped";
    std::ofstream(assets.file("system/skin/blue/button.bmp")) << "shipped";
    // Lies outside the "system/skin/" prefix asked for, so it must stay uncopied.
    std::ofstream(assets.file("system/other.txt")) << "not asked for";
    ASSERT_TRUE(ensureDirectory(root.file("system/skin")));
    // Already present in the root, so the shipped copy must not overwrite it.
    std::ofstream(root.file("system/skin/main.bmp")) << "user's own";

    copyMissingAssets("system/skin/");
    auto read = [](const std::string& file) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    };
    EXPECT_EQ(read(root.file("system/skin/main.bmp")), "user's own");
    EXPECT_EQ(read(root.file("system/skin/blue/button.bmp")), "shipped");
    EXPECT_FALSE(std::filesystem::exists(root.file("system/other.txt")));
}

} // namespace
} // namespace kvo
