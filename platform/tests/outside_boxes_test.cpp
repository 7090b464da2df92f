// Boxes from outside never run an event loop of their own: where code comes from is decided where
// events are delivered (the application object, the window registry), a box asked from outside
// is shown beside whatever is open and answers through its callback, one box stands for each
// sender, what does not fit waits its turn under one notice that names it, and an owner that
// goes takes its boxes' answers with it. On the screen a box takes no key typed for something
// else and no click before it has stood in sight, and covers no other box nor the user's dialog.
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/window.h"

#include "kvo/clock.h"
#include "kvo/testing/silent_prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/user_input.h"
#include "outside_box_keeper.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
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

using test::clickSpontaneously;

QMessageBox* openBox(const QString& kind)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == kind)
            return box;
    return nullptr;
}

// Whatever runs a loop of its own for longer than the bound (a box from outside that should have
// run none) is a failure that says what it was, and is closed so that the test goes on.
class LoopBound {
public:
    explicit LoopBound(int ms)
    {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            while (QWidget* modal = QApplication::activeModalWidget()) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ADD_FAILURE() << "a loop of its own still ran past the bound: "
                              << (box ? box->text().toStdString() : modal->metaObject()->className());
                modal->close();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
        });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};

// A prompter that holds every box it is asked for until the test answers it, as a user who
// answers in his own time.
class HoldingPrompter : public ScriptedPrompter {
public:
    struct Held {
        PromptRequest request;
        std::function<void(PromptAnswer)> done;
    };
    std::vector<Held> held;

    // A box it still holds may be withdrawn after it went: the withdrawal reaches it no more.
    ~HoldingPrompter() override
    {
        for (const Held& h : held)
            if (h.request.withdrawal)
                h.request.withdrawal->onWithdraw({});
    }

    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        ScriptedPrompter::ask(request, {});
        held.push_back({request, std::move(done)});
        if (request.withdrawal)
            request.withdrawal->onWithdraw([this, w = request.withdrawal.get()] {
                std::erase_if(held, [w](const Held& h) { return h.request.withdrawal.get() == w; });
            });
    }
    std::vector<std::string> standing() const
    {
        std::vector<std::string> texts;
        for (const Held& h : held)
            texts.push_back(h.request.liveText ? h.request.liveText->text() : h.request.text);
        return texts;
    }
    void answer(const std::string& text, PromptAnswer answer)
    {
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->request.text == text) {
                const Held h = std::move(*it);
                held.erase(it);
                h.done(answer);
                return;
            }
        ADD_FAILURE() << "no box says " << text;
    }
};

std::vector<QMessageBox*> boxesShown()
{
    std::vector<QMessageBox*> shown;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->property("kvoOutsideBox").toBool())
            shown.push_back(box);
    return shown;
}

// The user's own modal dialog, standing there: open once the application has it as the active
// modal dialog.
bool openUsersDialog(QDialog& dialog, const QRect& at)
{
    dialog.setModal(true);
    dialog.setGeometry(at);
    dialog.show();
    return test::waitUntil([&] { return QApplication::activeModalWidget() == &dialog; });
}

// An invitation from each of the senders prefix<first> .. prefix<first + count - 1>, as they come
// from outside; nobody's answer is kept.
void inviteFrom(OutsideBoxes& boxes, const std::string& prefix, int count, int first = 0)
{
    const FromOutside push;
    for (int i = first; i < first + count; ++i) {
        const std::string who = prefix + std::to_string(i);
        boxes.show({"invitation", who, "(" + who + ") invites you.", "kavuno", MB_YESNO, [](int) {}});
    }
}

// The keeper lives as long as the process: each case starts as the program does, with no box
// standing or waiting, no place held, the program's own prompter and its timings, and leaves them
// so whatever it failed on. A case that holds its boxes itself holds them in the fixture's
// prompter, which outlives the case's owners and is uninstalled before it goes.
class BoxesFromOutside : public ::testing::Test {
protected:
    void SetUp() override { startOutsideBoxesAfresh(); }

    HoldingPrompter& holdBoxes()
    {
        setPrompter(&holding_);
        return holding_;
    }

    void TearDown() override
    {
        programBoxes().closeAll();
        // What a failed case left: the notice of what was not kept is read, boxes on the screen
        // are closed.
        for (const HoldingPrompter::Held& h : std::vector<HoldingPrompter::Held>(holding_.held))
            if (h.request.kind == kNotShownNotice && h.done)
                h.done(PromptAnswer::Yes);
        for (QMessageBox* box : boxesShown())
            box->reject();
        EXPECT_TRUE(test::waitUntil([] { return outsideBoxesOpen() == 0 && outsideBoxesWaiting() == 0; },
                                    std::chrono::seconds(5)))
            << outsideBoxesOpen() << " boxes still stand and " << outsideBoxesWaiting() << " wait after the case";
        setPrompter(nullptr);
        startOutsideBoxesAfresh();
        clearIntervalOverrides();
    }

private:
    HoldingPrompter holding_;
};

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
TEST_F(BoxesFromOutside, AskedFromOutsideNoBoxRunsALoopAndEachStaysAnswerable)
{
    setIntervalOverride(kOutsideBoxClickDelay.name, 300);
    const LoopBound bound(20000);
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
    bool invitationShown = false, earlyClickAnswered = false;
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
            // A click before the box stood in sight long enough was aimed at something else.
            if (!invitation->property("kvoClicksCount").toBool()) {
                if (!invitationShown)
                    clickSpontaneously(invitation->button(QMessageBox::Yes));
                invitationShown = true;
                earlyClickAnswered = outsideAnswer != 0;
                return;
            }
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
    EXPECT_FALSE(earlyClickAnswered) << "a click the moment the box appeared answered it";
    EXPECT_EQ(answeredWhileOpen, IDYES) << "the invitation took no click while the user's own box was open";
    EXPECT_EQ(outsideAnswer, IDYES);
    EXPECT_EQ(userAnswer, IDNO);
}

