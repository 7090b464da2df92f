#pragma once
// A table of what arrives from outside the user (a server's push, a peer's notice, a kernel's
// posted message, a timer, queued work) against what the user has open when it arrives: nothing,
// a notice from outside, a question from outside, or the user's own Save As running its loop.
// Each cell delivers one source the way it arrives in the program (under the program's event
// loop, from a timer or a post, or inside the Save As dialog's own loop) and checks that:
// - the source ran no event loop of its own (no event is delivered deeper than where it came,
//   and the prompter was asked for no box that runs one);
// - every question it asked stands visible and enabled, and a click on its Yes, made the way the
//   window system delivers it (a window that a modal dialog blocks takes no click), reaches its
//   callback while whatever was open is still open;
// - what stood before stands still, and a question standing before is still answered by a click.
// The program under test needs the program's application object (kvo/application.h), which marks
// each event with its origin: application_test_main.cpp.
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestmouse.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::test {

// What the user has open when the source arrives.
enum class Standing { Nothing, Notice, Question, SaveAs };
inline constexpr Standing kEveryStanding[] = {Standing::Nothing, Standing::Notice, Standing::Question,
                                              Standing::SaveAs};

inline const char* nameOf(Standing open)
{
    switch (open) {
    case Standing::Nothing:
        return "nothing open";
    case Standing::Notice:
        return "a notice from outside open";
    case Standing::Question:
        return "a question from outside open";
    default:
        return "the user's own Save As open";
    }
}

// One row of the table.
struct OutsideSource {
    std::string name;
    // Delivers the source as it arrives from outside. It runs from a timer (outside) on the
    // window's thread; a row whose source comes from another thread posts from one.
    std::function<void()> arrive;
    // The source has been handled: what it shows stands, what it does is done. Asked until it
    // holds, and not again.
    std::function<bool()> handled;
    // The kind (the box's object name) of the question it asks, if it asks one, and the sign
    // that its Yes reached the callback.
    std::string question;
    std::function<bool()> answeredYes;
    // For a question that is not a message box (a file dialog): the button that answers Yes,
    // once it stands.
    std::function<QAbstractButton*()> yesButton = {};
};

// The message boxes that stand now, of a kind (every kind when empty).
inline std::vector<QMessageBox*> standingBoxes(std::string_view kind = {})
{
    std::vector<QMessageBox*> found;
    for (QWidget* w : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && (kind.empty() || box->objectName() == QString::fromUtf8(kind.data(), kind.size())))
            found.push_back(box);
    }
    return found;
}

inline QMessageBox* standingBoxWithText(const QString& text)
{
    for (QMessageBox* box : standingBoxes())
        if (box->text() == text)
            return box;
    return nullptr;
}

// Clicks the button as the window system would deliver the click: through the window that holds
// it, so that a window a modal dialog blocks takes no click. A box from outside takes a click
// only once it has stood in sight a while, its buttons drawn disabled until then: the click
// waits for that, as a user reads first.
inline void clickAsTheUser(QAbstractButton* button)
{
    const QPointer<QWidget> box = button->window();
    EXPECT_TRUE(waitUntil([&] { return !box || box->property("kvoClicksCount").toBool() || !box->property("kvoFromOutside").toBool(); },
                          std::chrono::seconds(10)))
        << "the box never took clicks";
    if (!box)
        return;
    EXPECT_TRUE(button->isEnabled()) << "the box takes clicks with the button drawn disabled";
    QWindow* window = button->window()->windowHandle();
    if (!window) {
        ADD_FAILURE() << "the button's window has no window of the window system";
        return;
    }
    const QPoint at = window->mapFromGlobal(button->mapToGlobal(button->rect().center()));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// The prompter every box is shown by in the table: the program's own, which also notes each box
// asked of it that runs an event loop of its own.
class CountingPrompter : public Prompter {
public:
    explicit CountingPrompter(Prompter& shows) : shows_(shows) {}
    int modalBoxes = 0;
    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        ++modalBoxes;
        return shows_.messageBox(owner, text, caption, style);
    }
    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        shows_.ask(request, std::move(done));
    }
    bool tryAsk(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        return shows_.tryAsk(request, std::move(done));
    }

