#pragma once
// A caption button of a list panel: a four-frame skin button that knows its panel and its
// action, and acts only when the mouse is released over it.
#include "kvo/skin/skin_button.h"

namespace kvo::comm {

class CListPanel;

class CPanelButton : public CSkinButton {
public:
    CPanelButton(CListPanel* owner, int action);

    // Makes the button from its picture strip: hidden when x is 0 or less.
    bool Create(QWidget* parent, int controlId, int bitmapId, int x, int y, int frameCount);

    CListPanel* Owner() const { return owner_; }
    int Action() const { return action_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CListPanel* owner_;
    int action_;
};

} // namespace kvo::comm