// Each sender's requests merge into one box whose answer goes to the newest. Past the bound
// nothing is dropped: requests wait in the order they came and are shown as boxes close, one
// notice names who waits and follows the list in place, and an owner that goes takes its boxes,
// its waiting requests and their answers with it.
TEST_F(BoxesFromOutside, OneBoxASenderAndWhatDoesNotFitWaitsItsTurn)
{
    HoldingPrompter& user = holdBoxes();
    std::vector<std::string> answers;
    auto invitation = [&](const std::string& who, const std::string& room) {
        return Notice{"invitation", who, "(" + who + ") invites you.", "kavuno", MB_YESNO,
                      [&answers, room](int answer) { answers.push_back(room + (answer == IDYES ? " yes" : " no")); }};
    };
    auto noticeText = [&] {
        for (const HoldingPrompter::Held& h : user.held)
            if (h.request.kind == kNotShownNotice)
                return h.request.liveText ? h.request.liveText->text() : h.request.text;
        return std::string("(no notice)");
    };
    {
        OutsideBoxes community;
        for (int i = 0; i < 1000; ++i)
            community.show(invitation("ann", "room " + std::to_string(i)));
        EXPECT_EQ(community.open(), 1u);
        for (std::size_t i = 1; i < kOpenBoxes; ++i)
            community.show(invitation("guest" + std::to_string(i), "r"));
        EXPECT_EQ(community.open(), kOpenBoxes);
        // Past the bound: each waits, merged by sender, in order; one notice names them.
        for (int i = 0; i < 3; ++i)
            community.show(invitation("bob", "bob's room " + std::to_string(i)));
        community.show(invitation("cid", "cid's room"));
        EXPECT_EQ(community.open(), kOpenBoxes);
        EXPECT_EQ(community.waiting(), 2u);
        EXPECT_EQ(outsideBoxesOpen(), kOpenBoxes + 1);
        EXPECT_EQ(noticeText(), waitingText({{"bob", 1}, {"cid", 1}}, 0));
        const std::size_t asked = user.asked().size();

        // The user answers ann: bob's box takes the place, and the notice, the same box, now
        // names only cid.
        user.answer("(ann) invites you.", PromptAnswer::Yes);
        EXPECT_EQ(answers, std::vector<std::string>{"room 999 yes"});
        EXPECT_EQ(user.asked().size(), asked + 1) << "the notice was asked again instead of changed in place";
        EXPECT_EQ(user.asked().back().text, "(bob) invites you.");
        EXPECT_EQ(noticeText(), waitingText({{"cid", 1}}, 0));
        user.answer("(bob) invites you.", PromptAnswer::Yes);
        EXPECT_EQ(answers.back(), "bob's room 2 yes") << "the newest request of a waiting sender is the one answered";

        // cid's is shown; nothing waits, so the notice goes.
        EXPECT_EQ(user.asked().back().text, "(cid) invites you.");
        EXPECT_EQ(noticeText(), "(no notice)");
        EXPECT_EQ(community.waiting(), 0u);

        // Closed by the user, the notice stays closed until another request has to wait.
        community.show(invitation("dan", "r"));
        ASSERT_NE(noticeText(), "(no notice)");
        user.answer(user.held.back().request.text, PromptAnswer::Yes);
        EXPECT_EQ(noticeText(), "(no notice)");
        community.show(invitation("eve", "r"));
        EXPECT_EQ(noticeText(), waitingText({{"dan", 1}, {"eve", 1}}, 0));
    }
    // The owner went: its boxes are closed, its waiting requests gone, and no answer reaches it;
    // nothing waits, so the notice went too.
    EXPECT_EQ(outsideBoxesOpen(), 0u);
    EXPECT_EQ(outsideBoxesWaiting(), 0u);
    EXPECT_EQ(answers.size(), 2u);
    setPrompter(nullptr);

    // A scripted Yes answers the box at once: the answer goes to the newest request.
    ScriptedPrompter yes;
    yes.scriptAnswer(PromptAnswer::Yes);
    setPrompter(&yes);
    OutsideBoxes community;
    community.show(invitation("dan", "room 9"));
    setPrompter(&user);
    EXPECT_EQ(answers.back(), "room 9 yes");
    EXPECT_EQ(outsideBoxesOpen(), 0u);
}

// A notice the program ends after (the server lost) is shown whatever boxes stand: it goes before
// what waits and past the bound, as nothing after it would show it.
TEST_F(BoxesFromOutside, ANoticeTheProgramEndsAfterIsShownWhateverStands)
{
    HoldingPrompter& user = holdBoxes();
    {
        OutsideBoxes community;
        for (std::size_t i = 0; i < kOpenBoxes + 2; ++i)
            community.show({"refusal", "guest" + std::to_string(i), "no", "kavuno", MB_OK, [](int) {}});
        ASSERT_EQ(community.open(), kOpenBoxes);
        OutsideBoxes server;
        server.show({"server-lost", {}, "Disconnected from server.", "kavuno", MB_OK, {}, true});
        const auto standing = user.standing();
        EXPECT_NE(std::find(standing.begin(), standing.end(), "Disconnected from server."), standing.end())
            << "the server's loss waits behind the boxes";
        EXPECT_EQ(community.waiting(), 2u);
        user.answer("Disconnected from server.", PromptAnswer::Yes);
    }
    ASSERT_EQ(user.held.size(), 0u);
}

// A flood of senders keeps a bounded list: those past it are counted in the notice, not kept.
TEST_F(BoxesFromOutside, TheWaitingListIsBoundedAndSaysWhatItDidNotKeep)
{
    HoldingPrompter& user = holdBoxes();
    {
        OutsideBoxes flood;
        for (std::size_t i = 0; i < kOpenBoxes + kWaitingBoxes + 5; ++i)
            flood.show({"invitation", "guest" + std::to_string(i), "hi", "kavuno", MB_YESNO, [](int) {}});
        EXPECT_EQ(flood.open(), kOpenBoxes);
        EXPECT_EQ(flood.waiting(), kWaitingBoxes);
        ASSERT_FALSE(user.held.empty());
        ASSERT_EQ(user.held.back().request.kind, kNotShownNotice);
        const std::string text = user.held.back().request.liveText->text();
        EXPECT_EQ(text.substr(text.find('\n') + 1, 8), "guest12\n") << text;
        EXPECT_NE(text.find("Not kept, as too many were waiting: 5"), std::string::npos) << text;
    }
    // What was not kept is still told once the rest went, until the user has read it.
    ASSERT_EQ(user.held.size(), 1u);
    user.answer(user.held.back().request.text, PromptAnswer::Yes);
    EXPECT_EQ(outsideBoxesOpen(), 0u);
}

void typeSpontaneously(QWidget* to, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == QLatin1Char('\n')   ? int(Qt::Key_Return)
                        : c == QLatin1Char(' ')  ? int(Qt::Key_Space)
                        : c == QLatin1Char('\t') ? int(Qt::Key_Tab)
                                                 : int(c.toUpper().unicode());
        const QString typed = c == QLatin1Char('\n') ? QStringLiteral("\r") : QString(c);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, typed);
            QSpontaneKeyEvent::setSpontaneous(&event);
            QWidget* focus = QApplication::focusWidget();
            QCoreApplication::instance()->notify(focus && focus->window() == to->window() ? focus : to, &event);
        }
    }
}

