#pragma once
// What the camera control and camera path dialogs decide, without a display: the pan/tilt grid
// mapping, the step, speed and channel lists, the refusal rule, the move list, presets and the
// drawn path. The dialogs only show it and pass the user's choices in.
// Owner thread: the user-interface thread (the records are the main program's array).
#include "kvo/camera_head_range.h"
#include "kvo/camera_head_record.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kvo::app::camera {

// Dialog index of the own head among the panel's ten control dialogs; 0 to 8 are peer slots.
constexpr int kOwnHeadIndex = 9;

// Record commands the dialogs write.
enum HeadCommand : int32_t {
    kLeft = 0, kRight = 1, kUp = 2, kDown = 3, kCentre = 4, kChannel = 5, kLeftEnd = 6, kRightEnd = 7,
    kUpEnd = 8, kDownEnd = 9, kAlongPath = 10, kToTarget = 11, kToPreset = 12, kSweep = 13, kStop = 14,
};

// head -1 is the own head (record 0), 0..8 the peer in that slot (record slot + 1).
inline int recordIndexOfHead(int head) { return head + 1; }
inline int dialogIndexOfHead(int head) { return head < 0 ? kOwnHeadIndex : head; }
inline int headOfDialogIndex(int index) { return index == kOwnHeadIndex ? -1 : index; }

constexpr const char* kNoController = "There is no available camera controller.";
// Commands other than a channel change go nowhere while the head listens on a wireless
// channel of 1 or more.
bool headCommandRefused(const CameraHeadRecord& record);

// The step radio buttons 1205..1209 give steps 1..5; other ids none.
std::optional<int> stepOfRadio(int controlId);

// Speed list positions 0..8; any other position (no selection) gives -1.
constexpr std::array<int, 9> kMoveTicksMs{300, 700, 1000, 1500, 2000, 3000, 5000, 7000, 10000};
std::vector<std::string> speedListTexts();
int moveTickOfSpeed(int position);

// The channel list: "Channel-0".."Channel-15", then "Automatic" (position 16, channel 3).
constexpr int kChannelListAutomatic = 16;
std::vector<std::string> channelListTexts();
// The channel a list position stands for, when the head accepts it (0, 1, 2, Automatic = 3).
std::optional<int> channelOfListPosition(int position);
// The list position that shows a stored channel.
int listPositionOfChannel(int channel);

// The grid's mapping between client pixels (width x height) and head positions.
class PanTiltGridMap {
public:
    PanTiltGridMap(int width, int height, int panCentre, int tiltCentre)
        : width_(width), height_(height), panCentre_(panCentre), tiltCentre_(tiltCentre) {}
    int panMin() const { return panCentre_ - kHeadPanReach; }
    int panMax() const { return panCentre_ + kHeadPanReach; }
    int tiltMin() const { return tiltCentre_ - kHeadTiltReach; }
    int tiltMax() const { return tiltCentre_ + kHeadTiltReach; }
    // -1 for a position outside the range.
    int xOfPan(int pan) const;
    int yOfTilt(int tilt) const;
    // Clamped to the range.
    int panOfX(int x) const;
    int tiltOfY(int y) const;

private:
    int width_, height_, panCentre_, tiltCentre_;
};

// The move list: nine fixed moves, then the preset names.
constexpr int kMoveToTarget = 0, kMoveAlongPath = 8, kFirstPresetMove = 9;
std::vector<std::string> moveListTexts(const CameraHeadRecord& record);
// Non-empty presets up to the first empty one.
int presetCount(const CameraHeadRecord& record);
// Points up to the first with pan 0, at most ten.
int pathPointCount(const CameraHeadRecord& record);
// Save is offered when preset 0 or path point 1 is set.
bool somethingToSave(const CameraHeadRecord& record);

// What Move decided: a command written into the record and to be sent, a message, or the grid
// put into drawing mode (repeat along a path that is not there).
struct MoveDecision {
    bool send = false;
    std::string message;
    bool startDrawing = false;
};
constexpr const char* kSelectTarget = "Please select a Location Pointer.";
constexpr const char* kDrawPathFirst = "You should draw/reload a path previously.";
// Move with list position p; repeat is the Repeat box. Writes command, sweepKind, presetIndex
// and moveTickMs (from speedPosition) when it decides to send.
MoveDecision decideMove(CameraHeadRecord& record, int p, bool repeat, int speedPosition);

// Presets.
constexpr const char* kAlreadySet = "This camera location has already been set.\n Please choose another location.";
constexpr const char* kMaxPresetsFormat = "Max(%d) saved location has been reached.\n Please delete one before this.";
constexpr const char* kEnterName = "Please enter a Location Name.";
constexpr const char* kNameUsed = "This name has already been used.\n Please choose another one.";
// Why the current position cannot become a preset, or nothing when it can.
std::optional<std::string> presetRefusal(const CameraHeadRecord& record);
// Checks a name from the name dialog (leading blanks removed first): the message, or nothing.
std::optional<std::string> presetNameRefusal(const CameraHeadRecord& record, const std::string& name);
std::string trimLeadingBlanks(const std::string& text);
// Stores the current position under name in the first free preset; its index, or -1.
int addPreset(CameraHeadRecord& record, const std::string& name);
// Removes preset k; the ones after it move down.
void deletePreset(CameraHeadRecord& record, int k);
void clearPath(CameraHeadRecord& record);

// Drawing a path by clicks on the grid.
class PathDrawing {
public:
    bool active() const { return active_; }
    int pointCount() const { return count_; }
    // Starts over with an empty path.
    void start(CameraHeadRecord& record);
    void stop() { active_ = false; }
    // A click at a head position; false when it added nothing. Drawing stops at ten points.
    bool click(CameraHeadRecord& record, int pan, int tilt);
    // Ends the path as a loop back to its first point.
    void closeLoop(CameraHeadRecord& record);

private:
    bool active_ = false;
    int count_ = 0;
    std::optional<std::pair<int, int>> previous_;
};

} // namespace kvo::app::camera
