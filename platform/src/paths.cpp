/*
 * Works out the folders the program uses on Linux: its data root, the root it ships assets in, and
 * private scratch folders. Each comes from an environment variable when set to a non-empty value,
 * and otherwise from XDG variables, the home folder or the executable's own location.
 * copyMissingAssets copies from the assets root into the data root only the files that are not
 * there yet. Returned folders always end in a slash.
 */
#include "kvo/paths.h"

#include "kvo/debug.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kvo {
namespace {

namespace fs = std::filesystem;

std::string withSlash(std::string path)
{
    // An empty path becomes "/"; "/a" becomes "/a/", and "/a/" stays as it is.
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : nullptr;
}

std::string homeFolder()
{
    if (const char* home = environment("HOME"))
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

std::string programRoot()
{
    // KAVUNO_HOME is the root itself; no "kavuno/" is added under it.
    if (const char* home = environment("KAVUNO_HOME"))
        return withSlash(home);
    // Relative XDG paths are invalid and must be ignored.
    if (const char* data = environment("XDG_DATA_HOME"); data && data[0] == '/')
        return withSlash(data) + "kavuno/";
    return withSlash(homeFolder()) + ".local/share/kavuno/";
}

std::string assetsRoot()
{
    if (const char* assets = environment("KAVUNO_ASSETS"))
        return withSlash(assets);
    std::error_code error;
    // For /usr/bin/kavuno this gives /usr/share/kavuno/; when the link cannot be read, the
    // relative "share/kavuno/" resolves against the working directory.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // The program's own folder under share, beside those of every other program installed there.
    if (error)
        return "share/kavuno/";
    return withSlash((executable.parent_path().parent_path() / "share" / "kavuno").string());
}

bool ensureDirectory(const std::string& path)
{
    std::error_code error;
    // A creation error is ignored: the answer is whether a folder stands there afterwards, so one
    // that already exists gives true.
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

void copyMissingAssets(const std::string& relative)
{
    const fs::path source = fs::path(assetsRoot()) / relative;
    const fs::path target = fs::path(programRoot()) / relative;
    std::error_code walkError;
    if (!fs::is_directory(source, walkError))
        return;
    // Passing an error code to increment keeps the walk from throwing; the first walk error ends
    // the loop.
    for (auto it = fs::recursive_directory_iterator(source, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        std::error_code error;
        if (!it->is_regular_file(error))
            continue;
        // source/x/y.png maps to target/x/y.png.
        const fs::path destination = target / fs::relative(it->path(), source, error);
        // Files already in the data root are never overwritten, so a user's changed copy stays.
        if (error || fs::exists(destination, error))
            continue;
        fs::create_directories(destination.parent_path(), error);
        // copy_file also returns false when it skips an existing file without an error, so only a
        // set error is reported.
        if (!fs::copy_file(it->path(), destination, fs::copy_options::skip_existing, error) && error)
            debugOutput("cannot copy %s: %s", it->path().c_str(), error.message().c_str());
    }
}

namespace {

// The folder, made private when missing (with make); empty when it is not a folder the user owns.
std::string ownFolder(const std::string& path, bool make)
{
    if (make)
        ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // lstat makes a symlink fail the folder test, and the folder must belong to this user; a mkdir
    // that failed because the folder exists is settled here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return withSlash(path);
}

} // namespace

std::vector<std::string> asideFolders(bool make)
{
    std::vector<std::string> folders;
    // The runtime folder comes first, then TMPDIR (or /tmp) with "kavuno-" and the uid, such as
    // /tmp/kavuno-1000/ for uid 1000; the list is empty when neither qualifies.
    if (const char* runtime = environment("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        if (std::string folder = ownFolder(withSlash(runtime) + "kavuno", make); !folder.empty())
            folders.push_back(std::move(folder));
    const char* temp = environment("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp/.
    const std::string tempRoot = temp && temp[0] == '/' ? withSlash(temp) : std::string("/tmp/");
    if (std::string folder = ownFolder(tempRoot + "kavuno-" + std::to_string(::getuid()), make); !folder.empty())
        folders.push_back(std::move(folder));
    return folders;
}

} // namespace kvo