// The user types in his window while a box from outside comes up and even gets the keyboard (a
// window manager whose focus follows the pointer gives it to whatever window appears under the
// pointer): every key goes on to what he was typing in, none answers the box, which has no
// default button. A click into it once it has stood in sight answers it.
TEST_F(BoxesFromOutside, KeysTypedForTheUsersWindowNeverAnswerABox)
{
    setIntervalOverride(kOutsideBoxClickDelay.name, 200);
    const LoopBound bound(20000);
    QLineEdit chat;
    // A wide line in the middle of the screen, where boxes would stand first.
    chat.setGeometry(QRect(QPoint(0, 0), QSize(600, 120)).translated(
        QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(300, 60)));
    chat.show();
    QApplication::setActiveWindow(&chat);
    chat.setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return chat.hasFocus(); }));
    int answer = 0;
    OutsideBoxes community;
    {
        const FromOutside push;
        community.show({"invitation", "ann", "(ann) invites you. Will you accept?", "kavuno", MB_YESNO | MB_ICONQUESTION,
                        [&](int a) { answer = a; }});
    }
    ASSERT_TRUE(test::waitUntil([] { return openBox("invitation") != nullptr; }));
    // A key that closed it would free it.
    const QPointer<QMessageBox> box = openBox("invitation");
    for (QAbstractButton* button : box->buttons())
        EXPECT_FALSE(qobject_cast<QPushButton*>(button)->isDefault()) << button->text().toStdString() << " is the default";
    EXPECT_TRUE(chat.hasFocus()) << "the box took the keyboard as it appeared";

    // The window manager hands it the keyboard anyway; what the user types still reaches his line.
    QApplication::setActiveWindow(box);
    typeSpontaneously(box, QStringLiteral("see you all at nine\n"));
    typeSpontaneously(box, QStringLiteral("yn "));
    for (int key : {Qt::Key_Escape, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&press);
        QCoreApplication::instance()->notify(box, &press);
    }
    EXPECT_EQ(chat.text(), QStringLiteral("see you all at nineyn ")) << "keys were lost to the box";
    EXPECT_EQ(answer, 0) << "a key answered the box";
    ASSERT_TRUE(box && box->isVisible()) << "a key closed the box";
    EXPECT_FALSE(box->frameGeometry().intersects(chat.frameGeometry())) << "the box lies over the line typed in";
    // The box that took the window manager's focus is not where the user works: the next box
    // keeps clear of his line all the same.
    {
        const FromOutside push;
        community.show({"refusal", "bob", "[bob] rejects to receive your message.", "kavuno", MB_OK, {}});
    }
    ASSERT_TRUE(test::waitUntil([] { return openBox("refusal") != nullptr; }));
    EXPECT_FALSE(openBox("refusal")->frameGeometry().intersects(chat.frameGeometry())) << "a box lies over the line typed in";
    ASSERT_EQ(openBox("invitation"), box.data()) << "the box went";

    ASSERT_TRUE(test::waitUntil([&] { return !box || box->property("kvoClicksCount").toBool(); }));
    ASSERT_TRUE(box) << "the box went";
    clickSpontaneously(box->button(QMessageBox::No));
    EXPECT_EQ(answer, IDNO);
}

// A box from outside appears with its buttons drawn disabled, with no default button and without
// the keys, which stay where the user types; once it takes clicks its buttons are enabled, and it
// still has neither. Once the user has clicked into it, its keys answer it as the dialog it is:
// Return presses the button its asker names as the default (the first unless the style names
// the second), Tab moves to the other button and Space presses the one that has the focus.
TEST_F(BoxesFromOutside, ABoxTakesNoKeysAsItAppearsAndOnceClickedIntoItsDefaultButtonTakesReturn)
{
    setIntervalOverride(kOutsideBoxClickDelay.name, 150);
    const LoopBound bound(20000);
    using Answer = std::shared_ptr<std::string>;
    auto answerOf = [](int id) { return id == IDYES ? "yes" : id == IDNO ? "no" : id == IDOK ? "ok" : "other"; };
    auto question = [&](unsigned style) {
        return [answerOf, style](OutsideBoxes& owner, const Answer& answer) {
            owner.show({"invitation", "ann", "(ann) invites you. Will you accept?", "kavuno", style,
                        [answer, answerOf](int id) { *answer = answerOf(id); }});
        };
    };
    auto notice = [answerOf](OutsideBoxes& owner, const Answer& answer) {
        owner.show({"refusal", "bob", "[bob] rejects to receive your message.", "kavuno", MB_OK | MB_ICONINFORMATION,
                    [answer, answerOf](int id) { *answer = answerOf(id); }});
    };
    // A peer's connect request, asked through the prompter with the dialog's own buttons.
    auto connectRequest = [](OutsideBoxes&, const Answer& answer) {
        PromptRequest request{"connect-request", "Connect Request", "Connect requested from (cid).", 0, {}};
        request.yesText = "OK";
        request.noText = "Reject";
        prompter().ask(request, [answer](PromptAnswer a) {
            *answer = a == PromptAnswer::Yes ? "yes" : a == PromptAnswer::No ? "no" : "silent";
        });
    };
    struct Case {
        const char* what;
        std::function<void(OutsideBoxes&, const Answer&)> ask;
        QString kind;
        QMessageBox::StandardButton defaultButton;
        QString typed;
        std::string answer;
    };
    const Case cases[] = {
        {"an invitation, Return", question(MB_YESNO | MB_ICONQUESTION), "invitation", QMessageBox::Yes, "\n", "yes"},
        {"an invitation, Space", question(MB_YESNO | MB_ICONQUESTION), "invitation", QMessageBox::Yes, " ", "yes"},
        {"an invitation, Tab then Return", question(MB_YESNO | MB_ICONQUESTION), "invitation", QMessageBox::Yes, "\t\n", "no"},
        {"a question whose second button is the default, Return", question(MB_YESNO | MB_DEFBUTTON2), "invitation",
         QMessageBox::No, "\n", "no"},
        {"a notice, Return", notice, "refusal", QMessageBox::Ok, "\n", "ok"},
        {"a notice, Space", notice, "refusal", QMessageBox::Ok, " ", "ok"},
        {"a connect request, Return", connectRequest, "connect-request", QMessageBox::Yes, "\n", "yes"},
    };
    QLineEdit chat;
    chat.setGeometry(QRect(QPoint(0, 0), QSize(400, 60)).translated(
        QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(200, 30)));
    chat.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setActiveWindow(&chat);
        chat.setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return chat.hasFocus(); }));
        auto defaults = [](const QMessageBox* box) {
            std::string names;
            for (QAbstractButton* button : box->buttons())
                if (qobject_cast<QPushButton*>(button)->isDefault())
                    names += button->text().toStdString();
            return names;
        };
        auto enabled = [](const QMessageBox* box, bool are) {
            std::string names;
            for (QAbstractButton* button : box->buttons())
                if (button->isEnabled() == are)
                    names += button->text().toStdString();
            return names;
        };
        auto focusIn = [](const QMessageBox* box) {
            const QWidget* focus = QApplication::focusWidget();
            return focus && focus->window() == box ? focus->metaObject()->className() + (" " + focus->objectName().toStdString())
                                                   : std::string();
        };
        const Answer answer = std::make_shared<std::string>();
        OutsideBoxes owner;
        {
            const FromOutside push;
            c.ask(owner, answer);
        }
        QPointer<QMessageBox> box;
        ASSERT_TRUE(test::waitUntil([&] { return (box = openBox(c.kind)) != nullptr; }));
        // As it appears. The window system is asked to leave the keyboard where it is.
        EXPECT_EQ(enabled(box, true), "") << "buttons drawn as taking clicks before they do";
        EXPECT_EQ(defaults(box), "") << "a default button as it appears";
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating) &&
                    box->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
            << "the window system is free to give the box the keyboard as it appears";
        EXPECT_TRUE(box->property("kvoNoKeyboard").toBool()) << "the window manager is not asked to give it no keyboard";
        // Once it takes clicks. The window manager hands it the keyboard, as one whose focus
        // follows the pointer does when the pointer passes over it: no button has the focus all
        // the same.
        ASSERT_TRUE(test::waitUntil([&] { return !box || box->property("kvoClicksCount").toBool(); }));
        ASSERT_TRUE(box) << "the box went unanswered";
        EXPECT_EQ(enabled(box, false), "") << "the box takes clicks with these buttons drawn disabled";
        EXPECT_EQ(defaults(box), "") << "a default button before the user clicked into the box";
        EXPECT_EQ(focusIn(box), "") << "the box took the focus as it appeared";
        QApplication::setActiveWindow(&chat);
        QApplication::setActiveWindow(box);
        EXPECT_EQ(focusIn(box), "") << "the box took the focus with the keyboard";
        EXPECT_EQ(defaults(box), "");
        EXPECT_TRUE(box->property("kvoNoKeyboard").toBool()) << "asked for the keyboard before the user clicked into it";

        // The user clicks into it, away from its buttons, and types.
        clickSpontaneously(box);
        ASSERT_TRUE(test::waitUntil([&] { return !box || box->isActiveWindow(); })) << "the click gave it no keys";
        ASSERT_TRUE(box) << "the click into it answered the box";
        EXPECT_FALSE(box->property("kvoNoKeyboard").toBool()) << "still a window the keyboard is kept from once clicked into";
        const QAbstractButton* named = box->button(c.defaultButton);
        EXPECT_EQ(defaults(box), named->text().toStdString());
        EXPECT_EQ(QApplication::focusWidget(), named) << focusIn(box);
        // The answer is given in the key's own turn.
        typeSpontaneously(box, c.typed);
        EXPECT_EQ(*answer, c.answer);
        if (!answer->empty())
            EXPECT_TRUE(test::waitUntil([&] { return !box; })) << "the box still stands";
    }
}

