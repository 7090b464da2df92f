/*
 * Holds the display-free decisions of the camera dialogs: mapping between grid pixels and head
 * pan/tilt, the step, speed and channel list tables, the move choice that writes a command into a
 * CameraHeadRecord, preset bookkeeping and path drawing by clicks. Presets and path points are
 * packed from index 0, and a pan of 0 marks the first unused slot, so the counting functions stop
 * there and the editing functions keep that packing. Every writer here changes the caller's record
 * in place and leaves sending to the dialogs.
 */
#include "camera/camera_head_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo::app::camera {

// A channel change gets through even on a wireless channel of 1 or more, so the head can always be
// moved off that channel.
bool headCommandRefused(const CameraHeadRecord& record)
{
    return record.wirelessChannel >= 1 && record.command != kChannel;
}

std::optional<int> stepOfRadio(int controlId)
{
    if (controlId < 1205 || controlId > 1209)
        return std::nullopt;
    return controlId - 1204;
}

std::vector<std::string> speedListTexts()
{
    return {"0.3 sec", "0.7 sec", "1 sec", "1.5 sec", "2 sec", "3 sec", "5 sec", "7 sec", "10 sec"};
}

int moveTickOfSpeed(int position)
{
    if (position < 0 || position >= static_cast<int>(kMoveTicksMs.size()))
        return -1;
    return kMoveTicksMs[static_cast<std::size_t>(position)];
}

std::vector<std::string> channelListTexts()
{
    std::vector<std::string> texts;
    for (int channel = 0; channel < 16; ++channel)
        texts.push_back("Channel-" + std::to_string(channel));
    texts.emplace_back("Automatic");
    return texts;
}

// Positions 3 to 15 name channels the head does not accept, so they give nothing; Automatic at
// position 16 is stored as channel 3.
std::optional<int> channelOfListPosition(int position)
{
    if (position >= 0 && position <= 2)
        return position;
    if (position == kChannelListAutomatic)
        return 3;
    return std::nullopt;
}

int listPositionOfChannel(int channel)
{
    // Reverses channelOfListPosition; a negative stored channel shows as position 0.
    return channel == 3 ? kChannelListAutomatic : std::max(channel, 0);
}

// Floating point and truncated, as the grid has always drawn; a window narrower than the range
// still maps every pixel inside it.
int PanTiltGridMap::xOfPan(int pan) const
{
    if (pan < panMin() || pan > panMax())
        return -1;
    // Example: with width 200 and pan at the centre, pan - panMin equals the reach, half of 2 *
    // reach, so x is 100.
    return static_cast<int>(double(width_) * (pan - panMin()) / (2.0 * kHeadPanReach));
}

int PanTiltGridMap::yOfTilt(int tilt) const
{
    if (tilt < tiltMin() || tilt > tiltMax())
        return -1;
    return static_cast<int>(double(height_) * (tilt - tiltMin()) / (2.0 * kHeadTiltReach));
}

int PanTiltGridMap::panOfX(int x) const
{
    // A zero or negative width would divide by zero below, so the centre stands in.
    if (width_ <= 0)
        return panCentre_;
    // Dividing by pixels per pan unit and truncating turns a pixel back into a whole pan offset;
    // the clamp keeps clicks past either edge at panMin or panMax.
    const double pan = panMin() + std::trunc(x / (double(width_) / (2.0 * kHeadPanReach)));
    return static_cast<int>(std::clamp(pan, double(panMin()), double(panMax())));
}

int PanTiltGridMap::tiltOfY(int y) const
{
    if (height_ <= 0)
        return tiltCentre_;
    const double tilt = tiltMin() + std::trunc(y / (double(height_) / (2.0 * kHeadTiltReach)));
    return static_cast<int>(std::clamp(tilt, double(tiltMin()), double(tiltMax())));
}

int presetCount(const CameraHeadRecord& record)
{
    int n = 0;
    while (n < KVO_HEAD_PRESETS && record.presets[n].pan != 0)
        ++n;
    return n;
}

int pathPointCount(const CameraHeadRecord& record)
{
    int n = 0;
    while (n < KVO_HEAD_PATH_POINTS && record.path[n].pan != 0)
        ++n;
    return n;
}

bool somethingToSave(const CameraHeadRecord& record)
{
    // Path point 1 is tested because a single point is not yet a path that decideMove would
    // follow.
    return record.presets[0].pan != 0 || record.path[1].pan != 0;
}

namespace {

// A name is read only up to its field's end, whatever a file or a peer left in it.
std::string presetName(const HeadPreset& preset)
{
    return std::string(preset.name, strnlen(preset.name, sizeof preset.name - 1));
}

} // namespace

std::vector<std::string> moveListTexts(const CameraHeadRecord& record)
{
    // These nine texts take the positions kMoveToTarget to kMoveAlongPath that decideMove tests,
    // so their order must not change; preset names follow from kFirstPresetMove.
    std::vector<std::string> texts{"to Yellow point", "to Center",          "to Left end",
                                   "to Right end",    "to Up end",          "to Down end",
                                   "repeat (Left/Right)", "repeat (Up/Down)", "along the Path"};
    for (int i = 0; i < KVO_HEAD_PRESETS; ++i) {
        const std::string name = presetName(record.presets[i]);
        if (name.empty())
            break;
        texts.push_back(name);
    }
    return texts;
}

