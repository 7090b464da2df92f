#pragma once
// Messages of the board window (and of the web escort window, which hosts the same tool
// panels), and those it posts to the hub window. Numeric values as the system uses them.
#include <cstdint>

namespace kvo::wboard {

inline constexpr uint32_t WM_DRAWDLG_PAGE_CHANGED = 0x81F6;  // lParam 1: also announce the page
inline constexpr uint32_t WM_DRAWDLG_TOOL_SELECTED = 0x81F7; // lParam tool
inline constexpr uint32_t WM_DRAWDLG_WIDTH_CHANGED = 0x81F8;
inline constexpr uint32_t WM_DRAWDLG_COLOR_CHANGED = 0x81F9;
inline constexpr uint32_t WM_WBRDDLG_TOGGLE_GRID = 0x81FA;
inline constexpr uint32_t WM_WBRDDLG_PAGE_COMMAND = 0x81FD; // lParam command id
inline constexpr uint32_t WM_WBRDDLG_CAPTURE_ARMED = 0x81FE;
inline constexpr uint32_t WM_WBRDDLG_UNDO = 0x81FF;
inline constexpr uint32_t WM_WBRDDLG_REDO = 0x8200;
inline constexpr uint32_t WM_WBRDDLG_OPEN = 0x8202;
inline constexpr uint32_t WM_WBRDDLG_SAVE = 0x8203;
inline constexpr uint32_t WM_WBRDDLG_PRINT = 0x8204;
inline constexpr uint32_t WM_WBRDDLG_SCANNER = 0x8205;
inline constexpr uint32_t WM_WBRDDLG_KEY = 0x8206;            // lParam virtual key
inline constexpr uint32_t WM_WBRDDLG_CAPTURE_STATUS = 0x8207; // lParam 1 captured, 0 placed
inline constexpr uint32_t WM_WBRDDLG_RESTORE = 0x8209;

inline constexpr uint32_t WM_HUB_WBRD_CLOSED = 0x906A;
inline constexpr uint32_t WM_HUB_WBRD_SCANNER = 0x906C;
inline constexpr uint32_t WM_HUB_WBRD_CAPTURE_DONE = 0x906E;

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

} // namespace kvo::wboard
