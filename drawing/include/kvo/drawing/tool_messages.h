#pragma once
// What the drawing tool panels post to the window that hosts them (the board window, the web
// escort window): the tool, width and colour chosen, and the file bar's commands. Numeric
// values as the system uses them.
#include <cstdint>

namespace kvo::drawing {

inline constexpr uint32_t WM_DRAWDLG_PAGE_CHANGED = 0x81F6;  // lParam 1: also announce the page
inline constexpr uint32_t WM_DRAWDLG_TOOL_SELECTED = 0x81F7; // lParam tool
inline constexpr uint32_t WM_DRAWDLG_WIDTH_CHANGED = 0x81F8;
inline constexpr uint32_t WM_DRAWDLG_COLOR_CHANGED = 0x81F9;
inline constexpr uint32_t WM_WBRDDLG_OPEN = 0x8202;
inline constexpr uint32_t WM_WBRDDLG_SAVE = 0x8203;
inline constexpr uint32_t WM_WBRDDLG_PRINT = 0x8204;
inline constexpr uint32_t WM_WBRDDLG_SCANNER = 0x8205;

// Tools; a tools bar command is 200 + tool.
enum BoardTool : int {
    TOOL_SELECT = 0,
    TOOL_DELETE = 1,
    TOOL_PEN = 2,
    TOOL_HIGHLIGHTER = 3,
    TOOL_LINE = 4,
    TOOL_TEXT = 5,
    TOOL_RECTANGLE = 6,
    TOOL_FILLED_RECTANGLE = 7,
    TOOL_ELLIPSE = 8,
    TOOL_FILLED_ELLIPSE = 9,
};
inline constexpr int kToolCommandBase = 200;

// File bar commands.
inline constexpr int kFileOpen = 100, kFileSave = 101, kFilePrint = 102, kFileScan = 103, kFileSeparator = 104;

} // namespace kvo::drawing
