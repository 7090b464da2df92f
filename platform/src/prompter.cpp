#include "kvo/prompter.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "window_registry.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace kvo {

Prompter::~Prompter() = default;

void ScriptedPrompter::scriptMessageBox(int result)
{
    std::lock_guard lock(mutex_);
    boxResults_.push_back(result);
}

void ScriptedPrompter::scriptAnswer(PromptAnswer answer)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void PromptWithdrawal::withdraw()
{
    std::function<void()> close;
    {
        std::lock_guard lock(mutex_);
        if (withdrawn_)
            return;
        withdrawn_ = true;
        close = std::move(close_);
    }
    if (close)
        close();
}

bool PromptWithdrawal::withdrawn() const
{
    std::lock_guard lock(mutex_);
    return withdrawn_;
}

void PromptWithdrawal::onWithdraw(std::function<void()> close)
{
    {
        std::lock_guard lock(mutex_);
        if (!withdrawn_) {
            close_ = std::move(close);
            return;
        }
    }
    if (close)
        close();
}

std::vector<ScriptedPrompter::Asked> ScriptedPrompter::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

int ScriptedPrompter::messageBox(KvoHWnd, std::string_view text, std::string_view caption, unsigned style)
{
    std::lock_guard lock(mutex_);
    asked_.push_back({"message-box", std::string(caption), std::string(text), style});
    if (boxResults_.empty())
        return IDOK;
    const int result = boxResults_.front();
    boxResults_.pop_front();
    return result;
}

void ScriptedPrompter::ask(const PromptRequest& request, std::function<void(PromptAnswer)> done)
{
    PromptAnswer answer = PromptAnswer::Silent;
    {
        std::lock_guard lock(mutex_);
        asked_.push_back({request.kind, request.caption, request.text, request.style});
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        } else if (!boxResults_.empty()) {
            // A box that runs no loop answers as a message box would.
            answer = boxResults_.front() == IDYES || boxResults_.front() == IDOK ? PromptAnswer::Yes : PromptAnswer::No;
            boxResults_.pop_front();
        } else if ((request.style & 0x0F) == MB_OK) {
            answer = PromptAnswer::Yes; // a notice is read at once
        }
    }
    if (answer != PromptAnswer::Silent && done)
        done(answer);
}

int unansweredResult(unsigned style)
{
    switch (style & 0x0F) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

namespace {

QMessageBox::StandardButtons buttonsFor(unsigned style)
{
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconFor(unsigned style)
{
    switch (style & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int resultFor(int button, unsigned style)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return unansweredResult(style);
    }
}

bool widgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

QWidget* ownerWidget(KvoHWnd owner)
{
    return dynamic_cast<QWidget*>(detail::windowTarget(owner));
}

// Puts the window over every other on the screen without making it active. Under X the stacking
// request goes to the X server as it is: QWidget::raise() of a window that is not active leaves
// it where it was under some window managers (evilwm), which do honour the request itself. The
// request comes from the X library the xcb platform has loaded: on other platforms the program
// loads none, and there is no screen whose windows stack.
void putOnTop(QWidget* window)
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    using ConfigureWindow = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t, uint16_t, const void*);
    using Flush = int (*)(xcb_connection_t*);
    static const auto configure = reinterpret_cast<ConfigureWindow>(::dlsym(RTLD_DEFAULT, "xcb_configure_window"));
    static const auto flush = reinterpret_cast<Flush>(::dlsym(RTLD_DEFAULT, "xcb_flush"));
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && configure && flush) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        configure(x11->connection(), static_cast<xcb_window_t>(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        flush(x11->connection());
        return;
    }
#endif
    window->raise();
}

// A box (or another window) that runs no event loop of its own stays answerable whatever else
// is open: a dialog the user opened for himself (a Save As) blocks the other windows, so the box
// stands as that dialog's own while it is open and goes back to standing alone when it closes.
// And no window of the program that opens later covers it: not every window manager keeps a
// window that asks to stay on top there, and most put a window that opens over every other, so
// the box goes back on top once such a window is shown.
class ModelessEscort final : public QObject {
public:
    explicit ModelessEscort(QWidget* box) : QObject(box), box_(box)
    {
        box->setProperty(kEscorted, true);
        box->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched != box_ && opensOver(watched))
            // After the window's own map request, which the window manager answers first.
            QMetaObject::invokeMethod(this, [this] {
                if (box_ && box_->isVisible())
                    putOnTop(box_);
            }, Qt::QueuedConnection);
        else if (watched == box_ && event->type() == QEvent::WindowBlocked)
            QMetaObject::invokeMethod(this, [this] { standBeside(QApplication::activeModalWidget()); },
                                      Qt::QueuedConnection);
        else if (watched != box_ && watched == modal_ && event->type() == QEvent::Hide)
            standBeside(nullptr);
        return false;
    }

    void standBeside(QWidget* modal)
    {
        if (!box_ || modal == box_->parentWidget() || modal == box_.data())
            return;
        if (modal_)
            modal_->removeEventFilter(this);
        modal_ = modal;
        if (modal_)
            modal_->installEventFilter(this);
        const QPoint at = box_->pos();
        const bool shown = box_->isVisible();
        box_->setParent(modal, box_->windowFlags());
        box_->move(at);
        if (shown)
            box_->show();
    }

private:
    // A window or dialog of the program's own; not a menu or a tip, which stand over everything
    // for as long as the user looks at them, nor another box from outside, which has a place of
    // its own.
    static bool opensOver(QObject* watched)
    {
        if (!watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        return window->isWindow() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog) &&
               !window->property(kEscorted).toBool();
    }

    static constexpr const char* kEscorted = "kvoOutsideBox";

    // A widget, not the box: the filter still sees events while the box is being destroyed, when
    // it is a box no longer.
    QPointer<QWidget> box_;
    QPointer<QWidget> modal_;
};

