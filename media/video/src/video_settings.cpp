/*
 * Keeps the 280-byte settings record under a mutex and stores it whole as one value in the user
 * settings file. Every read and change copies the record in or out while holding the lock; load
 * and save move it to and from the file. Both keep the character path terminated inside its field.
 */
#include "video_settings.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"

#include <cstring>

namespace kvo::video {

namespace {
constexpr const char* kSection = "User Info-Video";
constexpr const char* kKey = "Value";
} // namespace

// An empty path selects kavuno_user.ini in the program's config folder.
VideoSettings::VideoSettings(std::string path)
    : path_(path.empty() ? GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini" : std::move(path))
{
}

void VideoSettings::load()
{
    VideoSettingsRecord r;
    // Any failure to read the record resets it to all fields zero rather than keeping a partial
    // read.
    if (!getProfileStruct(kSection, kKey, &r, sizeof r, path_))
        r = VideoSettingsRecord{};
    r.characterPath[sizeof r.characterPath - 1] = 0; // a stored path always ends inside the record
    std::lock_guard lock(mutex_);
    record_ = r;
}

bool VideoSettings::save() const
{
    // Takes a copy under the lock through get(), then writes the file without holding it.
    const VideoSettingsRecord r = get();
    return writeProfileStruct(kSection, kKey, &r, sizeof r, path_);
}

VideoSettingsRecord VideoSettings::get() const
{
    std::lock_guard lock(mutex_);
    return record_;
}

void VideoSettings::set(const VideoSettingsRecord& record)
{
    std::lock_guard lock(mutex_);
    record_ = record;
    // A record handed in with an unterminated path is cut to 259 bytes, the same rule load
    // applies.
    record_.characterPath[sizeof record_.characterPath - 1] = 0;
}

int VideoSettings::frameRate()
{
    std::lock_guard lock(mutex_);
    // Writes the default back, so a later get() or save() also shows 5 instead of 0 or a negative
    // rate.
    if (record_.frameRate <= 0)
        record_.frameRate = kDefaultFrameRate;
    return record_.frameRate;
}

void VideoSettings::setFrameRate(int rate)
{
    std::lock_guard lock(mutex_);
    record_.frameRate = rate;
}

void VideoSettings::setCaptureSize(int width, int height)
{
    std::lock_guard lock(mutex_);
    record_.width = width;
    record_.height = height;
}

int VideoSettings::driverIndex() const
{
    std::lock_guard lock(mutex_);
    return record_.driverIndex;
}

bool VideoSettings::setCharacterPath(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // A 260-byte path is refused because it leaves no room for the terminator. An embedded NUL is
    // refused because characterPath() would return only the part before it.
    if (path.size() >= sizeof record_.characterPath || path.find('\0') != std::string::npos)
        return false;
    // Clears the whole field first, so no bytes of a longer earlier path remain after the new
    // terminator.
    std::memset(record_.characterPath, 0, sizeof record_.characterPath);
    std::memcpy(record_.characterPath, path.data(), path.size());
    return true;
}

std::string VideoSettings::characterPath() const
{
    std::lock_guard lock(mutex_);
    // Builds the string up to the first NUL, which set(), load() and setCharacterPath() all
    // guarantee lies inside the field.
    return record_.characterPath;
}

} // namespace kvo::video
