#pragma once
// Messages of the board window, beside those its tool panels post (tool_messages.h), and those
// it posts to the hub window. Numeric values as the system uses them.
#include "kvo/drawing/tool_messages.h"

#include <cstdint>

namespace kvo::wboard {

using namespace kvo::drawing;

inline constexpr uint32_t WM_WBRDDLG_TOGGLE_GRID = 0x81FA;
inline constexpr uint32_t WM_WBRDDLG_PAGE_COMMAND = 0x81FD; // lParam command id
inline constexpr uint32_t WM_WBRDDLG_CAPTURE_ARMED = 0x81FE;
inline constexpr uint32_t WM_WBRDDLG_UNDO = 0x81FF;
inline constexpr uint32_t WM_WBRDDLG_REDO = 0x8200;
inline constexpr uint32_t WM_WBRDDLG_KEY = 0x8206;            // lParam virtual key
inline constexpr uint32_t WM_WBRDDLG_CAPTURE_STATUS = 0x8207; // lParam 1 captured, 0 placed
inline constexpr uint32_t WM_WBRDDLG_RESTORE = 0x8209;

inline constexpr uint32_t WM_HUB_WBRD_CLOSED = 0x906A;
inline constexpr uint32_t WM_HUB_WBRD_SCANNER = 0x906C;
inline constexpr uint32_t WM_HUB_WBRD_CAPTURE_DONE = 0x906E;

} // namespace kvo::wboard
