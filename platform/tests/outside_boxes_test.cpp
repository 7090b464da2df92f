// Boxes from outside never run an event loop of their own: where code comes from is decided where
// events are delivered (the application object, the window registry), a box asked from outside
// is shown beside whatever is open and answers through its callback, one box stands for each
// sender, past the bound a notice counts whose requests were not shown, and an owner that goes
// takes its boxes' answers with it.
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/window.h"

#include "kvo/testing/silent_prompter.h"
#include "kvo/testing/event_loop.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

namespace kvo {
namespace {

// A window that runs what it is posted, and says where it came from.
class RunningWindow : public HiddenWindow {
public:
    std::function<void(uint32_t)> run;
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (run)
            run(message);
        return 0;
    }
};

const char* nameOf(EventOrigin origin) { return origin == EventOrigin::User ? "user" : "outside"; }

void clickSpontaneously(QWidget* widget)
{
    const QPoint at = widget->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(widget, &event);
    }
}

QMessageBox* openBox(const QString& kind)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == kind)
            return box;
    return nullptr;
}

// Every way code comes to run on the window's thread, and the origin it runs with.
TEST(EventOrigin, IsDecidedWhereEachEventIsDelivered)
{
    RunningWindow window;
    std::map<std::string, std::string> seen;
    auto note = [&](const std::string& what) { seen[what] = nameOf(currentOrigin()); };
    window.run = [&](uint32_t message) {
        switch (message) {
        case WM_USER + 1: note("a post from another thread"); break;
        case WM_USER + 2: note("a post from the user's click"); break;
        case WM_USER + 3: note("a post from a timer's work"); break;
        case WM_TIMER: note("a window's timer"); killTimer(window.hwnd(), 7); break;
        default: break;
        }
    };
    QPushButton button("Go");
    button.show();
    QObject::connect(&button, &QPushButton::clicked, [&] {
        note("the user's click");
        postMessage(window.hwnd(), WM_USER + 2, 0, 0);
        // What the click shows is sent at once and stays the click's.
        QWidget shown;
        shown.show();
        note("a show the click sent");
    });
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    QSocketNotifier socket(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(&socket, &QSocketNotifier::activated, [&] {
        char drained[8];
        ASSERT_GT(::read(pipeEnds[0], drained, sizeof drained), 0);
        socket.setEnabled(false);
        note("a socket");
    });

    note("the program's start");
    std::thread([&] { postMessage(window.hwnd(), WM_USER + 1, 0, 0); }).join();
    QTimer::singleShot(0, [&] {
        note("a Qt timer");
        postMessage(window.hwnd(), WM_USER + 3, 0, 0);
    });
    QMetaObject::invokeMethod(qApp, [&] { note("queued work"); }, Qt::QueuedConnection);
    setTimer(window.hwnd(), 7, 10);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    clickSpontaneously(&button);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 10; })) << seen.size();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    const std::map<std::string, std::string> expected = {
        {"the program's start", "user"},
        {"the user's click", "user"},
        {"a show the click sent", "user"},
        {"a post from the user's click", "user"},
        {"a post from another thread", "outside"},
        {"a Qt timer", "outside"},
        {"a post from a timer's work", "outside"},
        {"queued work", "outside"},
        {"a window's timer", "outside"},
        {"a socket", "outside"},
    };
    for (const auto& [what, origin] : expected)
        EXPECT_EQ(seen[what], origin) << what;
}

// Asked from outside, a message box runs no loop: a notice stands beside what is open and the
// caller goes on at once, a question without a callback is not asked. The user's own box does
// run its loop, and a box from outside that opens meanwhile stays answerable in front of it.
TEST(OutsideBoxes, AskedFromOutsideNoBoxRunsALoopAndEachStaysAnswerable)
{
    int loopsInside = -1, notice = -1, question = -1;
    int outsideAnswer = 0;
    OutsideBoxes owner;
    QTimer::singleShot(0, [&] {
        const int level = QThread::currentThread()->loopLevel();
        notice = prompter().messageBox(0, "The server went.", "kavuno", MB_OK);
        question = prompter().messageBox(0, "Shall I?", "kavuno", MB_YESNO);
        loopsInside = QThread::currentThread()->loopLevel() - level;
    });
    ASSERT_TRUE(test::waitUntil([&] { return notice != -1 && openBox(QString::fromLatin1(kOutsideBoxNotice)); }));
    EXPECT_EQ(loopsInside, 0);
    EXPECT_EQ(notice, IDOK);
    EXPECT_EQ(question, IDNO);
    EXPECT_EQ(outsideBoxesOpen(), 1u) << "the question was not asked";
    openBox(QString::fromLatin1(kOutsideBoxNotice))->accept();
    ASSERT_TRUE(test::waitUntil([&] { return outsideBoxesOpen() == 0; }));

    // The user's own box: while its loop runs, an invitation comes from outside and is answered
    // with a click; then the user answers his own box. The steps run inside its loop.
    QPushButton button("Ask");
    button.show();
    int userAnswer = -1, answeredWhileOpen = 0;
    bool invitationShown = false;
    QTimer step;
    std::function<void()> next;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (next)
            next();
    });
    QObject::connect(&button, &QPushButton::clicked, [&] {
        QTimer::singleShot(0, [&] {
            owner.show({"invitation", "ann", "(ann) invites you.", "kavuno", MB_YESNO,
                        [&](int answer) { outsideAnswer = answer; }});
        });
        next = [&] {
            QMessageBox* invitation = openBox("invitation");
            if (!invitation || !QApplication::activeModalWidget())
                return;
            invitationShown = true;
            clickSpontaneously(invitation->button(QMessageBox::Yes));
            next = [&] {
                answeredWhileOpen = outsideAnswer;
                next = nullptr;
                if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    clickSpontaneously(modal->button(QMessageBox::No));
            };
        };
        step.start(20);
        userAnswer = prompter().messageBox(0, "Save the board?", "kavuno", MB_YESNO);
        step.stop();
    });
    QTimer::singleShot(0, [&] { clickSpontaneously(&button); });
    ASSERT_TRUE(test::waitUntil([&] { return userAnswer != -1; }));
    EXPECT_TRUE(invitationShown);
    EXPECT_EQ(answeredWhileOpen, IDYES) << "the invitation took no click while the user's own box was open";
    EXPECT_EQ(outsideAnswer, IDYES);
    EXPECT_EQ(userAnswer, IDNO);
}

