#pragma once
// The floating video windows' calls, answered by the panel's libraries.
// Owner thread: the user-interface thread.
#include "dialogs/float_video_dlg.h"
#include "panel/panel_ports.h"

namespace kvo::app {

class PanelFloatVideoPort final : public FloatVideoPort {
public:
    explicit PanelFloatVideoPort(PanelLibraries& libs) : libs_(libs) {}
    void setExtendWindow(int source, KvoHWnd window) override { libs_.setExtendWindow(source, window); }
    void resetExtendWindow(int source) override { libs_.resetExtendWindow(source); }
    void redraw(int source) override { libs_.videoRedraw(source); }
    void aliasDisplay(KvoHWnd window, int source) override { libs_.videoAliasDisplay(window, source); }
    bool videoSize(int source, int& width, int& height) override { return libs_.videoGetSize(source, width, height); }

private:
    PanelLibraries& libs_;
};

} // namespace kvo::app
