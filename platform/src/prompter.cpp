/*
 * Shows message boxes and prompts to the user through Qt widgets, or, in tests, records what was
 * asked and replays scripted answers. installedPrompter hands out the prompter set by setPrompter,
 * else one QtPrompter built on first use. messageBox blocks until a button is pressed and runs the
 * box on the application's thread. ask is asynchronous: it posts the prompt to that thread and
 * delivers the answer back on the asking thread. PromptWithdrawal lets a caller close a prompt
 * that is still shown; its close callback runs at most once. Whenever nobody can answer,
 * unansweredResult supplies the fallback.
 */
#include "kvo/prompter.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "outside_box_window.h"
#include "window_registry.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace kvo {

Prompter::~Prompter() = default;

// Scripted results are used first in, first out, by messageBox and also by ask when no answer is
// scripted.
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

// The flag is set once under the lock, and close runs only after the lock is released. close can
// therefore call withdrawn() without locking the mutex twice, and a second withdraw returns early,
// so close runs at most once.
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

// If the prompt is already withdrawn, close runs at once on this thread. Otherwise it is stored
// and replaces any earlier callback.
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

// Every box is recorded. With nothing scripted the box reads as OK.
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

// The answer comes from scripted answers first, then from box results, then from a plain OK
// notice. If none applies the answer stays Silent and done is never called. done runs after the
// lock is released so that it may script or ask again.
void ScriptedPrompter::ask(const PromptRequest& request, std::function<void(PromptAnswer)> done)
{
    PromptAnswer answer = PromptAnswer::Silent;
    {
        std::lock_guard lock(mutex_);
        asked_.push_back({request.kind, request.caption, request.text, request.style, request.yesText, request.noText});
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

// The low four bits of style select the buttons and the next four select the icon. MB_OK gives
// IDOK, MB_YESNO gives IDNO, and any other set, such as MB_YESNOCANCEL, gives IDCANCEL.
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

// Any other value returned by exec maps to the same result an unanswered box would give.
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

// The instance is null for a program without QApplication, for example a QGuiApplication or no
// application at all.
bool widgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The result is null when the target is null or is not a widget, and the box is then shown without
// a parent.
QWidget* ownerWidget(KvoHWnd owner)
{
    return dynamic_cast<QWidget*>(detail::windowTarget(owner));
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
        // result keeps the unanswered value if show never runs.
        int result = unansweredResult(style);
        auto show = [&] {
            QMessageBox box(iconFor(style), qtCaption, qtText, buttonsFor(style), ownerWidget(owner));
            // Texts can carry a peer's or the server's words: never interpret them as markup.
            box.setTextFormat(Qt::PlainText);
            result = resultFor(box.exec(), style);
        };
        // BlockingQueuedConnection waits until show has run, so the captured references stay
        // valid. Used from the application's own thread it would deadlock, which is why
        // onGuiThread is checked first.
        if (onGuiThread())
            show();
        else
            QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
        return result;
    }

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        // In this case and when the program is ending, done is never called.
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
        // The prompt is queued even from the application's thread. A withdrawal that arrives
        // before it is shown therefore answers Silent and shows nothing.
        QMetaObject::invokeMethod(
            qApp,
            [request, finish] {
                if (request.withdrawal && request.withdrawal->withdrawn()) {
                    finish(PromptAnswer::Silent);
                    return;
                }
                // Asked of this prompter itself, past the keeper: shown where a place is free,
                // else in the middle.
                detail::showOutsideBox(request, finish, true);
            },
            Qt::QueuedConnection);
    }

    // Without widgets, or off the application's thread, this falls back to ask and reports true.
    // Otherwise the result is whatever showOutsideBox returns, with the request's own anywhere
    // flag.
    bool tryAsk(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        if (!widgetsAvailable() || !onGuiThread()) {
            ask(request, std::move(done));
            return true;
        }
        if (programEnding())
            return true;
        if (request.withdrawal && request.withdrawal->withdrawn()) {
            if (done)
                done(PromptAnswer::Silent);
            return true;
        }
        // Asked on the user-interface thread, the answer is given in the click's own turn.
        return detail::showOutsideBox(request, [done = std::move(done)](PromptAnswer answer) {
            if (done)
                done(answer);
        }, request.anywhere);
    }
};

// Atomic, so that a prompter set on one thread is seen by installedPrompter on another.
std::atomic<Prompter*> testPrompter{nullptr};

} // namespace

Prompter& installedPrompter()
{
    if (Prompter* installed = testPrompter.load())
        return *installed;
    static QtPrompter qtPrompter;
    return qtPrompter;
}

void setPrompter(Prompter* prompter)
{
    // Only the pointer is stored and it is not owned. Passing null restores the Qt prompter.
    testPrompter.store(prompter);
}

} // namespace kvo
