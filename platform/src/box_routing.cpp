#include "kvo/prompter.h"

#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "outside_box_keeper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace kvo {
namespace {

bool onUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The prompter that code asks: a box for the user runs its own event loop; one asked from
// outside is shown by the keeper without one.
class BoxRouting final : public Prompter {
public:
    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        if (onUserInterfaceThread() && currentOrigin() == EventOrigin::User)
            return installedPrompter().messageBox(owner, text, caption, style);
        if ((style & 0x0F) != MB_OK) {
            // Its answer is wanted now, and only a loop of its own could wait for it: whoever
            // asks a question from outside asks it through OutsideBoxes with a callback.
            debugOutput("kvo: question \"%.*s\" asked from outside without a callback: not asked\n",
                        static_cast<int>(std::min<std::size_t>(caption.size(), 64)), caption.data());
            return unansweredResult(style);
        }
        std::string shown(text), title(caption);
        if (!onUserInterfaceThread()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shown, title, style] {
                    programBoxes().show({std::string(kOutsideBoxNotice), {}, shown, title, style, {}});
                },
                Qt::QueuedConnection);
            return IDOK;
        }
        programBoxes().show({std::string(kOutsideBoxNotice), {}, std::move(shown), std::move(title), style, {}});
        return IDOK;
    }

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        if (onUserInterfaceThread()) {
            detail::placeAsked(request, std::move(done));
            return;
        }
        // done runs on the asking thread: this object lives there and carries the answer back.
        auto* replyTo = new QObject;
        auto reply = [replyTo, done = std::move(done)](PromptAnswer answer) {
            QMetaObject::invokeMethod(replyTo, [replyTo, done, answer] {
                if (done)
                    done(answer);
                delete replyTo;
            }, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(QCoreApplication::instance(), [request, reply] { detail::placeAsked(request, reply); },
                                  Qt::QueuedConnection);
    }
};

} // namespace

Prompter& prompter()
{
    static BoxRouting routing;
    return routing;
}

} // namespace kvo
