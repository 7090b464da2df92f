#pragma once
// Resource numbers of the web escort's pictures (drawn by wescort_pictures.cpp).
namespace wescort_pictures {
// The navigation panel's five icons of 16 x 15: Back, Next, Stop, Refresh, Home.
inline constexpr int kNavigationIcons = 4002;
inline constexpr int kNavigationIconWidth = 16, kNavigationIconHeight = 15;
// Buttons of four frames (normal, hover, pressed, disabled) of 40 x 24.
inline constexpr int kDrawModeButton = 4025; // enters Draw Mode
inline constexpr int kWebModeButton = 4026;  // back to web navigation
inline constexpr int kFontButton = 14008;
inline constexpr int kButtonWidth = 40, kButtonHeight = 24;
} // namespace wescort_pictures