// A burst of boxes of mixed sizes stands with none over another; what the screen has no room for
// waits. The user's own dialog that opens over them pushes them aside, and they come back when it
// closes.
TEST_F(BoxesFromOutside, BoxesOfMixedSizesStandApartAndClearOfTheUsersDialog)
{
    const LoopBound bound(20000);
    OutsideBoxes peers;
    {
        const FromOutside push;
        for (int i = 0; i < 15; ++i) {
            std::string text = "(peer" + std::to_string(i) + ") invites you.";
            for (int line = 0; line < i % 4; ++line)
                text += "\nA longer word from the server about the room, line " + std::to_string(line);
            peers.show({i % 3 ? "invitation" : "refusal", "peer" + std::to_string(i), text, "kavuno",
                        i % 3 ? MB_YESNO : MB_OK, [](int) {}});
        }
    }
    auto apart = [](const std::vector<QMessageBox*>& shown) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->frameGeometry().intersects(shown[j]->frameGeometry()))
                    return shown[i]->text().toStdString() + " | " + shown[j]->text().toStdString();
        return std::string();
    };
    ASSERT_TRUE(test::waitUntil([&] { return boxesShown().size() == outsideBoxesOpen(); }, std::chrono::seconds(5)))
        << boxesShown().size() << " shown of " << outsideBoxesOpen() << ", " << outsideBoxesWaiting() << " waiting";
    const std::size_t standing = boxesShown().size();
    EXPECT_GE(standing, 3u);
    EXPECT_EQ(peers.open() + peers.waiting(), 15u);
    EXPECT_EQ(apart(boxesShown()), "") << "boxes cover each other";

    QDialog saveAs;
    saveAs.setModal(true);
    saveAs.resize(400, 300);
    saveAs.show();
    const QRect dialog = saveAs.frameGeometry();
    auto clear = [&] {
        for (QMessageBox* box : boxesShown())
            if (box->frameGeometry().intersects(dialog))
                return false;
        return true;
    };
    ASSERT_TRUE(test::waitUntil(clear)) << "a box stays over the user's dialog";
    EXPECT_EQ(apart(boxesShown()), "");
    saveAs.reject();
    ASSERT_TRUE(test::waitUntil([&] { return boxesShown().size() == standing; }, std::chrono::seconds(5)))
        << "pushed-aside boxes did not come back: " << [&] {
               std::string hidden;
               for (QWidget* w : QApplication::allWidgets())
                   if (auto* box = qobject_cast<QMessageBox*>(w); box && !box->isVisible() && box->property("kvoOutsideBox").toBool())
                       hidden += " [" + box->text().left(20).toStdString() + " at " + std::to_string(box->x()) + "," +
                                 std::to_string(box->y()) + " stood " + (box->property("kvoStoodAt").isValid() ? "yes" : "no") + "]";
               return hidden;
           }() << " hidden; " << boxesShown().size() << " of " << standing << " shown, "
        << outsideBoxesOpen() << " standing, " << outsideBoxesWaiting() << " waiting";
    EXPECT_EQ(apart(boxesShown()), "");
    peers.closeAll();
}

// The user's own dialog fills the screen as invitations come: they wait. He makes it small and
// drags it into a corner; no box closes and nothing more comes, yet the invitations stand, each
// clear of his dialog: the dialog's move is what has them tried again (the keeper's own retry
// would come only after minutes).
TEST_F(BoxesFromOutside, WaitingBoxesStandOnceTheUsersDialogIsDraggedAside)
{
    setIntervalOverride(kFullScreenRetry.name, 600000);
    const LoopBound bound(20000);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog saveAs;
    ASSERT_TRUE(openUsersDialog(saveAs, screen));
    OutsideBoxes peers;
    inviteFrom(peers, "peer", 3);
    ASSERT_EQ(peers.waiting(), 3u) << "an invitation stands over the user's dialog";

    saveAs.setGeometry(screen.x() + 10, screen.y() + 40, 240, 160);
    ASSERT_TRUE(test::waitUntil([&] { return peers.open() == 3; }, std::chrono::seconds(10)))
        << peers.open() << " stand and " << peers.waiting() << " wait with the dialog aside";
    for (QMessageBox* box : boxesShown())
        if (box->objectName() == "invitation")
            EXPECT_FALSE(box->frameGeometry().intersects(saveAs.frameGeometry()))
                << box->text().toStdString() << " stands over the user's dialog";
    saveAs.reject();
    peers.closeAll();
}

QMessageBox* boxSaying(const std::string& text)
{
    for (QMessageBox* box : boxesShown())
        if (box->text().toStdString() == text)
            return box;
    return nullptr;
}

// Each of the senders' boxes stands in sight (shown, with nothing standing over it) or the notice
// of what waits names him; the senders neither is true of.
std::string outOfSightUnnamed(const std::string& prefix, int count)
{
    const QMessageBox* notice = openBox(QString::fromLatin1(kNotShownNotice));
    const QStringList named = notice ? notice->text().split('\n') : QStringList();
    std::string unnamed;
    for (int i = 0; i < count; ++i) {
        const QString who = QString::fromStdString(prefix + std::to_string(i));
        const QMessageBox* box = boxSaying("(" + who.toStdString() + ") invites you.");
        const bool inSight = box && (!notice || !box->frameGeometry().intersects(notice->frameGeometry()));
        const bool isNamed = std::any_of(named.begin(), named.end(),
                                         [&](const QString& line) { return line == who || line.startsWith(who + " ("); });
        if (!inSight && !isNamed)
            unnamed += " " + who.toStdString();
    }
    return unnamed;
}