// Under a test's script: each sender's requests merge into one box whose answer goes to the
// newest, the bound counts whose requests were not shown, and an owner that goes takes its
// boxes' answers with it.
TEST(OutsideBoxes, OneBoxASenderBoundedCountedAndGoneWithItsOwner)
{
    kvo::test::SilentPrompter script;
    setPrompter(&script);
    std::vector<std::string> answers;
    auto invitation = [&](const std::string& who, const std::string& room) {
        return Notice{"invitation", who, "(" + who + ") invites you.", "kavuno", MB_YESNO,
                      [&answers, room](int answer) { answers.push_back(room + (answer == IDYES ? " yes" : " no")); }};
    };
    {
        OutsideBoxes community;
        for (int i = 0; i < 1000; ++i)
            community.show(invitation("ann", "room " + std::to_string(i)));
        EXPECT_EQ(community.open(), 1u);
        for (std::size_t i = 1; i < kOpenBoxes; ++i)
            community.show(invitation("guest" + std::to_string(i), "r"));
        EXPECT_EQ(community.open(), kOpenBoxes);
        // Past the bound: counted by sender, in one notice of the keeper's own.
        for (int i = 0; i < 3; ++i)
            community.show(invitation("bob", "r"));
        community.show(invitation("cid", "r"));
        EXPECT_EQ(community.open(), kOpenBoxes);
        EXPECT_EQ(outsideBoxesOpen(), kOpenBoxes + 1);
        const auto asked = script.asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().kind, kNotShownNotice);
        EXPECT_EQ(asked.back().text, notShownText({{"bob", 3}, {"cid", 1}}, 0));
        EXPECT_NE(asked.back().text.find("bob: 3"), std::string::npos);
    }
    // The owner went: its boxes are closed and no answer reaches it; the keeper's notice stays.
    EXPECT_EQ(outsideBoxesOpen(), 1u);
    EXPECT_TRUE(answers.empty());
    setPrompter(nullptr);

    // A scripted Yes answers the box at once: the answer goes to the newest request.
    const std::size_t standing = outsideBoxesOpen();
    ScriptedPrompter yes;
    yes.scriptAnswer(PromptAnswer::Yes);
    setPrompter(&yes);
    OutsideBoxes community;
    community.show(invitation("dan", "room 9"));
    setPrompter(nullptr);
    EXPECT_EQ(answers, std::vector<std::string>{"room 9 yes"});
    EXPECT_EQ(outsideBoxesOpen(), standing);
}

// Work caused from outside runs on later turns, one piece a turn with the user's input answered
// in between, merged by key, and none of it once its owner is gone.
TEST(OutsideWork, RunsATurnAPieceMergedAndGoneWithItsOwner)
{
    int input[2] = {-1, -1};
    ASSERT_EQ(::pipe(input), 0);
    std::vector<std::string> order;
    QSocketNotifier userInput(input[0], QSocketNotifier::Read);
    QObject::connect(&userInput, &QSocketNotifier::activated, [&] {
        char drained[64];
        ASSERT_GT(::read(input[0], drained, sizeof drained), 0);
        order.push_back("answered");
    });
    std::string origins;
    auto work = std::make_unique<OutsideWork>();
    auto gone = std::make_unique<OutsideWork>();
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 100; ++i)
            work->later("refresh", [&order, &origins, i, fd = input[1]] {
                order.push_back("refresh " + std::to_string(i));
                origins += nameOf(currentOrigin());
                ASSERT_EQ(::write(fd, "x", 1), 1);
            });
        for (int i = 0; i < 3; ++i)
            work->later("address " + std::to_string(i), [&order, &origins, i, fd = input[1]] {
                order.push_back("address " + std::to_string(i));
                origins += nameOf(currentOrigin());
                ASSERT_EQ(::write(fd, "x", 1), 1); // the user clicks while the request waits
            });
        gone->later("never", [&] { order.push_back("never"); });
        gone.reset();
    });
    // Under a loop of its own, as the program runs: a test's waits pump events without one.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (order.size() >= 8)
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ::close(input[0]);
    ::close(input[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"refresh 99", "answered", "address 0", "answered", "address 1",
                                               "answered", "address 2", "answered"}));
    EXPECT_EQ(origins, "outsideoutsideoutsideoutside");
}

} // namespace
} // namespace kvo

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    kvo::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
