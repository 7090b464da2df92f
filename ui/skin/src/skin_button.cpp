/*
 * A push button drawn from a horizontal strip of up to four equal frames in a resource bitmap,
 * with the frame picked by state: disabled, pressed, hovered or normal. Create sizes the widget to
 * one frame, or with useRegion to the bounding box of the first frame's non-key pixels, and then
 * masks the widget to them. Hover is decided by a short timer restarted on each mouse move and
 * cleared on leave, and paintEvent reads the state through DrawState. SetBitmap swaps strips and
 * keeps a few recently loaded ones per resource module.
 */
#include "kvo/skin/skin_button.h"

#include "kvo/skin/skin_resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {

// A hover notice follows a pause of the mouse this long over the button.
constexpr int kHoverDelayMs = 10;

} // namespace

CSkinButton::CSkinButton(QWidget* parent)
    : QAbstractButton(parent)
{
    stateColours_.fill(palette().color(QPalette::Button));
    setMouseTracking(true);
}

CSkinButton::~CSkinButton() = default;

// Rows are frame counts and columns are states, in the order of the table comment. With 3 frames,
// disabled draws frame 2, pressed frame 1, and hovered and normal frame 0. Out-of-range counts and
// states are clamped.
int CSkinButton::FrameForState(int frameCount, int state)
{
    static constexpr int frames[4][4] = {
        // disabled, pressed, hovered, normal
        {0, 0, 0, 0},
        {0, 1, 0, 0},
        {2, 1, 0, 0},
        {3, 2, 1, 0},
    };
    const int count = std::clamp(frameCount, 1, 4);
    return frames[count - 1][std::clamp(state, 0, 3)];
}

// The strip keeps key-colour pixels transparent; the returned picture still has them, for building
// the region.
QImage CSkinButton::loadStrip()
{
    QImage picture = kvo::skin::loadBitmapResource(bitmapId_);
    strip_ = kvo::skin::keyedPixmap(picture);
    stripHeight_ = picture.height();
    return picture;
}

