#pragma once
// The local video pane without its window: the choice of what the video library sends (camera,
// screen viewfinder, character picture), the look of its input and talker indicators, and the
// screen viewfinder's geometry (frame widths, resize steps, minimum, the rectangle it sends).
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"
#include "panel/view_layouts.h"

#include <array>

namespace kvo::app {

constexpr int kLocalTalkerTimer = 100; // 1000 ms

// What the pane asks of its window and of the panel.
class LocalPaneUi {
public:
    virtual ~LocalPaneUi() = default;
    virtual void openViewfinder() = 0;
    virtual void closeViewfinder() = 0;
    virtual bool viewfinderOpen() = 0;
    virtual bool characterDialogOpen() = 0;
    // "Your own character not selected yet.\nWill you try now?": true for Yes.
    virtual bool askOpenCharacterDialog() = 0;
    virtual void openCharacterDialog() = 0;
    virtual void invalidate() = 0;
    virtual void refresh() = 0;
};

class LocalPaneLogic {
public:
    LocalPaneLogic(LibraryPorts libs) : libs_(libs) { UpdateIndicators(); }
    void setUi(LocalPaneUi* ui) { ui_ = ui; }

    void SelectCamera();
    void SelectScreenViewfinder();
    void SelectCharacter();
    void SetTalking(int on);
    void TalkerStep();
    // Buttons 1 to 3 from the video library's input type.
    void UpdateIndicators();

    int buttonBitmap(int index) const { return bitmaps_[static_cast<std::size_t>(index)]; }
    bool talkerTimerActive() const { return talkerTimer_; }

private:
    LibraryPorts libs_;
    LocalPaneUi* ui_ = nullptr;
    std::array<int, kPaneButtonCount> bitmaps_{159, 153, 157, 155, 151, 158};
    bool talkerTimer_ = false;
};

// The screen viewfinder's frame: 16 pixels left, 25 top, 10 right, 10 bottom around the hollow.
struct FinderRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const FinderRect&) const = default;
};
constexpr int kFinderLeft = 16;
constexpr int kFinderTop = 25;
constexpr int kFinderRight = 10;
constexpr int kFinderBottom = 10;
constexpr int kFinderMinWidth = 80;
constexpr int kFinderMinHeight = 60;
constexpr int kFinderStepX = 16;
constexpr int kFinderStepY = 12;
constexpr int kFinderGrip = 20;
constexpr int kFinderSendPeriodMs = 500;
// The start: a hollow of 160 x 120 at the screen's top left.
constexpr FinderRect kFinderStart{0, 0, 160 + kFinderLeft + kFinderRight, 120 + kFinderTop + kFinderBottom};

// The hollow of a window rectangle: what the video library captures.
FinderRect finderHollow(const FinderRect& window);
// One resize step with the pointer at (x, y), both in screen coordinates: the width moves by 16
// and the height by 12 (keeping 4:3), never below the minimum.
FinderRect finderResize(const FinderRect& window, int x, int y);
// Which cursor a point of the window (window coordinates) shows: 185 resize grip, 187 move, 186.
int finderCursor(const FinderRect& window, int x, int y, bool resizing);
bool finderInGrip(const FinderRect& window, int x, int y);

// The frame bitmap's eight parts (left, top, right, bottom in bitmap 224).
struct FrameParts {
    FinderRect topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight;
};
constexpr FrameParts kFrameParts{{0, 0, 61, 25},   {61, 0, 86, 25},   {86, 0, 99, 25},   {0, 29, 16, 45},
                                 {89, 29, 99, 45}, {0, 48, 61, 58}, {61, 48, 86, 58}, {86, 48, 99, 58}};

} // namespace kvo::app
