/*
 * Keeps board pictures as numbered .bmp files in one temporary folder under a base path, and asks
 * for that folder to be made each time folder() names it. isOwnPictureName screens every name that
 * comes from outside: pathOf returns an empty path for any other name, and remove and
 * copyToNewName then do nothing. makeName takes names from the clock and never reissues its last
 * tick, and copies get their fresh names from it.
 */
#include "kvo/drawing/picture_folder.h"

#include "kvo/drawing/board_object.h"
#include "kvo/paths.h"
#include "kvo/wave_file.h"

#include <filesystem>
#include <fstream>

namespace kvo::drawing {

bool isOwnPictureName(const std::string& name)
{
    static constexpr std::string_view kExt = ".bmp";
    if (name.size() <= kExt.size() || name.size() > 20 || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0)
        return false;
    // Accepted: an optional leading minus, then one or more digits, then ".bmp", at most 20
    // characters in all; "-.bmp" and ".bmp" fail.
    size_t start = name[0] == '-' ? 1 : 0;
    if (start == name.size() - kExt.size())
        return false;
    for (size_t i = start; i < name.size() - kExt.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

PictureFolder::PictureFolder(std::string base, const Clock& clock) : base_(std::move(base)), clock_(clock)
{
    if (!base_.empty() && base_.back() != '/')
        base_ += '/';
}

std::string PictureFolder::folder() const
{
    create();
    return base_ + "user/~temp/";
}

void PictureFolder::create() const { ensureDirectory(base_ + "user/~temp/"); }

std::string PictureFolder::makeName()
{
    uint32_t tick = clock_.now();
    // The signed difference keeps the test right across the 32-bit wrap, so a clock that stands
    // still or steps back still yields a tick above the last one issued.
    if (issued_ && int32_t(tick - lastTick_) <= 0)
        tick = lastTick_ + 1;
    const std::string dir = folder();
    std::error_code ec;
    while (std::filesystem::exists(dir + std::to_string(int32_t(tick)) + ".bmp", ec))
        ++tick;
    lastTick_ = tick;
    issued_ = true;
    // The tick is printed as signed, so 4294967295 gives "-1.bmp", which isOwnPictureName accepts.
    return std::to_string(int32_t(tick)) + ".bmp";
}

std::string PictureFolder::pathOf(const std::string& name) const
{
    return isOwnPictureName(name) ? folder() + name : std::string();
}

bool PictureFolder::remove(const std::string& name) const
{
    const std::string path = pathOf(name);
    std::error_code ec;
    return !path.empty() && std::filesystem::remove(path, ec);
}

void PictureFolder::empty() const
{
    std::error_code ec;
    // Only files and links are removed; subfolders and errors are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ec))
        if (entry.is_regular_file(ec) || entry.is_symlink(ec))
            std::filesystem::remove(entry.path(), ec);
}

std::string PictureFolder::copyToNewName(const std::string& name)
{
    const std::string from = pathOf(name);
    if (from.empty())
        return {};
    auto bytes = readWholeFile(from);
    if (!bytes)
        return {};
    const std::string fresh = makeName();
    std::ofstream out(folder() + fresh, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return out ? fresh : std::string();
}

} // namespace kvo::drawing
