#pragma once
// Resource numbers of the whiteboard's pictures and cursors (drawn by wboard_pictures.cpp).
namespace wboard_pictures {
// Command buttons: four frames of 21 x 21 (normal, hover, pressed, disabled).
inline constexpr int kGoPrevious = 1003, kGoFirst = 1004, kGoLast = 1005, kAddPage = 1006, kGoNext = 1007;
inline constexpr int kZoomIn = 1010, kStart = 1011, kFont = 1012, kCapture = 1013, kZoomOut = 1014;
inline constexpr int kRotateLeft = 1015, kRotateRight = 1016;
// Cursors.
inline constexpr int kCursorSelect = 1019, kCursorDelete = 1020, kCursorShape = 1021, kCursorHighlighter = 1022,
                     kCursorPen = 1023, kCursorHandle = 1027, kCursorButton = 12011;
inline constexpr int kFrameSide = 21;
} // namespace wboard_pictures
