/*
 * Tests CSkinButton, a button drawn from a horizontal strip of one to four frames loaded by
 * resource id. It can be shaped by a region cut from the first frame and it handles hover,
 * tooltips and cursors. TestButton exposes the protected hover handlers and counts paint events,
 * so a test can tell whether a call repainted. Each test creates buttons with Create under a shown
 * 200x100 parent. The arguments are style, x, y, bitmap, frame count, region flag, cursor id,
 * parent, control id and optional user data. Tests then probe grabbed pixels, LastState() and
 * widget properties.
 */
#include "kvo/skin/skin_button.h"
#include "skin_test_support.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace skintest;
using kvo::skin::WS_CHILD;
using kvo::skin::WS_DISABLED;
using kvo::skin::WS_TABSTOP;
using kvo::skin::WS_VISIBLE;

namespace {

constexpr uint32_t kShown = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

class TestButton : public CSkinButton {
public:
    using CSkinButton::CSkinButton;
    using CSkinButton::OnMouseHover;
    using CSkinButton::OnMouseLeave;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        CSkinButton::paintEvent(event);
    }
};

} // namespace

class SkinButtonTest : public SkinTest {
protected:
    QWidget parent;

    void SetUp() override
    {
        parent.resize(200, 100);
        parent.show();
        // The parent must be exposed before children can paint or get real mouse events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Lets the button's first paint happen, so that later counts see only what a test causes.
    static void settle(TestButton& button)
    {
        // Waits up to 5 s for the first paint, then flushes any queued update so the baseline
        // count stays still.
        QTRY_VERIFY_WITH_TIMEOUT(button.paints > 0, 5000);
        QApplication::processEvents();
    }

    void sendMouse(QWidget& target, QEvent::Type type)
    {
        // The press sits at (5, 5) inside the button. On release no button is still held, so the
        // buttons mask is NoButton.
        QMouseEvent event(type, QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
};

TEST_F(SkinButtonTest, EachStateDrawsTheFrameItsStripHoldsForIt)
{
    // The values 0 to 3 equal the codes LastState() returns for these states.
    enum { Disabled, Pressed, Hovered, Normal };
    struct Case {
        int bitmap;
        int frames;
        int frameFor[4]; // disabled, pressed, hovered, normal
    } cases[] = {
        {kStrip1, 1, {0, 0, 0, 0}},
        {kStrip2, 2, {0, 1, 0, 0}},
        {kStrip3, 3, {2, 1, 0, 0}},
        {kStrip4, 4, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        for (int state = Disabled; state <= Normal; ++state) {
            TestButton button;
            // A fresh button for each state so no state carries over. Frame 0 serves any state the
            // strip has no frame for, as the 1- to 3-frame rows show.
            ASSERT_TRUE(button.Create(kShown, 10, 10, c.bitmap, c.frames, 1, 0, &parent, 91000));
            if (state == Disabled)
                button.setEnabled(false);
            if (state == Pressed)
                button.setDown(true);
            if (state == Hovered)
                button.OnMouseHover();
            const QImage shot = button.grab().toImage();
            EXPECT_EQ(rgbAt(shot, 5, 5), kFrameColours[c.frameFor[state]]) << c.frames << " frames, state " << state;
            EXPECT_EQ(button.LastState(), state);
        }
    }
}

TEST_F(SkinButtonTest, RegionFollowsTheFirstFrameAndThePictureStaysUnderIt)
{
    TestButton shaped;
    ASSERT_TRUE(shaped.Create(kShown, 10, 10, kStrip4, 4, 1, 0, &parent, 1));
    // The first frame's key column is cut away and the button starts where its shape does.
    EXPECT_EQ(shaped.geometry(), QRect(10, 10, kFrameWidth - 1, kFrameHeight));
    // With four frames the first frame's key column is cut away, leaving kFrameWidth-1 columns,
    // and the widget mask is that same region.
    EXPECT_EQ(shaped.WindowRegion(), QRegion(0, 0, kFrameWidth - 1, kFrameHeight));
    EXPECT_EQ(shaped.mask(), shaped.WindowRegion());
    EXPECT_EQ(rgbAt(shaped, 0, 5), kFrameColours[0]);

    TestButton square;
    // A region flag of 0 gives the full frame size and no mask, so column 0, the key, is painted.
    ASSERT_TRUE(square.Create(kShown, 40, 10, kStrip4, 4, 0, 0, &parent, 2));
    EXPECT_EQ(square.size(), QSize(kFrameWidth, kFrameHeight));
    EXPECT_TRUE(square.mask().isEmpty());
    EXPECT_EQ(rgbAt(square, 0, 5), 0xFF000000u) << "without a region the key shows black";
    EXPECT_EQ(rgbAt(square, 1, 5), kFrameColours[0]);
}

TEST_F(SkinButtonTest, FrameCountsOutsideOneToFourAreClamped)
{
    struct Case {
        int given;
        int kept;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {7, 4}};
    for (const Case& c : cases) {
        TestButton button;
        button.Create(kShown, 0, 0, kStrip4, c.given, 0, 0, &parent, 1);
        EXPECT_EQ(button.FrameCount(), c.kept) << c.given;
        EXPECT_EQ(button.FrameWidth(), 4 * kFrameWidth / c.kept) << c.given;
        // Drawing the disabled state must work with any clamped frame count.
        button.setEnabled(false);
        EXPECT_FALSE(button.grab().isNull());
    }
}

TEST_F(SkinButtonTest, HoverLightsOnceUntilTheMouseLeaves)
{
    TestButton button;
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 1, 0, &parent, 1));
    settle(button);
    const int before = button.paints;
    // The first hover returns 0 and repaints once. Until a leave re-arms it, later hovers return 1
    // and do nothing.
    EXPECT_EQ(button.OnMouseHover(), 0);
    EXPECT_EQ(button.paints, before + 1);
    // A second notice while not re-armed does nothing at all.
    EXPECT_EQ(button.OnMouseHover(), 1);
    EXPECT_EQ(button.paints, before + 1);
    EXPECT_EQ(button.LastState(), CSkinButton::Hovered);
    // Leaving returns 0, repaints, goes back to Normal and re-arms hover, so the next hover lights
    // the button again.
    EXPECT_EQ(button.OnMouseLeave(), 0);
    EXPECT_EQ(button.paints, before + 2);
    EXPECT_EQ(button.LastState(), CSkinButton::Normal);
    EXPECT_EQ(button.OnMouseHover(), 0);
    EXPECT_EQ(button.LastState(), CSkinButton::Hovered);
}

TEST_F(SkinButtonTest, MouseRestingOnTheButtonLightsIt)
{
    TestButton button;
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 1, 0, &parent, 1));
    QTest::mouseMove(&button, QPoint(5, 5));
    QTRY_COMPARE_WITH_TIMEOUT(button.LastState(), int(CSkinButton::Hovered), 5000);
    // A Leave event sets Normal at once, with no need to wait for the event loop.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.LastState(), CSkinButton::Normal);

