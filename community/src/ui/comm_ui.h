#pragma once
// The community's panels and dialogs put in place for one community core: while a CommUi lives,
// the core's operations make real windows and run real dialogs; destroying it ends the panels
// and gives the core back its screenless stand-ins.
#include "comm_core.h"
#include "dialogs/photo_camera.h"
#include "widget_dialogs.h"
#include "widget_panels.h"

#include <memory>

namespace kvo::comm {

class CommUi {
public:
    // camera: the photo camera of the own information dialog; null takes the peer kernel's.
    explicit CommUi(CommCore& core, std::unique_ptr<PhotoCamera> camera = nullptr);
    ~CommUi();
    CommUi(const CommUi&) = delete;
    CommUi& operator=(const CommUi&) = delete;

    WidgetPanels& panels() { return panels_; }
    WidgetDialogs& dialogs() { return dialogs_; }

private:
    CommCore& core_;
    std::unique_ptr<PhotoCamera> camera_;
    WidgetDialogs dialogs_;
    WidgetPanels panels_;
};

} // namespace kvo::comm