// Invitations stand beside the user's small dialog; then the dialog moves, or grows (a window
// manager's placement, a file dialog's own layout, the user dragging it), as far as leaving the
// screen no room for them: the boxes it now reaches over move where they cover nothing, or wait
// hidden until a place frees, and none stays over it; every box out of sight, whatever hid it,
// is named by the notice of what waits, until his dialog closes and they stand in sight again.
TEST_F(BoxesFromOutside, BoxesTheUsersDialogMovedOrGrewOverLeaveIt)
{
    setIntervalOverride(kWaitingNoticePace.name, 0);
    const LoopBound bound(20000);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect to;
    };
    const Case cases[] = {
        {"the dialog moves", QRect(screen.center() - QPoint(80, 60), QSize(160, 120))},
        {"the dialog grows", QRect(screen.x() + 10, screen.y() + 40, screen.width() / 2, screen.height() / 2)},
        {"the dialog grows over all but a strip", screen.adjusted(0, 0, 0, -screen.height() / 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog saveAs;
        ASSERT_TRUE(openUsersDialog(saveAs, QRect(screen.x() + 10, screen.y() + 40, 160, 120)));
        QCursor::setPos(saveAs.frameGeometry().center());
        OutsideBoxes peers;
        inviteFrom(peers, "peer", 6);
        test::pumpPosted();
        ASSERT_EQ(peers.open(), 6u);
        const auto over = [&] {
            std::string covering;
            for (QMessageBox* box : boxesShown())
                if (box->frameGeometry().intersects(saveAs.frameGeometry()))
                    covering += " " + box->text().toStdString();
            return covering;
        };
        ASSERT_EQ(over(), "");

        saveAs.setGeometry(c.to);
        EXPECT_TRUE(test::waitUntil([&] { return over().empty(); }, std::chrono::seconds(5)))
            << "over the user's dialog:" << over();
        EXPECT_TRUE(test::waitUntil([&] { return outOfSightUnnamed("peer", 6).empty(); }, std::chrono::seconds(5)))
            << "out of sight and not named:" << outOfSightUnnamed("peer", 6);
        EXPECT_EQ(peers.open() + peers.waiting(), 6u);
        saveAs.reject();
        EXPECT_TRUE(test::waitUntil([&] { return outOfSightUnnamed("peer", 6).empty(); }, std::chrono::seconds(5)))
            << "out of sight and not named once his dialog closed:" << outOfSightUnnamed("peer", 6);
        peers.closeAll();
        test::pumpPosted();
    }
    QCursor::setPos(0, 0);
}

// A peer's file offer as the peer kernel asks it: its sender known by his connection and named
// by his alias, its own time-out, OK and Reject.
PromptRequest fileOfferFrom(const std::string& who, const std::string& file)
{
    PromptRequest request;
    request.kind = "file-offer";
    request.caption = "File Transfer";
    request.text = "(" + who + ") is sending a file(" + file + ").";
    request.timeoutMs = 60000;
    request.yesText = "OK";
    request.noText = "Reject";
    request.sender = "the connection of " + who;
    request.senderName = who;
    request.withdrawal = std::make_shared<PromptWithdrawal>();
    return request;
}


// Mira's offer stands alone, in the middle; she takes it back to offer another file. Meanwhile
// something else comes: it stands elsewhere, however near the middle the place she left is, and
// her new offer stands exactly where her last one stood.
TEST_F(BoxesFromOutside, APlaceTakenBackIsHeldForItsSendersNextQuestionOfTheKindAlone)
{
    // However slowly the test runs, the place is still held when her new offer comes.
    setIntervalOverride(kTakenBackHold.name, 600000);
    const LoopBound bound(20000);
    struct Case {
        const char* what;
        std::function<std::string(OutsideBoxes&)> comes;
    };
    const Case cases[] = {
        {"another member's file offer",
         [](OutsideBoxes&) {
             const PromptRequest offer = fileOfferFrom("bob", "b.bin");
             prompter().ask(offer, [](PromptAnswer) {});
             return offer.text;
         }},
        {"mira's connect request",
         [](OutsideBoxes&) {
             PromptRequest request = fileOfferFrom("mira", "");
             request.kind = "connect-request";
             request.text = "Connect requested from (mira).";
             prompter().ask(request, [](PromptAnswer) {});
             return request.text;
         }},
        {"an invitation",
         [](OutsideBoxes& community) {
             const FromOutside push;
             community.show({"invitation", "ann", "(ann) invites you.", "kavuno", MB_YESNO, [](int) {}});
             return std::string("(ann) invites you.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOutsideBoxesAfresh();
        OutsideBoxes community;
        const PromptRequest first = fileOfferFrom("mira", "one.bin");
        prompter().ask(first, [](PromptAnswer) {});
        ASSERT_NE(boxSaying(first.text), nullptr) << "her offer is not on the screen";
        const QRect left = boxSaying(first.text)->frameGeometry();
        // The window manager stands its frame a pixel off the point it was moved to: the place
        // she leaves is that point.
        boxSaying(first.text)->move(left.topLeft() + QPoint(1, 1));
        first.withdrawal->withdraw();
        ASSERT_TRUE(test::waitUntil([&] { return boxSaying(first.text) == nullptr; }));

        const std::string other = c.comes(community);
        ASSERT_TRUE(test::waitUntil([&] { return boxSaying(other) != nullptr; })) << "what came meanwhile is not in sight";
        EXPECT_FALSE(boxSaying(other)->frameGeometry().intersects(left)) << "it stands in the place held for her";

        const PromptRequest anew = fileOfferFrom("mira", "two.bin");
        prompter().ask(anew, [](PromptAnswer) {});
        ASSERT_NE(boxSaying(anew.text), nullptr) << "her new offer is not on the screen";
        EXPECT_EQ(boxSaying(anew.text)->frameGeometry().topLeft(), left.topLeft()) << "her new offer stands elsewhere";
        for (QMessageBox* box : boxesShown())
            box->reject();
        community.closeAll();
        ASSERT_TRUE(test::waitUntil([] { return boxesShown().empty(); }));
    }
}

// The user's own modal dialog over the top five eighths of the screen: the room below it is what
// boxes from outside have. Open once the application has it as the active modal dialog.
bool openSaveAsOverTheTop(QDialog& saveAs)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return openUsersDialog(saveAs, screen.adjusted(0, 0, 0, -screen.height() * 3 / 8));
}

// His Save As over the top of the screen, the keyboard in its name box: where he types.
bool typingInSaveAsOverTheTop(QDialog& saveAs, QLineEdit& name)
{
    if (!openSaveAsOverTheTop(saveAs))
        return false;
    QApplication::setActiveWindow(&saveAs);
    name.setFocus();
    return test::waitUntil([&] { return name.hasFocus(); });
}

// Mira's offer stands, and a click on it counts or does not yet; she takes it back and offers
// another file, which stands in the place her last one left: a click on it counts as it did on
// the last one, at once or not yet, and then answers her new offer.
TEST_F(BoxesFromOutside, AQuestionAskedAnewInItsPlaceTakesClicksAsTheOneItReplacesDid)
{
    setIntervalOverride(kTakenBackHold.name, 600000);
    const LoopBound bound(20000);
    struct Case {
        const char* what;
        int delayMs;
        bool countsAtOnce;
    };
    const Case cases[] = {
        {"her last offer counted clicks", 100, true},
        {"her last offer did not count clicks yet", 600000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOutsideBoxesAfresh();
        setIntervalOverride(kOutsideBoxClickDelay.name, c.delayMs);
        const PromptRequest first = fileOfferFrom("mira", "one.bin");
        prompter().ask(first, [](PromptAnswer) {});
        ASSERT_NE(boxSaying(first.text), nullptr) << "her offer is not on the screen";
        const QRect left = boxSaying(first.text)->frameGeometry();
        if (c.countsAtOnce)
            ASSERT_TRUE(test::waitUntil([&] { return boxSaying(first.text)->property("kvoClicksCount").toBool(); }));
        first.withdrawal->withdraw();
        ASSERT_TRUE(test::waitUntil([&] { return boxSaying(first.text) == nullptr; }));

        PromptAnswer answer = PromptAnswer::Silent;
        const PromptRequest anew = fileOfferFrom("mira", "two.bin");
        prompter().ask(anew, [&](PromptAnswer a) { answer = a; });
        const QPointer<QMessageBox> box = boxSaying(anew.text);
        ASSERT_NE(box, nullptr) << "her new offer is not on the screen";
        ASSERT_EQ(box->frameGeometry().topLeft(), left.topLeft()) << "her new offer stands elsewhere";
        EXPECT_EQ(box->property("kvoClicksCount").toBool(), c.countsAtOnce);
        clickSpontaneously(box->button(QMessageBox::Yes));
        EXPECT_EQ(answer, c.countsAtOnce ? PromptAnswer::Yes : PromptAnswer::Silent);
        anew.withdrawal->withdraw();
        ASSERT_TRUE(test::waitUntil([&] { return !box; }));
    }
}

// A notice stands, and a click on it counts; he may have clicked into it, which gives it the
// keyboard. He opens his own dialog away from it, and may close it again: the notice stood where
// it was, in sight, all along, so a click on it still counts, it still takes the keyboard if he
// had given it that, and the click answers it. (The program shows the box anew as the dialog's
// own while the dialog blocks the other windows: nothing the user sees.)
TEST_F(BoxesFromOutside, ABoxThatStaysInSightAsTheUsersDialogComesAndGoesTakesClicksAndKeysAsItDid)
{
    const LoopBound bound(20000);
    const std::string text = "The room emptied pages of your whiteboard.";
    struct Case {
        const char* what;
        bool clickedInto, closeTheDialog;
    };
    const Case cases[] = {
        {"while his dialog stands", false, false},
        {"once his dialog closed", false, true},
        {"clicked into, while his dialog stands", true, false},
        {"clicked into, once his dialog closed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOutsideBoxesAfresh();
        setIntervalOverride(kOutsideBoxClickDelay.name, 100);
        int answer = 0;
        OutsideBoxes keeper;
        {
            const FromOutside push;
            keeper.show({"board-emptied", {}, text, "kavuno", MB_OK | MB_ICONINFORMATION, [&](int id) { answer = id; }});
        }
        const QPointer<QMessageBox> box = boxSaying(text);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return box->property("kvoClicksCount").toBool(); }));
        if (c.clickedInto) {
            // Into its margin, away from its button.
            const QPointF margin(4, 4);
            QMouseEvent press(QEvent::MouseButtonPress, margin, box->mapToGlobal(margin), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QSpontaneKeyEvent::setSpontaneous(&press);
            QCoreApplication::instance()->notify(box, &press);
            ASSERT_TRUE(box->property("kvoKeysCount").toBool());
        }
        auto takesKeyboard = [&] { return !(box->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus); };
        ASSERT_EQ(takesKeyboard(), c.clickedInto);
        const QRect stood = box->frameGeometry();
        // A box that had to stand anew now would take no click for minutes.
        setIntervalOverride(kOutsideBoxClickDelay.name, 600000);

        // His dialog in the screen's corner farthest from the notice.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(screen.width() / 3, screen.height() / 4);
        const QPoint corner(stood.center().x() < screen.center().x() ? screen.right() - size.width() : screen.left(),
                            stood.center().y() < screen.center().y() ? screen.bottom() - size.height() : screen.top());
        QDialog saveAs;
        ASSERT_TRUE(openUsersDialog(saveAs, QRect(corner, size)));
        ASSERT_FALSE(saveAs.frameGeometry().intersects(stood));
        test::pumpPosted();
        if (c.closeTheDialog) {
            saveAs.reject();
            test::pumpPosted();
        }
        ASSERT_TRUE(box && box->isVisible());
        EXPECT_EQ(box->frameGeometry(), stood) << "the notice moved";
        EXPECT_EQ(takesKeyboard(), c.clickedInto) << "what the notice takes of the keyboard changed";
        EXPECT_TRUE(box->property("kvoClicksCount").toBool()) << "a click on the notice no longer counts";
        EXPECT_TRUE(box->button(QMessageBox::Ok)->isEnabled()) << "its OK is drawn disabled";
        clickSpontaneously(box->button(QMessageBox::Ok));
        EXPECT_EQ(answer, IDOK) << "the click did not answer it";
        keeper.closeAll();
    }
}

// He types in his own dialog's name box; a box from outside stands, and the window manager gives
// it the keyboard without his click (his pointer rests where it appeared). The box goes, taken
// back by its sender: the keyboard goes back to his dialog, not to whatever the window system
// falls back on (under X, the window under the pointer, where keys for a window his dialog
// blocks are lost), and what he types next lands in the name box.
TEST_F(BoxesFromOutside, AKeyboardABoxGotWithoutHisClickGoesBackToHisWindowWhenTheBoxGoes)
{
    setIntervalOverride(kOutsideBoxClickDelay.name, 0);
    const LoopBound bound(20000);
    QDialog saveAs;
    QLineEdit name(&saveAs);
    ASSERT_TRUE(typingInSaveAsOverTheTop(saveAs, name));

    struct Case {
        const char* what;
        std::function<void(OutsideBoxes&)> goes;
    };
    const Case cases[] = {
        {"taken back by its owner", [](OutsideBoxes& owner) { owner.closeAll(); }},
        {"its owner gone", [](OutsideBoxes&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name.setText(QStringLiteral("Notes"));
        {
            auto owner = std::make_unique<OutsideBoxes>();
            {
                const FromOutside push;
                owner->show({"file-offer", "p7", "(p7) is sending a file(a7.bin).", "kavuno", MB_YESNO, [](int) {}});
            }
            QPointer<QMessageBox> box = openBox("file-offer");
            ASSERT_NE(box, nullptr);
            QApplication::setActiveWindow(box);
            ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == box; }));
            const FromOutside push;
            c.goes(*owner);
            owner.reset();
            ASSERT_TRUE(test::waitUntil([&] { return !box || !box->isVisible(); }));
        }
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &saveAs; }, std::chrono::seconds(2)))
            << "the keyboard is with " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "nothing");
        if (QWidget* active = QApplication::activeWindow())
            typeSpontaneously(active, QStringLiteral(" for nine"));
        EXPECT_EQ(name.text().toStdString(), "Notes for nine") << "keys typed after the box went were lost";
        QApplication::setActiveWindow(&saveAs);
        name.setFocus();
    }
    saveAs.reject();
}

