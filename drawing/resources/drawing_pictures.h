#pragma once
// Resource numbers of the drawing kit's pictures (drawn by drawing_pictures.cpp).
namespace drawing_pictures {
// Toolbar image strips of 17 x 16 icons.
inline constexpr int kFileBarIcons = 1001; // Open, Save, Print, Scan
inline constexpr int kToolBarIcons = 1002; // the ten drawing tools
} // namespace drawing_pictures