    // Disabled, the same button shows its disabled frame whatever the mouse does.
    button.OnMouseHover();
    button.setEnabled(false);
    // Frame 3 is the disabled frame of a 4-frame strip, and it wins over the earlier hover.
    EXPECT_EQ(rgbAt(button, 5, 5), kFrameColours[3]);
}

TEST_F(SkinButtonTest, DoubleClickCountsAsTwoPresses)
{
    TestButton button;
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 1, 0, &parent, 1));
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // Press shows Pressed and the release clicks once. The double-click then holds the button
    // down, so the second release adds a second click.
    sendMouse(button, QEvent::MouseButtonPress);
    EXPECT_EQ(button.LastState(), CSkinButton::Pressed);
    sendMouse(button, QEvent::MouseButtonRelease);
    sendMouse(button, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(button.isDown());
    sendMouse(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(SkinButtonTest, SameBitmapDoesNotRepaintAndANewOneDoes)
{
    TestButton button;
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 0, 0, &parent, 1));
    settle(button);
    const int before = button.paints;
    // Setting the id already shown causes no repaint, while a new id does.
    button.SetBitmap(kStrip4);
    QApplication::processEvents();
    EXPECT_EQ(button.paints, before);
    button.SetBitmap(kStripOther);
    QTRY_VERIFY_WITH_TIMEOUT(button.paints > before, 5000);
    EXPECT_EQ(rgbAt(button, 5, 5), kOtherColour);
    // A blinking icon goes back and forth: each time the picture asked for is the one shown.
    for (int blink = 0; blink < 3; ++blink) {
        // Each switch must show the picture asked for, so returning to an earlier id is never
        // mistaken for "same bitmap".
        button.SetBitmap(kStrip4);
        EXPECT_EQ(rgbAt(button, 5, 5), kFrameColours[0]) << "blink " << blink;
        button.SetBitmap(kStripOther);
        EXPECT_EQ(rgbAt(button, 5, 5), kOtherColour) << "blink " << blink;
    }
}