// The user's dialog leaves room for a few invitations, and more wait. Mira's offer stands at once,
// invitations making room for it, and she takes it back: her place is held for her next offer
// for a moment, and then let go, and the invitations that wait stand there.
TEST_F(BoxesFromOutside, APlaceTakenBackIsLetGoOnceItsHoldEnds)
{
    setIntervalOverride(kFullScreenRetry.name, 600000);
    const LoopBound bound(20000);
    QDialog saveAs;
    ASSERT_TRUE(openSaveAsOverTheTop(saveAs));
    QCursor::setPos(saveAs.frameGeometry().center());
    OutsideBoxes community;
    inviteFrom(community, "guest", 10);
    test::pumpPosted();
    ASSERT_GT(community.waiting(), 0u) << "the screen had room for every invitation";
    const PromptRequest offer = fileOfferFrom("mira", "the minutes of the North Gate meeting.bin");
    prompter().ask(offer, [](PromptAnswer) {});
    ASSERT_NE(boxSaying(offer.text), nullptr) << "her offer is not on the screen";
    const QRect left = boxSaying(offer.text)->frameGeometry();
    const auto takenBack = std::chrono::steady_clock::now();
    offer.withdrawal->withdraw();

    const auto there = [&] {
        for (QMessageBox* box : boxesShown())
            if (box->objectName() == "invitation" && box->frameGeometry().intersects(left))
                return true;
        return false;
    };
    ASSERT_TRUE(test::waitUntil(there, std::chrono::seconds(5))) << "her place was never let go";
    EXPECT_GE(std::chrono::steady_clock::now() - takenBack, std::chrono::milliseconds(intervalMs(kTakenBackHold)))
        << "her place was let go before its hold ended";
    community.closeAll();
    saveAs.reject();
    QCursor::setPos(0, 0);
}

