#pragma once
// The five view layouts of the main panel: which skin pictures the panel and its panes wear,
// where every pane, button and slider stands, and how many peers the room holds. All the numbers
// live in view_layouts.cpp; every window reads them from here.
// Coordinates are pixels in the parent window's client area.
#include <array>
#include <cstdint>

namespace kvo::app {

constexpr int kLayoutCount = 5;
constexpr int kDefaultLayout = 2;
constexpr int kRemotePaneCount = 9;
constexpr int kPanelButtonCount = 14;
constexpr int kPaneButtonCount = 6;

struct LayoutPoint {
    int x = 0;
    int y = 0;
    bool operator==(const LayoutPoint&) const = default;
};
struct LayoutRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const LayoutRect&) const = default;
};

struct ViewLayout {
    const char* comboName;
    int paneCount; // remote panes shown, also the most peers the room lets in
    const char* panelPicture;
    const char* localPicture;
    const char* remotePicture;
    LayoutPoint localPane;
    int homepageBitmap;
    std::array<LayoutPoint, kRemotePaneCount> remotePanes; // only the first paneCount are used
    LayoutRect videoRect;                                  // inside a pane, local and remote alike
    LayoutRect micSlider;
    LayoutRect speakerSlider;
    std::array<LayoutPoint, kPanelButtonCount> panelButtons;
    std::array<LayoutPoint, kPaneButtonCount> localButtons;
    std::array<LayoutPoint, kPaneButtonCount> remoteButtons;
};

// The layout of an index; an index outside 0 to 4 reads as the default layout.
const ViewLayout& viewLayout(int index);
int clampLayout(int index);

// The panel's buttons: tooltip and first bitmap (the homepage button's comes from the layout).
struct ButtonSpec {
    const char* tooltip;
    int bitmap;
    int frames;
    int cursor; // 0: none
};
extern const std::array<ButtonSpec, kPanelButtonCount> kPanelButtons;
extern const std::array<ButtonSpec, kPaneButtonCount> kLocalPaneButtons;
extern const std::array<ButtonSpec, kPaneButtonCount> kRemotePaneButtons;

// The recording player's five buttons, its path box and its video area.
struct PlacedButton {
    ButtonSpec spec;
    LayoutPoint at;
};
extern const std::array<PlacedButton, 5> kReplayButtons;
constexpr LayoutRect kReplayPathRect{29, 287, 320, 309};
constexpr LayoutRect kReplayVideoRect{30, 44, 350, 282};

// Control ids.

constexpr int kLocalPaneId = 90001;
constexpr int kRemotePaneBaseId = 90002;
constexpr int kViewfinderId = 90100;
constexpr int kReplayWndId = 90101;
constexpr int kPanelButtonBaseId = 91000;
constexpr int kLocalButtonBaseId = 91100;
constexpr int kRemoteButtonBaseId = 91200;
constexpr int kReplayButtonBaseId = 91600;
constexpr int kMicSliderId = 92003;
constexpr int kSpeakerSliderId = 92004;
constexpr int kReplayPathId = 92007;

constexpr const char* kReplaySkin = "kavuno_replay.gif";

} // namespace kvo::app
