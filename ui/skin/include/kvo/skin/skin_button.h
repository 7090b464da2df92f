#pragma once
// The skin kit's push button: one picture holds up to four frames side by side (normal,
// hover, pressed, disabled), drawn with the key colour transparent, optionally cut to the
// shape of its first frame, lit while the mouse rests on it, with its own cursor and tooltip.
#include "kvo/skin/skin_bitmap.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRegion>

#include <array>
#include <vector>
#include <cstdint>

namespace kvo::skin {
// Window style bits that the creators of skin buttons pass, with their system values.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
} // namespace kvo::skin

class CSkinButton : public QAbstractButton, public CBitmapRegion {
    Q_OBJECT
public:
    // Drawing states, in the order the state colours are kept.
    enum State { Disabled = 0, Pressed = 1, Hovered = 2, Normal = 3 };

    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Keeps the values, measures the strip, cuts the region of its first frame when useRegion
    // is set, and places the button at (x, y) in parent with the frame's size. A frame count
    // outside 1 to 4 is taken as the nearest of them. False when the picture is missing (the
    // button then has no size).
    bool Create(uint32_t style, int x, int y, int bitmapId, int frameCount, int useRegion,
                int cursorId, QWidget* parent, int controlId, int userData = 0);
    // A new strip repaints the button; the current one changes nothing.
    void SetBitmap(int bitmapId);
    // -1 drops the button's own cursor and gives true; otherwise whether the cursor resource
    // could be loaded.
    bool SetCursorId(int cursorId);
    // Only the first call makes the tooltip; later calls keep it as it is.
    void CreateToolTip(int toolId, const QString& text);
    // Replaces the text of an existing tooltip; without one nothing happens.
    void SetToolTipText(const QString& text);
    void DestroyToolTip();

    int ControlId() const { return controlId_; }
    int UserData() const { return userData_; }
    int BitmapId() const { return bitmapId_; }
    int FrameCount() const { return frameCount_; }
    int FrameWidth() const { return frameWidth_; }
    int LastState() const { return lastState_; }
    bool HasToolTip() const { return hasToolTip_; }
    int ToolId() const { return toolId_; }
    const QRegion& WindowRegion() const { return windowRegion_; }

    // Which frame of the strip shows a state, for a strip of frameCount frames.
    static int FrameForState(int frameCount, int state);

    QSize sizeHint() const override;

protected:
    // Mouse tracking: the hover notice lights the button once until the mouse leaves.
    // Each answers as the window procedure would (0 handled, 1 ignored).
    int OnMouseHover();
    int OnMouseLeave();
    int DrawState() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void trackMouse();
    QImage loadStrip();

    bool hasToolTip_ = false;
    int toolId_ = 0;
    int frameCount_ = 1;
    int frameWidth_ = 0;
    int bitmapId_ = 0;
    int cursorId_ = 0;
    int controlId_ = 0;
    int userData_ = 0;
    std::array<QColor, 4> stateColours_;
    int useRegion_ = 0;
    QRegion windowRegion_;
    // Where the first frame's shape starts inside the frame: the picture is drawn shifted by
    // it so that it stays under the region, which is moved to the button's origin.
    QPoint regionOrigin_;
    QRect buttonRect_;
    int lastState_ = Normal;
    bool hovered_ = false;
    bool pressed_ = false;
    bool hoverArmed_ = true;
    QPixmap strip_;
    int stripHeight_ = 0;
    // Strips this button has shown, for a button that changes between a few pictures (a
    // blinking icon): each is read from its file once. Cleared when the skin changes.
    struct KeptStrip {
        int bitmapId;
        QPixmap strip;
        int height;
    };
    static constexpr std::size_t kKeptStrips = 16;
    std::vector<KeptStrip> keptStrips_;
    QString keptModule_;
    QBasicTimer hoverTimer_;
};