// Where the pointer rests, a window manager whose focus follows the pointer would hand the
// keyboard to a box that appears under it: no box appears there, though it is the middle of the
// screen, where the first box would stand.
TEST_F(BoxesFromOutside, NoBoxAppearsUnderThePointer)
{
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    QCursor::setPos(middle);
    ASSERT_EQ(QCursor::pos(), middle) << "the test's screen keeps no pointer";
    OutsideBoxes community;
    {
        const FromOutside push;
        community.show({"invitation", "ann", "(ann) invites you.", "kavuno", MB_YESNO, [](int) {}});
    }
    const PromptRequest offer = fileOfferFrom("mira", "one.bin");
    prompter().ask(offer, [](PromptAnswer) {});
    ASSERT_TRUE(test::waitUntil([] { return boxesShown().size() == 2; }));
    for (QMessageBox* box : boxesShown())
        EXPECT_FALSE(box->frameGeometry().adjusted(-1, -1, 1, 1).contains(middle))
            << box->text().toStdString() << " appeared under the pointer";
    offer.withdrawal->withdraw();
    community.closeAll();
    QCursor::setPos(0, 0);
}

// The user's dialog leaves room for a few invitations, and more wait; he is naming a file in it.
// He answers one with a click, which gives that box the keyboard as he presses, and his pointer
// rests where that box stood: the invitation first in turn stands there at once, rather than
// wait for him to move the pointer away. A window manager whose focus follows the pointer then
// gives it the keyboard: what he types at once goes on into his dialog's name box.
TEST_F(BoxesFromOutside, WhatTheUsersClickFreesIsTakenThoughHisPointerRestsThere)
{
    setIntervalOverride(kOutsideBoxClickDelay.name, 0);
    const LoopBound bound(20000);
    QDialog saveAs;
    QLineEdit name(&saveAs);
    ASSERT_TRUE(typingInSaveAsOverTheTop(saveAs, name));
    QCursor::setPos(saveAs.frameGeometry().center());
    OutsideBoxes community;
    inviteFrom(community, "guest", 10);
    test::pumpPosted();
    ASSERT_GT(community.waiting(), 0u) << "the screen had room for every invitation";
    QPointer<QMessageBox> answered = openBox("invitation");
    ASSERT_NE(answered, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return answered->property("kvoClicksCount").toBool(); }));
    QAbstractButton* no = answered->button(QMessageBox::No);
    const QPoint pointer = no->mapToGlobal(no->rect().center());
    QCursor::setPos(pointer);
    ASSERT_EQ(QCursor::pos(), pointer) << "the test's screen keeps no pointer";
    const std::size_t standing = community.open(), waiting = community.waiting();
    const QString clicked = answered->text();

    const auto button = [&](QEvent::Type type) {
        QMouseEvent event(type, no->rect().center(), pointer, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(no, &event);
    };
    button(QEvent::MouseButtonPress);
    ASSERT_TRUE(test::waitUntil([&] { return answered && answered->isActiveWindow(); })) << "his press gave the box no keys";
    button(QEvent::MouseButtonRelease);
    test::pumpPosted();
    EXPECT_EQ(community.waiting(), waiting - 1) << "nothing stood in the place his click freed";
    EXPECT_EQ(community.open(), standing);
    QMessageBox* there = nullptr;
    for (QMessageBox* box : boxesShown())
        if (box->text() != clicked && box->frameGeometry().contains(pointer))
            there = box;
    ASSERT_NE(there, nullptr) << "no invitation stands where the answered one stood";
    QApplication::setActiveWindow(there);
    typeSpontaneously(there, QStringLiteral("minutes"));
    EXPECT_EQ(name.text(), QStringLiteral("minutes")) << "keys typed were lost to the box under his pointer";
    community.closeAll();
    saveAs.reject();
    QCursor::setPos(0, 0);
}

// The user's dialog takes the screen's right half; invitations fill the left half, the notice of
// what waits among them, and it grows a line with each sender who comes to wait. However it grows
// it stays on the screen and clear of his dialog, over other boxes where no place is free.
TEST_F(BoxesFromOutside, TheNoticeOfWhatWaitsStaysOnTheScreenAndOffTheUsersDialogAsItGrows)
{
    setIntervalOverride(kWaitingNoticePace.name, 0);
    const LoopBound bound(20000);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog saveAs;
    ASSERT_TRUE(openUsersDialog(saveAs, screen.adjusted(screen.width() / 2, 0, 0, 0)));
    QCursor::setPos(saveAs.frameGeometry().center());
    const QRect dialog = saveAs.frameGeometry();
    OutsideBoxes community;
    int invited = 0;
    const auto invite = [&] {
        inviteFrom(community, "guest", 1, invited++);
        test::pumpPosted();
    };
    while (community.waiting() == 0 && invited < 40)
        invite();
    ASSERT_GT(community.waiting(), 0u) << "the screen had room for every invitation";
    const QMessageBox* notice = openBox(QString::fromLatin1(kNotShownNotice));
    ASSERT_NE(notice, nullptr);
    const int firstHeight = notice->frameGeometry().height();
    for (int more = 1; more <= 8; ++more) {
        invite();
        ASSERT_EQ(notice, openBox(QString::fromLatin1(kNotShownNotice)));
        const QRect at = notice->frameGeometry();
        EXPECT_TRUE(screen.contains(at) && !at.intersects(dialog))
            << "the notice, " << at.width() << "x" << at.height() << " at " << at.x() << "," << at.y()
            << ", reaches off the screen or over his dialog from " << dialog.left() << " after " << more << " more";
    }
    EXPECT_GT(notice->frameGeometry().height(), firstHeight) << "the notice did not grow";
    community.closeAll();
    saveAs.reject();
    QCursor::setPos(0, 0);
}

// Below the user's dialog, members' offers fill the room, each asked anew, and a friend's
// invitation, wider than an offer, waits. The user declines one offer with a click: the invitation
// stands over the place his click freed and beside it, where offers asked anew give way to it, or
// the places the others hold as they offer anew. Those offers are not answered but wait, named by
// the notice, and the invitation waiting behind it takes nobody's place; it covers neither his
// dialog nor another box, nor does the notice of what waits, and it stays in sight while every
// member goes on offering anew.
class WhereOffersAskedAnewGiveWay : public BoxesFromOutside, public ::testing::WithParamInterface<bool> {};

