#include "kvo/prompter.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "outside_boxes.h"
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

#include <atomic>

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
        asked_.push_back({request.kind, request.caption, request.text, 0});
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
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
                auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(request.caption),
                                            QString::fromStdString(request.text),
                                            QMessageBox::Yes | QMessageBox::No);
                box->setTextFormat(Qt::PlainText);
                // The questions asked this way (a connect request, a file offer) are dialogs of
                // the program's own, in its dialogs' face.
                box->setFont(QFont(QStringLiteral("Arial"), 9));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::NonModal);
                box->setObjectName(QString::fromStdString(request.kind));
                // Closing the box without a button, letting it time out or withdrawing it is no answer.
                QObject::connect(box, &QDialog::finished, box, [box, finish] {
                    QAbstractButton* button = box->clickedButton();
                    if (!button)
                        finish(PromptAnswer::Silent);
                    else
                        finish(box->standardButton(button) == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No);
                });
                if (request.timeoutMs > 0) {
                    QTimer::singleShot(static_cast<int>(request.timeoutMs), box, [box] { box->reject(); });
                }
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
                box->show();
            },
            Qt::QueuedConnection);
    }
};

std::atomic<Prompter*> installedPrompter{nullptr};

} // namespace

Prompter& detail::realPrompter()
{
    if (Prompter* installed = installedPrompter.load())
        return *installed;
    static QtPrompter qtPrompter;
    return qtPrompter;
}

Prompter& prompter()
{
    // Asked from outside, a box goes through the notice queue.
    if (Prompter* outside = detail::outsideBoxes())
        return *outside;
    return detail::realPrompter();
}

void setPrompter(Prompter* prompter)
{
    installedPrompter.store(prompter);
}

} // namespace kvo