bool CSkinButton::Create(uint32_t style, int x, int y, int bitmapId, int frameCount, int useRegion,
                         int cursorId, QWidget* parent, int controlId, int userData)
{
    frameCount_ = std::clamp(frameCount, 1, 4);
    bitmapId_ = bitmapId;
    controlId_ = controlId;
    userData_ = userData;
    useRegion_ = useRegion;
    cursorId_ = cursorId;
    if (cursorId != 0) {
        if (const auto cursor = kvo::skin::loadCursorResource(cursorId))
            setCursor(*cursor);
    }
    if (parent != parentWidget())
        setParent(parent);

    const QImage picture = loadStrip();
    // Integer division: a 121-pixel strip of 4 frames gives 30-pixel frames.
    frameWidth_ = picture.width() / frameCount_;
    if (useRegion) {
        // The region comes from the first frame only and is moved so its bounding box starts at
        // the widget's origin; paintEvent shifts the strip back by regionOrigin_.
        const QRegion shape = BitmapToRegion(picture) & QRect(0, 0, frameWidth_, stripHeight_);
        const QRect box = shape.boundingRect();
        regionOrigin_ = box.topLeft();
        windowRegion_ = shape.translated(-box.topLeft());
        buttonRect_ = QRect(QPoint(0, 0), box.size());
    } else {
        regionOrigin_ = {};
        windowRegion_ = {};
        buttonRect_ = QRect(0, 0, frameWidth_, stripHeight_);
    }
    setGeometry(QRect(QPoint(x, y), buttonRect_.size()));
    if (useRegion)
        ApplyRegion(this, windowRegion_);
    setFocusPolicy((style & kvo::skin::WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    setEnabled(!(style & kvo::skin::WS_DISABLED));
    setVisible(style & kvo::skin::WS_VISIBLE);
    // Returns false when the resource is missing, though the widget is still set up.
    return !picture.isNull();
}

void CSkinButton::SetBitmap(int bitmapId)
{
    if (bitmapId == bitmapId_)
        return;
    bitmapId_ = bitmapId;
    const QString module = kvo::skin::resourceModule();
    // Bitmap ids belong to a module, so kept strips from another module are dropped.
    if (module != keptModule_) {
        keptStrips_.clear();
        keptModule_ = module;
    }
    const auto kept = std::find_if(keptStrips_.begin(), keptStrips_.end(),
                                   [bitmapId](const KeptStrip& k) { return k.bitmapId == bitmapId; });
    if (kept != keptStrips_.end()) {
        strip_ = kept->strip;
        stripHeight_ = kept->height;
    } else {
        loadStrip();
        // At most kKeptStrips are kept. The oldest added goes first, and reusing a strip does not
        // move it.
        if (keptStrips_.size() >= kKeptStrips)
            keptStrips_.erase(keptStrips_.begin());
        keptStrips_.push_back({bitmapId, strip_, stripHeight_});
    }
    update();
}

bool CSkinButton::SetCursorId(int cursorId)
{
    unsetCursor();
    cursorId_ = cursorId;
    // -1 leaves the widget with no cursor of its own and counts as success. A missing resource
    // also leaves none but returns false.
    if (cursorId == -1)
        return true;
    const auto cursor = kvo::skin::loadCursorResource(cursorId);
    if (!cursor)
        return false;
    setCursor(*cursor);
    return true;
}

void CSkinButton::CreateToolTip(int toolId, const QString& text)
{
    // A second call before DestroyToolTip is ignored; SetToolTipText changes the text.
    if (hasToolTip_)
        return;
    hasToolTip_ = true;
    toolId_ = toolId;
    setToolTip(text);
}

void CSkinButton::SetToolTipText(const QString& text)
{
    if (hasToolTip_)
        setToolTip(text);
}

void CSkinButton::DestroyToolTip()
{
    hasToolTip_ = false;
    setToolTip(QString());
}

QSize CSkinButton::sizeHint() const
{
    return buttonRect_.size();
}

int CSkinButton::DrawState() const
{
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    return hovered_ ? Hovered : Normal;
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int state = DrawState();
    // Paints black under everything, then the state's colour inside the region, so transparent key
    // pixels show one of these rather than what lies behind.
    painter.fillRect(rect(), Qt::black);
    if (useRegion_) {
        painter.setClipRegion(windowRegion_);
        painter.fillRect(rect(), stateColours_[static_cast<std::size_t>(state)]);
    }
    const int frame = FrameForState(frameCount_, state);
    // The source x is frame * frameWidth_, so with 30-pixel frames, frame 2 starts at 60.
    painter.drawPixmap(-regionOrigin_, strip_, QRect(frame * frameWidth_, 0, frameWidth_, stripHeight_));
    lastState_ = state;
}

void CSkinButton::trackMouse()
{
    // Each move restarts the timer, so the hover notice comes only after the mouse rests for
    // kHoverDelayMs.
    if (isEnabled())
        hoverTimer_.start(kHoverDelayMs, this);
    else
        hovered_ = false;
}

int CSkinButton::OnMouseHover()
{
    // Returns 1 when not armed and 0 otherwise. After a notice the flag stays down until
    // OnMouseLeave re-arms it.
    if (!hoverArmed_)
        return 1;
    hoverArmed_ = false;
    if (hovered_)
        return 0;
    hovered_ = true;
    repaint();
    return 0;
}

int CSkinButton::OnMouseLeave()
{
    hoverArmed_ = true;
    hovered_ = false;
    repaint();
    return 0;
}

void CSkinButton::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    // While the left button is held, mouseMoveEvent does not restart hover tracking.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
        // Tracking resumes on release, so the hover look can return without another move.
        trackMouse();
    }
}

void CSkinButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click is a second press, not something else.
    mousePressEvent(event);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (!pressed_)
        trackMouse();
}

void CSkinButton::leaveEvent(QEvent* event)
{
    // Stopped first so a pending notice cannot mark the button hovered after the mouse has left.
    hoverTimer_.stop();
    OnMouseLeave();
    QAbstractButton::leaveEvent(event);
}

void CSkinButton::timerEvent(QTimerEvent* event)
{
    // Timers other than the hover one go to the base class.
    if (event->timerId() != hoverTimer_.timerId()) {
        QAbstractButton::timerEvent(event);
        return;
    }
    hoverTimer_.stop();
    OnMouseHover();
}