TEST_P(WhereOffersAskedAnewGiveWay, WhatTheUsersAnswerBringsIntoSightStands)
{
    const bool othersTakeTheirOffersBack = GetParam();
    setIntervalOverride(kOutsideBoxClickDelay.name, 0);
    // However slowly the test runs, the places taken back are still held when he clicks.
    setIntervalOverride(kTakenBackHold.name, 600000);
    const LoopBound bound(20000);
    QDialog saveAs;
    ASSERT_TRUE(openSaveAsOverTheTop(saveAs));
    QCursor::setPos(saveAs.frameGeometry().center());
    constexpr int kMembers = 8;
    std::vector<PromptRequest> offers(kMembers);
    std::vector<std::string> answered;
    const auto offerAnew = [&](int m, int round) {
        if (offers[m].withdrawal)
            offers[m].withdrawal->withdraw();
        offers[m] = fileOfferFrom("m" + std::to_string(m), std::to_string(round) + ".bin");
        prompter().ask(offers[m], [&answered, text = offers[m].text](PromptAnswer a) {
            if (a != PromptAnswer::Silent)
                answered.push_back(text);
        });
    };
    const std::string invitation = "(pal) invites you to the room of the North Gate meeting. Will you accept?";
    // Waits behind pal's: what his answer did not bring into sight takes no other's place.
    const std::string later = "(ann) invites you to the room of the South Gate meeting. Will you accept?";
    OutsideBoxes community;
    {
        const FromOutside push;
        community.show({"invitation", "pal", invitation, "kavuno", MB_YESNO, [](int) {}});
        community.show({"invitation", "ann", later, "kavuno", MB_YESNO, [](int) {}});
    }
    for (int round = 0; round < 2; ++round)
        for (int m = 0; m < kMembers; ++m)
            offerAnew(m, round);
    test::pumpPosted();
    ASSERT_EQ(boxSaying(invitation), nullptr) << "the screen had room for the invitation among the offers";
    ASSERT_EQ(community.waiting(), 2u);
    QMessageBox* declined = nullptr;
    for (QMessageBox* box : boxesShown())
        if (box->objectName() == "file-offer" && (!declined || box->width() > declined->width()))
            declined = box;
    ASSERT_NE(declined, nullptr) << "no offer stands";
    ASSERT_TRUE(test::waitUntil([&] { return declined->property("kvoClicksCount").toBool(); }));
    const QRect freed = declined->frameGeometry();
    const std::string declinedText = declined->text().toStdString();
    QAbstractButton* reject = declined->button(QMessageBox::No);
    QCursor::setPos(reject->mapToGlobal(reject->rect().center()));
    std::vector<std::string> offersStanding;
    for (QMessageBox* box : boxesShown())
        if (box->objectName() == "file-offer" && box != declined)
            offersStanding.push_back(box->text().toStdString());
    // Or the others are between taking an offer back and offering anew as he clicks.
    if (othersTakeTheirOffersBack) {
        for (const PromptRequest& offer : offers)
            if (offer.text != declinedText)
                offer.withdrawal->withdraw();
        test::pumpPosted();
    }

    clickSpontaneously(reject);
    test::pumpPosted();
    QMessageBox* brought = boxSaying(invitation);
    ASSERT_NE(brought, nullptr) << "the invitation does not stand once he declined an offer";
    EXPECT_GT(brought->frameGeometry().width(), freed.width()) << "the place his click freed was wide enough: nothing to show";
    EXPECT_TRUE(brought->frameGeometry().intersects(freed)) << "it stands away from where he clicked";
    EXPECT_EQ(boxSaying(later), nullptr) << "the invitation behind it took the place of another's box as well";
    EXPECT_EQ(answered, std::vector<std::string>{declinedText}) << "an offer that gave way was answered";
    const auto named = [](const QString& who) {
        const QMessageBox* notice = openBox(QString::fromLatin1(kNotShownNotice));
        return notice && notice->text().indexOf("\n" + who) != -1;
    };
    int gaveWay = 0;
    for (const std::string& text : offersStanding)
        if (!othersTakeTheirOffersBack && !boxSaying(text)) {
            ++gaveWay;
            const QString who = QString::fromStdString(text.substr(1, text.find(')') - 1));
            EXPECT_TRUE(test::waitUntil([&] { return named(who); })) << who.toStdString() << "'s offer gave way and is not named";
        }
    EXPECT_TRUE(othersTakeTheirOffersBack || gaveWay >= 1);
    for (int round = 2; round < 6; ++round) {
        for (int m = 0; m < kMembers; ++m)
            offerAnew(m, round);
        test::pumpPosted();
        ASSERT_NE(boxSaying(invitation), nullptr) << "a member's new offer took the invitation down, round " << round;
        const std::vector<QMessageBox*> shown = boxesShown();
        for (QMessageBox* box : shown) {
            EXPECT_FALSE(box->frameGeometry().intersects(saveAs.frameGeometry())) << box->text().toStdString() << " covers his dialog";
            // The notice of what waits stands over other boxes where the screen has no place
            // for it, but never over the invitation he brought into sight.
            for (QMessageBox* other : shown)
                EXPECT_TRUE(box == other || !box->frameGeometry().intersects(other->frameGeometry()) ||
                            (box->objectName().toStdString() == kNotShownNotice && other->text().toStdString() != invitation) ||
                            (other->objectName().toStdString() == kNotShownNotice && box->text().toStdString() != invitation))
                    << box->text().toStdString() << " stands over " << other->text().toStdString() << ", round " << round;
        }
    }
    for (const PromptRequest& offer : offers)
        offer.withdrawal->withdraw();
    community.closeAll();
    saveAs.reject();
    QCursor::setPos(0, 0);
}

INSTANTIATE_TEST_SUITE_P(BoxesFromOutside, WhereOffersAskedAnewGiveWay, ::testing::Bool(), [](const auto& info) {
    return info.param ? "TheOthersBetweenTakingBackAndOfferingAnew" : "TheOthersOffersStanding";
});

// The user's own dialog leaves room beside it for a box or two when members offer files: the
// offers that find no place wait their turn, named by the notice, and none stands over his
// dialog, nor does the notice; taken back, an offer that waits is no longer named.
TEST_F(BoxesFromOutside, QuestionsThatFindNoPlaceWaitRatherThanStandOverTheUsersDialog)
{
    const LoopBound bound(20000);
    QDialog saveAs;
    ASSERT_TRUE(openSaveAsOverTheTop(saveAs));
    std::vector<PromptRequest> offers;
    for (int i = 0; i < 14; ++i) {
        offers.push_back(fileOfferFrom("m" + std::to_string(i), "f.bin"));
        prompter().ask(offers.back(), [](PromptAnswer) {});
    }
    test::pumpPosted();
    ASSERT_GT(outsideBoxesWaiting(), 0u) << "the screen had room for every offer";
    auto names = [](const QString& who) {
        const QMessageBox* notice = openBox(QString::fromLatin1(kNotShownNotice));
        return notice && notice->text().indexOf(QStringLiteral("\n") + who) != -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return names(QStringLiteral("m13")); })) << "no notice names the last offer";
    for (QMessageBox* box : boxesShown())
        EXPECT_FALSE(box->frameGeometry().intersects(saveAs.frameGeometry()))
            << box->text().toStdString() << " stands over the user's dialog";

    offers.back().withdrawal->withdraw();
    test::pumpPosted();
    ASSERT_TRUE(test::waitUntil([&] { return !names(QStringLiteral("m13")); })) << "the offer taken back is still named as waiting";
    for (const PromptRequest& offer : offers)
        offer.withdrawal->withdraw();
    saveAs.reject();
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
    // A loop that something from outside starts fails the test that started it, naming it.
    kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
    return RUN_ALL_TESTS();
}