private:
    Prompter& shows_;
};

class OutsideTable : public QObject {
public:
    OutsideTable() : counting_(installedPrompter())
    {
        setPrompter(&counting_);
        // Boxes from outside take clicks after a short stand here, to keep the table quick.
        setIntervalOverride(kOutsideBoxClickDelay.name, 100);
    }
    ~OutsideTable() override
    {
        setPrompter(nullptr);
        setIntervalOverride(kOutsideBoxClickDelay.name, kOutsideBoxClickDelay.defaultMs);
    }

    // Runs one cell: the source arrives while open stands.
    void run(Standing open, const OutsideSource& source)
    {
        SCOPED_TRACE(source.name + " with " + nameOf(open));
        QEventLoop program; // the program's own event loop
        QTimer::singleShot(0, &program, [&] {
            // The table's script stands for the test's own code, which waits on the loop: it is
            // nothing from outside, whatever the call that started it.
            const OriginScope script(EventOrigin::User, "the table's script");
            if (open != Standing::SaveAs) {
                cell(open, source, nullptr);
                program.quit();
                return;
            }
            // The user asked to save: his dialog runs its loop, and the source comes inside it.
            const OriginScope user(EventOrigin::User);
            QFileDialog saveAs(nullptr, QStringLiteral("Save As"));
            saveAs.setOption(QFileDialog::DontUseNativeDialog);
            saveAs.setAcceptMode(QFileDialog::AcceptSave);
            QTimer::singleShot(0, &saveAs, keepingOrigin([&] {
                cell(open, source, &saveAs);
                saveAs.reject();
            }));
            saveAs.exec();
            program.quit();
        });
        QTimer::singleShot(std::chrono::minutes(2), &program, [&] {
            ADD_FAILURE() << "the cell never ended";
            program.quit();
        });
        program.exec();
        closeEverything();
    }

    // Every row against every column. The first cell that fails ends the table: a failing cell
    // has often waited out its bounds, and every cell after it would wait them out again, so
    // that the whole would outlast its time-out instead of saying what failed.
    template <typename MakeSource>
    void runEveryColumn(MakeSource&& makeSource)
    {
        for (Standing open : kEveryStanding) {
            if (!failedCell_.empty())
                return;
            auto world = makeSource();
            run(open, world->source());
            if (failedParts() > failedBefore_) {
                failedCell_ = world->source().name + " with " + nameOf(open);
                ADD_FAILURE() << "the table stops at its first failing cell (" << failedCell_
                              << "): the cells after it were not run";
            }
        }
    }

    bool eventFilter(QObject*, QEvent*) override
    {
        if (!watching_)
            return false;
        const int level = QThread::currentThread()->loopLevel();
        deepest_ = std::max(deepest_, level);
        if (level > from_ && !ending_) {
            // A loop of the source's own: its dialog is closed, so that the table goes on and says so.
            ending_ = true;
            QTimer::singleShot(10, this, [this] {
                ending_ = false;
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog != saveAs_)
                    dialog->reject();
                else if (modal && modal != saveAs_)
                    modal->close();
            });
        }
        return false;
    }