MoveDecision decideMove(CameraHeadRecord& record, int p, bool repeat, int speedPosition)
{
    MoveDecision decision;
    // Tested first so that Along the Path with Repeat becomes a sweep; example: p 8 with repeat
    // gives sweepKind 8 - 6 = 2, while p 6 and 7 give 0 and 1.
    const bool sweep = (p >= 6 && p <= 7) || (p == kMoveAlongPath && repeat);
    if (sweep) {
        // With no path to repeat, the grid is put into drawing mode instead of showing
        // kDrawPathFirst.
        if (p == kMoveAlongPath && record.path[1].pan == 0) {
            decision.startDrawing = true;
            return decision;
        }
        record.command = kSweep;
        record.sweepKind = p - 6;
    } else if (p == kMoveToTarget) {
        if (record.targetPan == 0) {
            decision.message = kSelectTarget;
            return decision;
        }
        record.command = kToTarget;
    } else if (p >= 1 && p <= 5) {
        static constexpr int32_t kFixed[] = {kCentre, kLeftEnd, kRightEnd, kUpEnd, kDownEnd};
        record.command = kFixed[p - 1];
    } else if (p == kMoveAlongPath) {
        if (record.path[1].pan == 0) {
            decision.message = kDrawPathFirst;
            return decision;
        }
        record.command = kAlongPath;
    } else if (p >= kFirstPresetMove && p - kFirstPresetMove < presetCount(record)) {
        record.command = kToPreset;
        record.presetIndex = p - kFirstPresetMove;
    } else {
        return decision; // no such entry
    }
    // No speed selection writes -1 here.
    record.moveTickMs = moveTickOfSpeed(speedPosition);
    decision.send = true;
    return decision;
}

std::optional<std::string> presetRefusal(const CameraHeadRecord& record)
{
    const int n = presetCount(record);
    for (int i = 0; i < n; ++i) {
        // The duplicate check runs before the full check, so a full list at an already stored
        // position reports kAlreadySet.
        if (record.presets[i].pan == record.currentPan && record.presets[i].tilt == record.currentTilt)
            return std::string(kAlreadySet);
    }
    if (n >= KVO_HEAD_PRESETS) {
        std::string text = kMaxPresetsFormat;
        text.replace(text.find("%d"), 2, std::to_string(KVO_HEAD_PRESETS));
        return text;
    }
    return std::nullopt;
}

std::string trimLeadingBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::optional<std::string> presetNameRefusal(const CameraHeadRecord& record, const std::string& name)
{
    const std::string trimmed = trimLeadingBlanks(name);
    if (trimmed.empty())
        return std::string(kEnterName);
    for (int i = 0; i < presetCount(record); ++i) {
        if (presetName(record.presets[i]) == trimmed)
            return std::string(kNameUsed);
    }
    return std::nullopt;
}

int addPreset(CameraHeadRecord& record, const std::string& name)
{
    const int k = presetCount(record);
    if (k >= KVO_HEAD_PRESETS)
        return -1;
    HeadPreset& preset = record.presets[k];
    // Zeroing the field first leaves the copied name followed by zeros, which presetName reads as
    // its end.
    std::memset(preset.name, 0, sizeof preset.name);
    const std::string trimmed = trimLeadingBlanks(name).substr(0, 10);
    std::memcpy(preset.name, trimmed.data(), trimmed.size());
    preset.pan = record.currentPan;
    preset.tilt = record.currentTilt;
    return k;
}

void deletePreset(CameraHeadRecord& record, int k)
{
    const int n = presetCount(record);
    if (k < 0 || k >= n)
        return;
    // Later presets shift down one place, so the list stays packed and presetCount stops at the
    // new end.
    for (int i = k; i + 1 < n; ++i)
        record.presets[i] = record.presets[i + 1];
    record.presets[n - 1].pan = 0;
    std::memset(record.presets[n - 1].name, 0, sizeof record.presets[n - 1].name - 1);
}

void clearPath(CameraHeadRecord& record)
{
    for (HeadPathPoint& point : record.path)
        point = {0, 0};
}

void PathDrawing::start(CameraHeadRecord& record)
{
    clearPath(record);
    active_ = true;
    count_ = 0;
    previous_.reset();
}

bool PathDrawing::click(CameraHeadRecord& record, int pan, int tilt)
{
    // Only a click on the same spot as the one before is ignored; an earlier point may be
    // revisited.
    if (!active_ || count_ >= KVO_HEAD_PATH_POINTS || previous_ == std::make_pair(pan, tilt))
        return false;
    previous_ = std::make_pair(pan, tilt);
    record.path[count_] = {pan, tilt};
    if (++count_ >= KVO_HEAD_PATH_POINTS)
        active_ = false;
    return true;
}

void PathDrawing::closeLoop(CameraHeadRecord& record)
{
    // A full path has no room for the closing point; an empty one has nothing to close.
    if (count_ >= 1 && count_ < KVO_HEAD_PATH_POINTS) {
        const HeadPathPoint first = record.path[0];
        const HeadPathPoint last = record.path[count_ - 1];
        // A path already ending on its first point gets no second copy of it.
        if (last.pan != first.pan || last.tilt != first.tilt)
            record.path[count_++] = first;
    }
    active_ = false;
}

} // namespace kvo::app::camera
