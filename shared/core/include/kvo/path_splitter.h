#pragma once
// Splits a path into folder, file title and extension. The peer kernel names its packed
// transfer files with it and the whiteboard its board files. Folders are separated by '/'.
// The reverse searches are safe for the program's multibyte code page: neither '/' nor '.'
// occurs as the second byte of a double-byte character there (nor inside a UTF-8 sequence).
#include <string>
#include <string_view>

// folder + '/' + name, with no second '/' when folder ends with one; name alone for an empty
// folder.
std::string joinPath(std::string_view folder, std::string_view name);
// The text after the last '/' (the whole path when it has none).
std::string_view baseName(std::string_view path);

class CPathSplitter {
public:
    virtual ~CPathSplitter() = default;

    void SetPath(std::string_view path) { path_ = path; }
    const std::string& path() const { return path_; }

    // 0 for an empty path; else 1, out = the text before the last '/', or the whole path when it
    // has none.
    int GetDirectory(std::string_view path, std::string& out) const;
    // 0 for an empty path; else 1, out = the text after the last '/' up to the last dot (to the
    // end when there is no dot); empty when the last dot stands before the last '/'.
    int GetFileTitle(std::string_view path, std::string& out) const;
    // 0 for an empty path or a path without a dot; else 1, out = the text after the last dot.
    int GetExtension(std::string_view path, std::string& out) const;

private:
    std::string path_;
};