private:
    static constexpr const char* kStandingNotice = "A notice that stood first.";
    static constexpr const char* kStandingQuestion = "A question that stood first?";

    void cell(Standing open, const OutsideSource& source, QFileDialog* saveAs)
    {
        saveAs_ = saveAs;
        // What the cell puts up first goes through the paths under test too: a loop of its own
        // there is ended as the source's is, or the cell would never end.
        const int from = QThread::currentThread()->loopLevel();
        from_ = deepest_ = from;
        watching_ = true;
        qApp->installEventFilter(this);
        const auto stopWatching = qScopeGuard([this] {
            watching_ = false;
            qApp->removeEventFilter(this);
            saveAs_ = nullptr;
        });
        bool standingAnswered = false;
        OutsideBoxes standing;
        if (open == Standing::Notice) {
            const OriginScope outside(EventOrigin::Outside);
            prompter().messageBox(0, kStandingNotice, "kavuno", MB_OK | MB_ICONINFORMATION);
        } else if (open == Standing::Question) {
            standing.show({"standing-question", "stander", kStandingQuestion, "kavuno", MB_YESNO | MB_ICONQUESTION,
                           [&](int answer) { standingAnswered = answer == IDYES; }});
        }
        if (open == Standing::Notice || open == Standing::Question) {
            const QString text = QString::fromLatin1(open == Standing::Notice ? kStandingNotice : kStandingQuestion);
            waitUntil([&] { return standingBoxWithText(text) != nullptr || deepest_ > from; });
            ASSERT_EQ(deepest_, from) << "what stands first ran an event loop of its own";
            ASSERT_NE(standingBoxWithText(text), nullptr) << "what stands first";
        }
        if (saveAs) {
            ASSERT_TRUE(waitUntil([&] { return saveAs->isVisible() && QApplication::activeModalWidget() == saveAs; }));
        }

        counting_.modalBoxes = 0;
        QTimer::singleShot(0, this, [&] { source.arrive(); });
        // A loop of the source's own ends the wait: the cell has failed already. (handled() may
        // take what it saw: it is asked until it holds, and not again.)
        bool handled = false;
        waitUntil([&] { return (handled = source.handled()) || deepest_ > from; });
        pumpPosted();
        EXPECT_TRUE(handled) << "the source was never handled";
        EXPECT_EQ(deepest_, from) << "the source ran an event loop of its own";
        EXPECT_EQ(counting_.modalBoxes, 0) << "the source asked for a box that runs a loop of its own";
        if (saveAs) {
            EXPECT_TRUE(saveAs->isVisible()) << "the user's Save As went";
        }

        if (handled && (!source.question.empty() || source.yesButton)) {
            QAbstractButton* yes = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                if (source.yesButton) {
                    yes = source.yesButton();
                } else {
                    const auto boxes = standingBoxes(source.question);
                    yes = boxes.empty() ? nullptr : boxes.front()->button(QMessageBox::Yes);
                }
                return yes && yes->isVisible();
            })) << "its question is not shown";
            if (yes) {
                EXPECT_TRUE(yes->window()->isEnabled());
                pumpPosted(); // a box steps in front of a modal dialog on the turn after it is blocked
                clickAsTheUser(yes);
                EXPECT_TRUE(waitUntil(source.answeredYes, std::chrono::seconds(5)))
                    << "its Yes took no click: the question is not answerable";
                if (saveAs) {
                    EXPECT_TRUE(saveAs->isVisible()) << "answering closed the user's Save As";
                }
            }
        }

        if (open == Standing::Notice) {
            EXPECT_NE(standingBoxWithText(QString::fromLatin1(kStandingNotice)), nullptr) << "the notice went";
        }
        if (open == Standing::Question) {
            QMessageBox* first = standingBoxWithText(QString::fromLatin1(kStandingQuestion));
            EXPECT_NE(first, nullptr) << "the question went";
            if (first) {
                pumpPosted();
                clickAsTheUser(first->button(QMessageBox::Yes));
                EXPECT_TRUE(waitUntil([&] { return standingAnswered; }, std::chrono::seconds(5)))
                    << "the question that stood first took no click";
            }
        }
        if (saveAs) {
            EXPECT_EQ(QApplication::activeModalWidget(), saveAs) << "the user's Save As is not the modal dialog";
        }
    }

    // Nothing of one cell stands into the next.
    void closeEverything()
    {
        for (int round = 0; round < 3; ++round) {
            for (QMessageBox* box : standingBoxes())
                box->reject();
            pumpPosted();
        }
        EXPECT_TRUE(waitUntil([] { return outsideBoxesOpen() == 0 && standingBoxes().empty(); },
                              std::chrono::seconds(5)))
            << outsideBoxesOpen() << " boxes from outside still stand";
    }

    static int failedParts()
    {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed();
        return failed;
    }

    CountingPrompter counting_;
    const int failedBefore_ = failedParts();
    std::string failedCell_;
    bool watching_ = false;
    int from_ = 0, deepest_ = 0;
    bool ending_ = false;
    QPointer<QFileDialog> saveAs_;
};

} // namespace kvo::test