// The cells of a grid over the screen, the middle one first and then the nearer before the
// farther: a box of each place has a cell of its own while the screen has room.
void placeBox(QMessageBox* box, int place)
{
    box->adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int width = box->width() + 8, height = box->height() + 8;
    const QPoint middle(area.left() + (area.width() - box->width()) / 2, area.top() + (area.height() - box->height()) / 2);
    std::vector<QPoint> cells;
    for (int dy = -8; dy <= 8; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
            const QPoint at(middle.x() + dx * width, middle.y() + dy * height);
            if (area.contains(QRect(at, box->size())))
                cells.push_back(at);
        }
    }
    if (cells.empty()) {
        box->move(middle);
        return;
    }
    std::stable_sort(cells.begin(), cells.end(), [&](const QPoint& a, const QPoint& b) {
        return (a - middle).manhattanLength() * 1000 / (width + height) + std::abs(a.y() - middle.y()) / height <
               (b - middle).manhattanLength() * 1000 / (width + height) + std::abs(b.y() - middle.y()) / height;
    });
    box->move(cells[static_cast<std::size_t>(std::max(0, place)) % cells.size()]);
}

template <typename Finish>
void showModeless(const PromptRequest& request, Finish finish)
{
    const bool notice = (request.style & 0x0F) == MB_OK;
    auto* box = new QMessageBox(iconFor(request.style), QString::fromStdString(request.caption),
                                QString::fromStdString(request.text),
                                notice ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No);
    box->setTextFormat(Qt::PlainText);
    // The questions asked this way (a connect request, a file offer) are dialogs of the
    // program's own, in its dialogs' face.
    box->setFont(QFont(QStringLiteral("Arial"), 9));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // What outside asks never takes the keys from what the user is typing, and no window that
    // opens later covers it.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setObjectName(QString::fromStdString(request.kind));
    // Closing the box without a button, letting it time out or withdrawing it is no answer.
    QObject::connect(box, &QDialog::finished, box, [box, finish] {
        QAbstractButton* button = box->clickedButton();
        if (!button)
            finish(PromptAnswer::Silent);
        else
            finish(box->standardButton(button) == QMessageBox::No ? PromptAnswer::No : PromptAnswer::Yes);
    });
    if (request.timeoutMs > 0)
        QTimer::singleShot(static_cast<int>(request.timeoutMs), box, [box] { box->reject(); });
    if (request.withdrawal) {
        QPointer<QMessageBox> shown(box);
        request.withdrawal->onWithdraw([shown] {
            auto close = [shown] {
                if (shown && shown->isVisible())
                    shown->reject();
            };
            if (onGuiThread())
                close();
            else
                QMetaObject::invokeMethod(qApp, close, Qt::QueuedConnection);
        });
    }
    placeBox(box, request.place);
    keepAnswerableBesideModals(box);
    box->show();
    box->raise();
}

class QtPrompter final : public Prompter {
public:
    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        if (!widgetsAvailable()) {
            debugOutput("message box \"%.*s\" not shown: no user interface", static_cast<int>(caption.size()),
                        caption.data());
            return unansweredResult(style);
        }
        // Nobody is left to answer: the caller goes on with the safe choice and the program ends.
        if (programEnding()) {
            debugOutput("message box \"%.*s\" not shown: the program is ending", static_cast<int>(caption.size()),
                        caption.data());
            return unansweredResult(style);
        }
        const QString qtText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const QString qtCaption = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
        int result = unansweredResult(style);
        auto show = [&] {
            QMessageBox box(iconFor(style), qtCaption, qtText, buttonsFor(style), ownerWidget(owner));
            // Texts can carry a peer's or the server's words: never interpret them as markup.
            box.setTextFormat(Qt::PlainText);
            result = resultFor(box.exec(), style);
        };
        if (onGuiThread())
            show();
        else
            QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
        return result;
    }

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        if (!widgetsAvailable()) {
            debugOutput("prompt \"%s\" not shown: no user interface", request.kind.c_str());
            return; // nobody can answer: silent
        }
        if (programEnding())
            return;
        // done runs on the asking thread: this object lives there and carries the call back.
        // Asked from the user-interface thread, the answer is given in the click's own turn:
        // a queued hop would let a time-out posted meanwhile overtake an answer already given.
        auto* replyTo = new QObject;
        const bool askedOnGuiThread = onGuiThread();
        auto finish = [replyTo, askedOnGuiThread, done = std::move(done)](PromptAnswer answer) {
            auto deliver = [replyTo, done, answer] {
                if (done)
                    done(answer);
                delete replyTo;
            };
            if (askedOnGuiThread)
                deliver();
            else
                QMetaObject::invokeMethod(replyTo, deliver, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(
            qApp,
            [request, finish] {
                if (request.withdrawal && request.withdrawal->withdrawn()) {
                    finish(PromptAnswer::Silent);
                    return;
                }
                showModeless(request, finish);
            },
            Qt::QueuedConnection);
    }
};

std::atomic<Prompter*> testPrompter{nullptr};

} // namespace

void keepAnswerableBesideModals(QWidget* window)
{
    auto* escort = new ModelessEscort(window);
    escort->standBeside(QApplication::activeModalWidget());
}

Prompter& installedPrompter()
{
    if (Prompter* installed = testPrompter.load())
        return *installed;
    static QtPrompter qtPrompter;
    return qtPrompter;
}

void setPrompter(Prompter* prompter)
{
    testPrompter.store(prompter);
}

} // namespace kvo
