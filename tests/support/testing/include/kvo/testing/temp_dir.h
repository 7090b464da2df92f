#pragma once
// A folder of the test's own, removed with what it holds. It lives in the build tree
// (<build>/tests/tmp), as the tests' run-time folders do, never in the system's temporary folder,
// and its name begins with the test program's, so that whatever is left says who left it. A
// process that exits without its destructors running (a death test's child, re-run from the
// test's start, ends in exit()) still removes the folders it made; one killed or crashed leaves
// them in the build tree.
#include "kvo/testing/build_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kvo::test {

// The folders of live TempDirs, each with the process that made it: at exit a process removes
// its own, never those a forked child inherited from its parent.
struct TempDirRegistry {
    std::mutex mutex;
    std::vector<std::pair<pid_t, std::string>> folders;

    static TempDirRegistry& get()
    {
        // Never destroyed: the exit handler may run after the statics are gone.
        static TempDirRegistry* registry = [] {
            auto* made = new TempDirRegistry;
            std::atexit([] { TempDirRegistry::get().removeOwn(); });
            return made;
        }();
        return *registry;
    }
    void add(const std::string& folder)
    {
        std::lock_guard lock(mutex);
        folders.emplace_back(::getpid(), folder);
    }
    void forget(const std::string& folder)
    {
        std::lock_guard lock(mutex);
        folders.erase(std::remove_if(folders.begin(), folders.end(), [&](const auto& f) { return f.second == folder; }),
                      folders.end());
    }
    void removeOwn()
    {
        std::lock_guard lock(mutex);
        for (const auto& [owner, folder] : folders)
            if (owner == ::getpid()) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
    }
};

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
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            TempDirRegistry::get().add(path_);
        }
    }
    ~TempDir()
    {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        TempDirRegistry::get().forget(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace kvo::test
