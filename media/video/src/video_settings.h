#pragma once
// The video settings record kept whole in the user settings file: the capture driver, the
// maximum recording time, the frame rate, the capture size and the character picture. The holder
// is created on the window thread; the capture thread reads the frame rate, so every access
// takes the lock.
#include <cstdint>
#include <mutex>
#include <string>

namespace kvo::video {

struct VideoSettingsRecord {
    int32_t driverIndex = 0;
    int32_t recordMinutes = 0;
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    char characterPath[260] = {};
};
static_assert(sizeof(VideoSettingsRecord) == 280);

inline constexpr int kDefaultFrameRate = 5;

class VideoSettings {
public:
    // The file is kavuno_user.ini of the program's config folder unless a test names another.
    explicit VideoSettings(std::string path = {});

    // A missing, wrongly sized or damaged record leaves the record zeroed.
    void load();
    bool save() const;

    VideoSettingsRecord get() const;
    void set(const VideoSettingsRecord& record);
    // The frame rate, 5 (written back) when unset or not positive.
    int frameRate();
    void setFrameRate(int rate);
    void setCaptureSize(int width, int height);
    int driverIndex() const;
    // Stores the path when it fits the record (259 bytes and the NUL); false leaves it unchanged.
    bool setCharacterPath(const std::string& path);
    std::string characterPath() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mutex_;
    VideoSettingsRecord record_;
};

} // namespace kvo::video
