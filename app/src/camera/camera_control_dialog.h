#pragma once
// The camera control dialog: steers the own camera head or a peer's (once that peer accepted
// this user as its controller) with five direction buttons and a step, and widens into the
// camera path dialog for presets, paths, sweeps and the wireless channel. It never talks to a
// head: it writes the command into the head's record and hands the records to the camera head
// library through the host's sendCommand.
// Owner thread: the user-interface thread.
#include "kvo/camera_head_record.h"
#include "kvo/window_handle.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kvo::app::camera {

// What the dialogs need of the main program. Only records and sendCommand are required.
struct CameraDialogHost {
    // The main program's ten head records (entry 0 the own head, slot + 1 a peer's head).
    CameraHeadRecord* records = nullptr;
    // BvRmtCon_SendCommand: head -1 the own head, 0..8 a peer slot.
    std::function<int(int head, CameraHeadRecord* records)> sendCommand;
    // BvRmtCon_SetLocRmtControlhWnd: the own head's dialog hears who controls the head.
    std::function<void(KvoHWnd window)> setLocalControlWnd;
    // BvVideo_SetRmtControlhWnd: the video library draws source index into area (nullptr: stop).
    std::function<void(int index, QWidget* area)> setVideoArea;
    // The alias of the peer in a slot, from the main program's status table.
    std::function<std::string(int slot)> aliasOf;
    // The hub's movement state of a dialog index: 1 moving, 2 stopped.
    std::function<int(int index)> moveState;
    // The folder of path files (user\RemoteCon\).
    std::string pathFolder;
    // Runs the save (or open) file dialog for a path file; the chosen path, or nothing.
    std::function<std::optional<std::string>(bool save, const std::string& folder)> choosePathFile;
    // Runs the point name dialog; check returns the message that keeps it open, or nothing.
    std::function<std::optional<std::string>(const std::function<std::optional<std::string>(const std::string&)>& check)>
        askPointName;
    // The dialog of index is gone (the panel clears its entry).
    std::function<void(int index)> closed;
};

class CCameraControlDlg;

// Creates and shows the modeless control dialog of a dialog index: 0 to 8 the peer in that
// slot, 9 the own head. It frees itself when closed.
CCameraControlDlg* openCameraControlDialog(int index, const CameraDialogHost& host, QWidget* parent = nullptr);
// The hub's movement state of the dialog's head changed.
void refreshCameraControlDialog(CCameraControlDlg* dialog);
// Closes the dialog (the panel toggling it off, or the remote pane's connect result).
void closeCameraControlDialog(CCameraControlDlg* dialog);

} // namespace kvo::app::camera
