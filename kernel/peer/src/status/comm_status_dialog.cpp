/*
 * Builds one slot's status dialog from fixed-position labels, group boxes and sunken frames, and
 * hands the frames' inner areas to its CommStatusPanel. A transparent PanelView laid over the
 * whole dialog paints the panel. Two child timers drive the panel and repaint the view after each
 * tick. WidgetStatusDialogViews keeps one dialog per slot with the connection to its destroyed
 * signal, and a static initializer registers its factory as the code loads.
 */
#include "status/comm_status_dialog.h"
#include "status/comm_status_dialogs.h"

#include "kvo/debug.h"
#include "kvo/text_codec.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace kvo::peer {

namespace {

constexpr int kQualityTickMs = 300;
constexpr int kLossTickMs = 10000;

// Frames of the dialog (left, top, width, height); the graph and bars fill their inner areas,
// 2 pixels inside the frame on each side.
struct FrameBox {
    int x, y, w, h;
    // The last two values are the far edges, not a size: the graph frame {44, 28, 226, 104} gives
    // {46, 30, 268, 130}.
    LevelRect inner() const { return {x + 2, y + 2, x + w - 2, y + h - 2}; }
};
constexpr FrameBox kGraphFrame{44, 28, 226, 104};
// Two columns (send at x 62, receive at x 252) by two rows (audio at 164, video at 186), in the
// order of the panel's activity bars.
constexpr FrameBox kActivityFrames[] = {{62, 164, 110, 14}, {62, 186, 110, 14}, {252, 164, 110, 14}, {252, 186, 110, 14}};
constexpr FrameBox kLossFrames[] = {{96, 236, 262, 14}, {96, 258, 262, 14}, {96, 280, 262, 14}, {96, 302, 262, 14}};

// Paints the graph and the bars above the group boxes, whose style may tint what lies under
// them; clicks go through to the dialog.
class PanelView : public QWidget {
public:
    PanelView(CommStatusPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        panel_.Paint(painter);
    }

private:
    CommStatusPanel& panel_;
};

} // namespace

CCommStatusDlg::CCommStatusDlg(CommStatusSource& source, int slot, const std::string& alias)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , slot_(slot)
    , panel_(source, slot)
{
    // Closing, by OK or by the window manager, deletes the dialog, and its destroyed signal tells
    // WidgetStatusDialogViews the slot's dialog is gone.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // The alias comes as code page bytes while fromStdString reads UTF-8, so it passes through
    // fromAnsi before it joins the title.
    setWindowTitle(QString::fromStdString("Show Communication Status(" + fromAnsi(alias) + ")"));
    setFixedSize(380, 378);

    addLabel("[ Current Network Quality : bad 0 <-----> 10 good ]", 12, 8, 356);
    // Beside the rows of 10 and 0 on the graph's scale of 0 to 12.
    addLabel("10", 22, kGraphFrame.y + 2 + 17 - 7);
    addLabel("0", 30, kGraphFrame.y + kGraphFrame.h - 16);
    auto* send = new QGroupBox(QStringLiteral("Transmission Status[Send]"), this);
    send->setGeometry(8, 142, 178, 68);
    auto* receive = new QGroupBox(QStringLiteral("Transmission Status[Receive]"), this);
    receive->setGeometry(194, 142, 178, 68);
    // "&&" shows as one ampersand.
    auto* loss = new QGroupBox(QStringLiteral("[ Data Loss && Drop Rate(%) ]"), this);
    loss->setGeometry(8, 216, 364, 118);
    for (int column : {0, 1}) {
        addLabel("Audio", 16 + column * 186, 164);
        addLabel("Video", 16 + column * 186, 186);
    }
    const char* lossLabels[] = {"Audio", "Video", "Text", "Whiteboard"};
    for (int i = 0; i < 4; ++i)
        addLabel(lossLabels[i], 16, kLossFrames[i].y);

    addFrame(kGraphFrame.x, kGraphFrame.y, kGraphFrame.w, kGraphFrame.h);
    std::array<LevelRect, 4> activity{}, lossRects{};
    for (int i = 0; i < 4; ++i) {
        const FrameBox& a = kActivityFrames[i];
        const FrameBox& l = kLossFrames[i];
        addFrame(a.x, a.y, a.w, a.h);
        addFrame(l.x, l.y, l.w, l.h);
        activity[std::size_t(i)] = a.inner();
        lossRects[std::size_t(i)] = l.inner();
    }
    panel_.Layout(kGraphFrame.inner(), activity, lossRects);

    view_ = new PanelView(panel_, this);
    // At the dialog's own rect, the view's coordinates equal the dialog's, the ones the panel was
    // laid out in; raise lifts it above the group boxes and frames made before it.
    view_->setGeometry(rect());
    view_->raise();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(152, 344, 76, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);

    quality_ = new QTimer(this);
    // The timers are children of the dialog and the lambdas use it as context, so both stop when
    // the dialog is deleted.
    connect(quality_, &QTimer::timeout, this, [this] {
        panel_.QualityTick();
        view_->update();
    });
    quality_->start(kQualityTickMs);
    loss_ = new QTimer(this);
    connect(loss_, &QTimer::timeout, this, [this] {
        panel_.LossTick();
        view_->update();
    });
    loss_->start(kLossTickMs);
}

