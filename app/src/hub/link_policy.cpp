/*
 * Decides whether a link may be opened and whether a sound path lies inside the sound folder.
 */
#include "hub/link_policy.h"

#include "kvo/text_util.h"

#include <filesystem>
#include <system_error>

namespace kvo::app {

bool isOpenableLink(std::string_view url)
{
    url = trimText(url);
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = url.substr(0, colon);
    const std::string_view rest = url.substr(colon + 1);
    if (equalsNoCase(scheme, "http") || equalsNoCase(scheme, "https"))
        return rest.size() > 2 && rest.substr(0, 2) == "//";
    return equalsNoCase(scheme, "mailto") && !rest.empty();
}

bool isSystemSound(const std::string& path, const std::string& soundFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file = fs::canonical(path, error);
    if (error || !fs::is_regular_file(file, error))
        return false;
    const fs::path folder = fs::canonical(soundFolder, error);
    if (error)
        return false;
    // Both paths are resolved first, so ".." and links cannot leave the folder; each folder
    // component must match the file's.
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (f == file.end() || *f != *d)
            return false;
    }
    // The file needs at least one component past the folder.
    return f != file.end();
}

} // namespace kvo::app
