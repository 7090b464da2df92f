#pragma once
// The build tree a test, scenario or benchmark runs from: $KVO_TEST_BUILD_DIR (ctest sets it),
// else the folder above the running program's own folder (every test and benchmark program is
// built into <build>/bin), so that one started by hand finds the programs and modules beside it.
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kvo::test {

inline std::string testBuildDir()
{
    if (const char* build = std::getenv("KVO_TEST_BUILD_DIR"); build && *build)
        return build;
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? std::size_t(n) : 0);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
}

} // namespace kvo::test