void CCommStatusDlg::addLabel(const char* text, int x, int y, int width)
{
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->move(x, y);
    if (width)
        label->setFixedWidth(width);
}

void CCommStatusDlg::addFrame(int x, int y, int width, int height)
{
    auto* frame = new QFrame(this);
    // A sunken panel with a 2-pixel line, which is why FrameBox::inner keeps 2 pixels clear on
    // each side.
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
    frame->setGeometry(x, y, width, height);
}

namespace {

// The dialogs of the slots that are open, each deleting itself when the user closes it.
class WidgetStatusDialogViews final : public StatusDialogViews {
public:
    explicit WidgetStatusDialogViews(CommStatusSource& source) : source_(source) {}
    // Close disconnects each destroyed handler first, so no closed callback runs during teardown.
    ~WidgetStatusDialogViews() override
    {
        for (int slot = 0; slot < int(dialogs_.size()); ++slot)
            Close(slot);
    }

    bool Open(int slot, const std::string& alias, std::function<void()> closed) override
    {
        // No dialog where the application is not a QApplication, or where the slot already has
        // one; the slot must be 0..8, which CommStatusDialogs::Show checks.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || dialogs_[std::size_t(slot)])
            return false;
        auto* dialog = new CCommStatusDlg(source_, slot, alias);
        dialogs_[std::size_t(slot)] = dialog;
        // Closed with OK or by the window manager, the dialog deletes itself.
        closed_[std::size_t(slot)] = QObject::connect(dialog, &QObject::destroyed, [this, slot, closed] {
            dialogs_[std::size_t(slot)] = nullptr;
            closed();
        });
        dialog->move(0, 0);
        dialog->show();
        return true;
    }

    void Close(int slot) override
    {
        // The pointer is cleared and the handler disconnected before the delete, so deleting does
        // not run closed.
        if (CCommStatusDlg* dialog = dialogs_[std::size_t(slot)]) {
            dialogs_[std::size_t(slot)] = nullptr;
            QObject::disconnect(closed_[std::size_t(slot)]);
            delete dialog;
        }
    }

private:
    CommStatusSource& source_;
    std::array<CCommStatusDlg*, 9> dialogs_{};
    std::array<QMetaObject::Connection, 9> closed_{};
};

// Linked into a library or program, the widgets put themselves in place as it loads.
const bool gViewsInPlace = [] {
    // CommStatusDialogs reads the factory only in its constructor, so only instances built after
    // this runs get widget views.
    SetStatusDialogViewsFactory([](CommStatusSource& source) -> std::unique_ptr<StatusDialogViews> {
        return std::make_unique<WidgetStatusDialogViews>(source);
    });
    return true;
}();

} // namespace

} // namespace kvo::peer
