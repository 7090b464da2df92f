#pragma once
// The temporary picture folder: the files that the board's picture objects show. Owner: the
// user-interface thread.
#include "kvo/clock.h"

#include <cstdint>
#include <string>

namespace kvo::drawing {

class PictureFolder {
public:
    // base: the folder under which "user/~temp/" is kept.
    explicit PictureFolder(std::string base, const Clock& clock = systemClock());

    // The folder path, ending in '/'; created when missing.
    std::string folder() const;
    // A new "<tick>.bmp" name. Two names made in the same millisecond still differ, and a name
    // already taken by a file is skipped.
    std::string makeName();
    // The full path of one of the board's own picture names; empty for any other name.
    std::string pathOf(const std::string& name) const;
    // Deletes one of the board's own picture files; other names are left alone.
    bool remove(const std::string& name) const;
    void create() const;
    // Deletes every file (not folders) of the folder.
    void empty() const;
    // Copies a picture to a fresh name; the new name, or empty when the source is missing.
    std::string copyToNewName(const std::string& name);

private:
    std::string base_;
    const Clock& clock_;
    uint32_t lastTick_ = 0;
    bool issued_ = false;
};

} // namespace kvo::drawing
