// The layout tables. One row per layout; the button tables list the positions of layouts 0 to 4.
#include "panel/view_layouts.h"

namespace kvo::app {
namespace {

// Holds the data behind viewLayout and the button spec arrays. Raw per-layout position arrays are
// copied by row() into the std::array fields of each ViewLayout row when kLayouts is built. An
// index outside 0 to kLayoutCount - 1 falls back to kDefaultLayout. kHand is the cursor given to
// every four-frame button; the one-frame indicator buttons get 0. Layouts 2 and 3 share identical
// button and slider rows and differ only in pane count, pane positions and pictures.
constexpr int kHand = 142;

// Positions of the fourteen panel buttons, by layout.
constexpr LayoutPoint kPanelButtonAt[kLayoutCount][kPanelButtonCount] = {
    {{33, 255}, {10, 255}, {72, 211}, {72, 173}, {72, 128}, {61, 25}, {544, 41}, {578, 41}, {612, 41}, {646, 41},
     {408, 41}, {442, 41}, {476, 41}, {510, 41}},
    {{33, 255}, {10, 255}, {72, 211}, {72, 173}, {72, 128}, {81, 22}, {626, 41}, {660, 41}, {694, 41}, {728, 41},
     {490, 41}, {524, 41}, {558, 41}, {592, 41}},
    {{29, 411}, {6, 411}, {21, 213}, {21, 175}, {21, 130}, {70, 27}, {516, 41}, {550, 41}, {584, 41}, {618, 41},
     {380, 41}, {414, 41}, {448, 41}, {482, 41}},
    {{29, 411}, {6, 411}, {21, 213}, {21, 175}, {21, 130}, {70, 27}, {516, 41}, {550, 41}, {584, 41}, {618, 41},
     {380, 41}, {414, 41}, {448, 41}, {482, 41}},
    {{29, 411}, {6, 411}, {21, 213}, {21, 175}, {21, 130}, {106, 22}, {803, 41}, {837, 41}, {871, 41}, {905, 41},
     {667, 41}, {701, 41}, {735, 41}, {769, 41}},
};

constexpr LayoutPoint kLocalButtonAt[kLayoutCount][kPaneButtonCount] = {
    {{107, 173}, {127, 169}, {147, 169}, {166, 169}, {185, 169}, {211, 171}},
    {{67, 154}, {87, 150}, {107, 150}, {126, 150}, {145, 150}, {171, 152}},
    {{49, 139}, {68, 135}, {88, 135}, {107, 135}, {126, 135}, {152, 137}},
    {{49, 139}, {68, 135}, {88, 135}, {107, 135}, {126, 135}, {152, 137}},
    {{38, 131}, {58, 127}, {78, 127}, {98, 127}, {116, 127}, {142, 129}},
};

constexpr LayoutPoint kRemoteButtonAt[kLayoutCount][kPaneButtonCount] = {
    {{14, 174}, {127, 173}, {147, 168}, {165, 168}, {184, 168}, {212, 172}},
    {{9, 155}, {86, 154}, {106, 150}, {124, 150}, {143, 150}, {171, 153}},
    {{10, 140}, {69, 139}, {88, 135}, {106, 135}, {125, 135}, {153, 137}},
    {{10, 140}, {69, 139}, {88, 135}, {106, 135}, {125, 135}, {153, 137}},
    {{11, 132}, {57, 131}, {77, 127}, {95, 127}, {114, 127}, {142, 129}},
};

// Copies element by element because a C array cannot initialise a std::array directly. N is
// deduced, so a row of the wrong length fails to compile against the ViewLayout field.
template <std::size_t N>
std::array<LayoutPoint, N> row(const LayoutPoint (&points)[N])
{
    std::array<LayoutPoint, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = points[i];
    return out;
}

// The narrow sliders belong to layouts 0 and 1, and the wide ones to 2 to 4. Each is 20 by 109,
// with the speaker one pixel right of the mic.
constexpr LayoutRect kMicNarrow{11, 136, 31, 245};
constexpr LayoutRect kSpeakerNarrow{32, 136, 52, 245};
constexpr LayoutRect kMicWide{7, 292, 27, 401};
constexpr LayoutRect kSpeakerWide{28, 292, 48, 401};

// Fields follow ViewLayout order, and unused remote positions stay zero. For example, "6
// Views(1:5)" is the local pane plus five remote panes in two rows of three, with a 171 by 128
// video rectangle.
const std::array<ViewLayout, kLayoutCount> kLayouts = {{
    {"2 Views(1:1)", 1, "kavuno_main_1.gif", "kavuno_loc_1.gif", "kavuno_rmt_1.gif", {136, 104}, 234,
     {{{406, 104}}}, {2, 2, 235, 162}, kMicNarrow, kSpeakerNarrow, row(kPanelButtonAt[0]), row(kLocalButtonAt[0]),
     row(kRemoteButtonAt[0])},
    {"3 Views(1:2)", 2, "kavuno_main_2.gif", "kavuno_loc_2.gif", "kavuno_rmt_2.gif", {122, 112}, 132,
     {{{332, 112}, {542, 112}}}, {2, 2, 192, 145}, kMicNarrow, kSpeakerNarrow, row(kPanelButtonAt[1]),
     row(kLocalButtonAt[1]), row(kRemoteButtonAt[1])},
    {"6 Views(1:5)", 5, "kavuno_main_3.gif", "kavuno_loc_3.gif", "kavuno_rmt_3.gif", {78, 110}, 234,
     {{{265, 110}, {452, 110}, {78, 276}, {265, 275}, {452, 276}}}, {2, 2, 173, 130}, kMicWide, kSpeakerWide,
     row(kPanelButtonAt[2]), row(kLocalButtonAt[2]), row(kRemoteButtonAt[2])},
    {"9 Views(1:8)", 8, "kavuno_main_4.gif", "kavuno_loc_4.gif", "kavuno_rmt_4.gif", {78, 110}, 234,
     {{{265, 110}, {452, 110}, {78, 276}, {265, 275}, {452, 276}, {78, 442}, {265, 442}, {452, 442}}},
     {2, 2, 173, 130}, kMicWide, kSpeakerWide, row(kPanelButtonAt[3]), row(kLocalButtonAt[3]),
     row(kRemoteButtonAt[3])},
    {"10 Views(1:9)", 9, "kavuno_main_5.gif", "kavuno_loc_5.gif", "kavuno_rmt_5.gif", {70, 110}, 132,
     {{{243, 110}, {416, 110}, {589, 110}, {762, 110}, {70, 282}, {243, 282}, {416, 282}, {589, 282}, {762, 282}}},
     {2, 2, 162, 122}, kMicWide, kSpeakerWide, row(kPanelButtonAt[4]), row(kLocalButtonAt[4]),
     row(kRemoteButtonAt[4])},
}};

} // namespace

// For example, both 7 and -1 give 2.
int clampLayout(int index) { return index >= 0 && index < kLayoutCount ? index : kDefaultLayout; }

// Returns a reference into the static table, valid for the life of the program.
const ViewLayout& viewLayout(int index) { return kLayouts[static_cast<std::size_t>(clampLayout(index))]; }

// Tooltip, first bitmap, frame count and cursor. The homepage's 234 matches layouts 0, 2 and 3,
// but the panel takes that value from the layout.
const std::array<ButtonSpec, kPanelButtonCount> kPanelButtons = {{
    {"Speaker Off", 140, 4, kHand},
    {"Mic Off", 135, 4, kHand},
    {"Webescort", 141, 4, kHand},
    {"Setting Audio", 138, 4, kHand},
    {"Whiteboard", 136, 4, kHand},
    {"Homepage", 234, 4, kHand},
    {"Menu", 133, 4, kHand},
    {"Help", 131, 4, kHand},
    {"Minimize", 130, 4, kHand},
    {"Exit", 137, 4, kHand},
    {"Top Room List", 229, 4, kHand},
    {"Sub Room List", 227, 4, kHand},
    {"User List", 226, 4, kHand},
    {"Text Box", 228, 4, kHand},
}};

// The first button has one frame and no cursor; the others have four frames and kHand.
const std::array<ButtonSpec, kPaneButtonCount> kLocalPaneButtons = {{
    {"Current talker", 159, 1, 0},
    {"Camera", 153, 4, kHand},
    {"Screen Viewfinder", 157, 4, kHand},
    {"Character", 155, 4, kHand},
    {"Mail Box", 151, 4, kHand},
    {"Menu", 158, 4, kHand},
}};

const std::array<ButtonSpec, kPaneButtonCount> kRemotePaneButtons = {{
    {"Current Network Situation", 170, 1, 0},
    {"Current talker", 231, 1, 0},
    {"Whisper Status from...", 175, 1, 0},
    {"Start to Whisper", 177, 4, kHand},
    {"Start Recording", 179, 4, kHand},
    {"Menu", 158, 4, kHand},
}};

// The player has a single layout, so its buttons carry fixed positions. Open, at (324,287), sits
// just right of kReplayPathRect, whose right edge is 320 and whose top is also 287.
const std::array<PlacedButton, 5> kReplayButtons = {{
    {{"Open", 206, 4, kHand}, {324, 287}},
    {{"Play", 208, 4, kHand}, {34, 331}},
    {{"Pause", 207, 4, kHand}, {77, 331}},
    {{"Stop", 205, 4, kHand}, {120, 331}},
    {{"Close", 209, 4, kHand}, {195, 330}},
}};

} // namespace kvo::app
