// A sample panel in the skin's look: frame background, title, caption buttons and a list with
// status icons. The picture lands in <build>/screenshots/ for people to look at.
#include "kvo/artwork/artwork.h"
#include "kvo/skin/dib_dialog.h"
#include "kvo/skin/skin_bitmap.h"
#include "kvo/skin/skin_button.h"
#include "kvo/testing/screenshot.h"
#include "skin_test_support.h"

#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <QTreeWidget>

using namespace skintest;

namespace {

// WS_VISIBLE makes each button shown, and WS_TABSTOP gives it strong focus.
constexpr uint32_t kShown = kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE | kvo::skin::WS_TABSTOP;

class SamplePanel : public CDibDialog {
public:
    explicit SamplePanel()
        : CDibDialog(nullptr)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        SetBackground(kSampleFrame, Frame);
        // The same eight frame pieces as the dialog test use, turned into SetFrameRect's exclusive
        // right and bottom edges.
        for (int i = 0; i < 8; ++i) {
            const QRect r = kPanelFrameRects[i];
            frameRects_.SetFrameRect(i, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        }
        title_.LoadFromResource(kSampleTitle);
        // Keyed so that key-colour pixels of the title are transparent when paintEvent draws it
        // over the frame.
        titlePixmap_ = kvo::skin::keyedPixmap(title_.Image());

        const struct {
            int bitmap;
            const char* tip;
            int rightOffset;
        } buttons[] = {{kSampleMenu, "Menu", 72}, {kSampleHide, "Hide", 42}, {kSampleExit, "Exit", 12}};
        for (const auto& b : buttons) {
            auto* button = new CSkinButton(this);
            // The arguments are position (1, 0), which resizeEvent replaces, then four frames, the
            // region cut from the first frame, and the hand cursor. The ids are 800300, 800301 and
            // 800302, taken from the count before the push.
            button->Create(kShown, 1, 0, b.bitmap, 4, 1, kHandCursor, this, 800300 + static_cast<int>(buttons_.size()));
            // The tooltip uses the control id as its tool id.
            button->CreateToolTip(button->ControlId(), QString::fromLatin1(b.tip));
            buttons_.push_back({button, b.rightOffset});
        }

        list_ = new QTreeWidget(this);
        list_->setRootIsDecorated(false);
        list_->setHeaderLabels({QStringLiteral("INFO"), QStringLiteral("USER"), QStringLiteral("ALIAS")});
        list_->header()->resizeSection(0, 64);
        list_->header()->resizeSection(1, 110);
        list_->setFrameShape(QFrame::NoFrame);
        // The strip holds 13x12 icons side by side, so icon n starts at x = n * 13. An icon index
        // of -1 in a row leaves that slot empty.
        const QImage strip = kvo::skin::loadBitmapResource(kSampleIcons);
        const struct {
            const char* id;
            const char* alias;
            int icons[3];
        } rows[] = {
            {"mira", "Mira", {0, 1, 3}}, {"jonas", "Jonas", {0, 1, 2}}, {"sofia", "Sofia", {-1, 1, 3}}, {"theo", "Theo", {0, -1, 2}},
        };
        for (const auto& row : rows) {
            // Three 13-pixel slots with 2-pixel gaps: slot i starts at x = i * 15, and slot 2 ends
            // at 30 + 13 = 43 = 3 * 13 + 4.
            QImage icons(3 * 13 + 4, 12, QImage::Format_ARGB32);
            // Filled transparent so that empty slots and gaps show the list behind.
            icons.fill(Qt::transparent);
            QPainter p(&icons);
            for (int i = 0; i < 3; ++i) {
                if (row.icons[i] >= 0)
                    p.drawImage(QPoint(i * 15, 0), kvo::skin::keyedImage(strip.copy(row.icons[i] * 13, 0, 13, 12)));
            }
            // The painter must finish before the image is turned into a pixmap.
            p.end();
            auto* item = new QTreeWidgetItem(list_, {QString(), QString::fromLatin1(row.id), QString::fromLatin1(row.alias)});
            item->setData(0, Qt::DecorationRole, QPixmap::fromImage(icons));
        }
        // Matches the composed image size so the list draws the icons unscaled.
        list_->setIconSize(QSize(3 * 13 + 4, 12));
        // Sized last, once list_ and buttons_ exist, because resizeEvent places them.
        resize(330, 250);
    }

    CSkinButton* button(int i) { return buttons_[static_cast<std::size_t>(i)].button; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The list is inset 12 left, 33 top, 12 right and 12 bottom: 330 x 250 gives a 306 x 205
        // list.
        list_->setGeometry(12, 33, width() - 24, height() - 45);
        for (const auto& b : buttons_)
            b.button->move(width() - b.button->width() - b.rightOffset, 6);
    }

    void paintEvent(QPaintEvent* event) override
    {
        // The frame background is drawn first so the title lands on top of it.
        CDibDialog::paintEvent(event);
        QPainter painter(this);
        painter.drawPixmap(10, 5, titlePixmap_);
    }

private:
    struct Placed {
        CSkinButton* button;
        int rightOffset;
    };
    CSkinBitmap title_;
    QPixmap titlePixmap_;
    std::vector<Placed> buttons_;
    QTreeWidget* list_ = nullptr;
};

} // namespace

class SampleDialogScreenshot : public SkinTest {};

TEST_F(SampleDialogScreenshot, PanelWithSkinButtonsAndFrameBackground)
{
    SamplePanel panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Rest the mouse on Hide so that the picture shows a lit button beside two at rest.
    QTest::mouseMove(panel.button(1), QPoint(10, 10));
    // Hover arrives through the event loop, so the test waits up to 5 s for Hide to report
    // Hovered.
    QTRY_COMPARE_WITH_TIMEOUT(panel.button(1)->LastState(), int(CSkinButton::Hovered), 5000);

    const QImage shot = panel.grab().toImage();
    // Saved before the pixel checks so the picture exists even when a check fails.
    ASSERT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("skin_sample_dialog.png"))));

    // Nowhere does the key colour show.
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            ASSERT_NE(rgbAt(shot, x, y), 0xFFFF00FFu) << x << "," << y;
    }
    EXPECT_EQ(rgbAt(shot, 200, 20), kvo::artwork::theme::chrome) << "the header";
    EXPECT_EQ(rgbAt(shot, 165, 0), kvo::artwork::theme::accent) << "the accent line";
    const QRect hide = panel.button(1)->geometry();
    const QRect menu = panel.button(0)->geometry();
    // Each probe sits 2 pixels in from a button's left edge at its vertical centre. Hide, which is
    // hovered, and Menu, which is at rest, must show different theme colours.
    EXPECT_EQ(rgbAt(shot, hide.left() + 2, hide.center().y()), kvo::artwork::theme::chromeHover);
    EXPECT_EQ(rgbAt(shot, menu.left() + 2, menu.center().y()), kvo::artwork::theme::chromeRaised);
}
