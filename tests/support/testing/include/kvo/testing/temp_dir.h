#pragma once
// A folder of the test's own, removed with what it holds. It lives in the build tree
// (<build>/tests/tmp), as the tests' run-time folders do, never in the system's temporary folder:
// a test process that ends without its destructors (a death test's child, a crash, a time-out)
// leaves it there, where the next clean build takes it, and not in /tmp. Its name begins with
// the test program's, so that whatever is left says who left it.
#include "kvo/testing/build_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kvo::test {

// The folder that holds every TempDir: <build>/tests/tmp, made on first use.
inline std::string testTempRoot()
{
    const std::string root = testBuildDir() + "/tests/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    return root;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = testTempRoot() + "/kvo-test-" + program_invocation_short_name + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace kvo::test
