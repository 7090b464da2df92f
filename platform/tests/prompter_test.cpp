#include "kvo/prompter.h"

#include "kvo/testing/event_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace kvo {
namespace {

TEST(ScriptedPrompterTest, AnswersInOrderAndRecordsWhatWasAsked)
{
    ScriptedPrompter scripted;
    setPrompter(&scripted);
    EXPECT_EQ(&installedPrompter(), &scripted);

    scripted.scriptMessageBox(IDNO);
    scripted.scriptAnswer(PromptAnswer::Yes);
    EXPECT_EQ(prompter().messageBox(0, "Leave the room?", "kavuno", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(prompter().messageBox(0, "Saved.", "kavuno", MB_OK), IDOK); // an empty script says OK

    std::vector<PromptAnswer> answers;
    prompter().ask({"connect-request", "Connect", "alice wants to connect", 0, {}}, [&](PromptAnswer a) { answers.push_back(a); });
    prompter().ask({"file-offer", "File", "report.pdf", 0, {}}, [&](PromptAnswer a) { answers.push_back(a); });
    EXPECT_EQ(answers, std::vector<PromptAnswer>{PromptAnswer::Yes}); // the second stays silent

    const auto asked = scripted.asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, "Leave the room?");
    EXPECT_EQ(asked[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(asked[2].kind, "connect-request");
    EXPECT_EQ(asked[3].caption, "File");

    setPrompter(nullptr);
    EXPECT_NE(&prompter(), &scripted);
}

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// The open box's button, once it takes clicks: a box asked from outside draws its buttons
// disabled until it has stood in sight a while.
QAbstractButton* clickable(QMessageBox::StandardButton which)
{
    EXPECT_TRUE(test::waitUntil([which] { return openBox() && openBox()->button(which)->isEnabled(); }))
        << "the box's button never took clicks";
    return openBox() ? openBox()->button(which) : nullptr;
}

TEST(QtPrompterTest, AskTellsTheButtonOrSilenceOnTheAskingThread)
{
    std::optional<PromptAnswer> answer;
    std::thread::id answeredOn;
    auto record = [&](PromptAnswer a) {
        answer = a;
        answeredOn = std::this_thread::get_id();
    };

    prompter().ask({"file-offer", "File", "report.pdf", 0, {}}, record);
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    clickable(QMessageBox::Yes)->click();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, PromptAnswer::Yes);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());

    answer.reset();
    prompter().ask({"connect-request", "Connect", "bob", 20, {}}, record);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, PromptAnswer::Silent);
}

TEST(QtPrompterTest, AClickIsTakenAtOnceAndAWithdrawnQuestionLeavesNoBox)
{
    std::optional<PromptAnswer> answer;
    auto record = [&](PromptAnswer a) { answer = a; };

    // Asked from this thread, the click's answer is given before anything posted after it runs:
    // a time-out that comes in the same moment cannot overtake it.
    PromptRequest request{"file-offer", "File Transfer", "(Mira) is sending a file(a.txt).", 10000, {}};
    request.withdrawal = std::make_shared<PromptWithdrawal>();
    prompter().ask(request, record);
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    EXPECT_EQ(openBox()->font().family(), QStringLiteral("Arial")) << "the dialogs' own face";
    clickable(QMessageBox::Yes)->click();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, PromptAnswer::Yes);
    request.withdrawal->withdraw(); // after the answer: nothing more happens
    EXPECT_EQ(*answer, PromptAnswer::Yes);

    // Withdrawn while shown: the box closes at once and the answer is silence.
    answer.reset();
    request.withdrawal = std::make_shared<PromptWithdrawal>();
    prompter().ask(request, record);
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    request.withdrawal->withdraw();
    EXPECT_EQ(openBox(), nullptr);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, PromptAnswer::Silent);

    // Withdrawn before the box could be shown: it never is.
    answer.reset();
    request.withdrawal = std::make_shared<PromptWithdrawal>();
    prompter().ask(request, record);
    request.withdrawal->withdraw();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, PromptAnswer::Silent);
    EXPECT_EQ(openBox(), nullptr);
}

TEST(QtPrompterTest, MessageBoxReturnsTheButtonPressed)
{
    QTimer clicker;
    Qt::TextFormat shownAs = Qt::AutoText;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (QMessageBox* box = openBox()) {
            shownAs = box->textFormat();
            box->button(QMessageBox::No)->click();
        }
    });
    clicker.start(10);
    EXPECT_EQ(prompter().messageBox(0, "Leave <b>the</b> room?", "kavuno", MB_YESNO), IDNO);
    EXPECT_EQ(shownAs, Qt::PlainText) << "a server's or peer's text must not be read as markup";
}

} // namespace
} // namespace kvo
