#pragma once
// Numbers and colours of the skin kit's test pictures, shared by their source and the tests.
#include <QPoint>
#include <QRect>
#include <QRgb>

namespace skintest {

constexpr int kStrip4 = 101;
constexpr int kStrip3 = 102;
constexpr int kStrip2 = 103;
constexpr int kStrip1 = 104;
constexpr int kStripOther = 105;
constexpr int kAllKey = 106;
constexpr int kTile = 110;
constexpr int kCentreLarge = 111;
constexpr int kQuarters = 112;
constexpr int kFramePieces = 113;
constexpr int kIndexed = 114;
constexpr int kHandCursor = 301;
constexpr int kPictureCursor = 302;
constexpr int kSampleFrame = 201;
constexpr int kSampleTitle = 202;
constexpr int kSampleMenu = 203;
constexpr int kSampleHide = 204;
constexpr int kSampleExit = 205;
constexpr int kSampleIcons = 206;

constexpr int kFrameWidth = 20;
constexpr int kFrameHeight = 12;
constexpr QRgb kFrameColours[4] = {0xFFE53935, 0xFF43A047, 0xFF1E88E5, 0xFFFDD835};
constexpr QRgb kOtherColour = 0xFF00ACC1;
constexpr QRgb kTileColour = 0xFF2E7D32;
constexpr QRgb kTileOrigin = 0xFFC62828;
constexpr QRgb kCentreColour = 0xFF6A1B9A;
constexpr QRgb kCentreOrigin = 0xFFFF8F00;
// Where the large centred picture carries its marker pixel.
constexpr QPoint kCentreMarker(30, 50);
constexpr QRgb kQuarterColours[4] = {0xFF101010, 0xFF404040, 0xFF808080, 0xFFC0C0C0};
constexpr QRgb kFrameInterior = 0xFF000080;
constexpr QRgb kPieceColours[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                   0xFF00FFFF, 0xFF800000, 0xFF008000, 0xFF808000};
// The list panels' frame pieces: top, bottom, left, right, then the corners.
constexpr QRect kPanelFrameRects[8] = {
    QRect(12, 0, 68, 33), QRect(12, 184, 68, 13), QRect(0, 33, 12, 151), QRect(80, 33, 12, 151),
    QRect(0, 0, 12, 33), QRect(80, 0, 12, 33), QRect(0, 184, 12, 13), QRect(80, 184, 12, 13),
};

} // namespace skintest