TEST_F(SkinButtonTest, TooltipIsMadeOnceAndItsTextReplaced)
{
    TestButton button;
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 1, 0, &parent, 800300));
    // Text set before CreateToolTip is dropped. A second CreateToolTip is ignored and keeps the
    // first text and tool id. After DestroyToolTip, text changes are dropped again.
    button.SetToolTipText(QStringLiteral("Early"));
    EXPECT_FALSE(button.HasToolTip());
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.CreateToolTip(800300, QStringLiteral("Menu"));
    button.CreateToolTip(800301, QStringLiteral("Other"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Menu"));
    EXPECT_EQ(button.ToolId(), 800300);
    button.SetToolTipText(QStringLiteral("Hide"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Hide"));
    button.DestroyToolTip();
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetToolTipText(QStringLiteral("Late"));
    EXPECT_TRUE(button.toolTip().isEmpty());
}

TEST_F(SkinButtonTest, CursorsComeFromTheModule)
{
    TestButton button;
    // kHandCursor resolves through the module to a named shape, while kPictureCursor gives a
    // bitmap cursor whose hot spot (3, 4) comes from the picture.
    ASSERT_TRUE(button.Create(kShown, 10, 10, kStrip4, 4, 1, kHandCursor, &parent, 1));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(button.SetCursorId(kPictureCursor));
    EXPECT_EQ(button.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(button.cursor().hotSpot(), QPoint(3, 4));
    // An unknown id returns false and leaves no cursor set, even though the picture cursor was set
    // before. An id of -1 succeeds and also unsets the cursor.
    EXPECT_FALSE(button.SetCursorId(4242));
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(button.SetCursorId(-1));
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
}

TEST_F(SkinButtonTest, StyleIdsAndAMissingPicture)
{
    TestButton hidden;
    // Without WS_VISIBLE the button stays hidden, and WS_DISABLED disables it. Without WS_TABSTOP
    // it takes focus only on click. 77 is kept as user data.
    ASSERT_TRUE(hidden.Create(WS_CHILD | WS_DISABLED, 1, 0, kStrip2, 2, 1, 0, &parent, 800401, 77));
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_FALSE(hidden.isEnabled());
    EXPECT_EQ(hidden.parentWidget(), &parent);
    EXPECT_EQ(hidden.ControlId(), 800401);
    EXPECT_EQ(hidden.UserData(), 77);
    EXPECT_EQ(hidden.focusPolicy(), Qt::ClickFocus);

    TestButton shown;
    ASSERT_TRUE(shown.Create(kShown, 1, 0, kStrip2, 2, 1, 0, &parent, 800402));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.focusPolicy(), Qt::StrongFocus);

    TestButton missing;
    // A missing picture makes Create fail and leaves the button with no size.
    EXPECT_FALSE(missing.Create(kShown, 0, 0, 31337, 4, 1, 0, &parent, 1));
    EXPECT_TRUE(missing.size().isEmpty());

    TestButton allKey;
    // A picture made only of the key colour leaves an empty region, so the button gets no size.
    allKey.Create(kShown, 0, 0, kAllKey, 1, 1, 0, &parent, 1);
    EXPECT_TRUE(allKey.size().isEmpty());
}
