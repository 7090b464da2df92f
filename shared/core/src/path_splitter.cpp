/*
 * Implements the path helpers with reverse searches over string views, copying into a std::string
 * only for the result. Each CPathSplitter getter rejects an empty path before touching out, so out
 * keeps its old text on a 0 return, and none of them reads the stored path_.
 */
#include "kvo/path_splitter.h"

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    // The separator goes only between a non-empty folder and the name: "/a" and "b" give "/a/b",
    // while "" and "b" give "b".
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string_view baseName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int CPathSplitter::GetDirectory(std::string_view path, std::string& out) const
{
    if (path.empty())
        return 0;
    const auto slash = path.rfind('/');
    out = slash == std::string_view::npos ? path : path.substr(0, slash);
    return 1;
}

int CPathSplitter::GetFileTitle(std::string_view path, std::string& out) const
{
    if (path.empty())
        return 0;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    // Three cases: with no dot the title runs to the end. For "/v1.2/notes" the dot at 3 stands
    // before the slash at 5, so the title is empty. Otherwise the title is the text between them:
    // "photo.jpg.BVZ" gives "photo.jpg".
    if (dot == std::string_view::npos)
        out = path.substr(start);
    else if (slash != std::string_view::npos && dot < slash)
        out.clear();
    else
        out = path.substr(start, dot - start);
    return 1;
}

int CPathSplitter::GetExtension(std::string_view path, std::string& out) const
{
    const auto dot = path.rfind('.');
    if (path.empty() || dot == std::string_view::npos)
        return 0;
    // The '/' is not looked at here, so "/v1.2/notes" yields "2/notes".
    out = path.substr(dot + 1);
    return 1;
}
