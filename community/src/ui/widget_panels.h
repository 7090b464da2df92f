#pragma once
// The community's list panels as windows on the screen: the host through which the community's
// operations make, place, show, refill and end them.
#include "comm_core.h"
#include "dialogs/panel_dialogs.h"
#include "panel_host.h"

#include <QPointer>

#include <array>

namespace kvo::comm {

class CListPanel;

class WidgetPanels final : public PanelHost {
public:
    WidgetPanels(CommCore& core, PanelDialogs& dialogs);
    ~WidgetPanels() override;
    WidgetPanels(const WidgetPanels&) = delete;
    WidgetPanels& operator=(const WidgetPanels&) = delete;

    bool create(PanelKind kind) override;
    void destroy(PanelKind kind) override;
    void show(PanelKind kind, int showCommand) override;
    bool isVisible(PanelKind kind) const override;
    void enable(PanelKind kind, bool enable) override;
    void refill(PanelKind kind) override;
    void redrawUserList() override;
    void setTransparency(PanelKind kind, unsigned percent) override;
    void clearTransparency(PanelKind kind) override;

    // The panel's window while it exists, else null.
    CListPanel* panel(PanelKind kind) const;

private:
    QPointer<CListPanel>& slot(PanelKind kind) { return panels_[static_cast<std::size_t>(kind)]; }

    CommCore& core_;
    PanelDialogs& dialogs_;
    std::array<QPointer<CListPanel>, kPanelCount> panels_;
};

} // namespace kvo::comm
