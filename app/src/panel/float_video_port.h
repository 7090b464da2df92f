#pragma once
// The floating video windows' calls, answered by the panel's libraries.
// Owner thread: the user-interface thread.
#include "dialogs/float_video_dlg.h"
#include "panel/panel_ports.h"

namespace kvo::app {

class PanelFloatVideoPort final : public FloatVideoPort {
public:
    explicit PanelFloatVideoPort(LibraryPorts libs) : libs_(libs) {}
    void setExtendWindow(int source, KvoHWnd window) override { libs_.video.setExtendWindow(source, window); }
    void resetExtendWindow(int source) override { libs_.video.resetExtendWindow(source); }
    void redraw(int source) override { libs_.video.redraw(source); }
    void aliasDisplay(KvoHWnd window, int source) override { libs_.video.aliasDisplay(window, source); }
    bool videoSize(int source, int& width, int& height) override { return libs_.video.getSize(source, width, height); }

private:
    LibraryPorts libs_;
};

} // namespace kvo::app
