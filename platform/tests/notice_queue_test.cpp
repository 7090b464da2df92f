// A flood of notices from outside opens one box at a time: what arrives while a box is open waits
// (a bounded number per kind), is shown after it, and what is past the bound is counted in the
// next box of its kind instead of opening a box inside the open one.
#include "kvo/notice_queue.h"

#include "kvo/testing/event_loop.h"
#include "kvo/testing/nesting_prompter.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace kvo {
namespace {

TEST(NoticeQueue, AFloodArrivingInsideABoxWaitsBoundedAndIsCounted)
{
    test::NestingPrompter boxes;
    setPrompter(&boxes);
    std::vector<std::pair<std::string, int>> answered;
    auto notice = [&](const std::string& kind, const std::string& text) {
        return Notice{kind, text, "kavuno", MB_YESNO, [&answered, text](int r) { answered.push_back({text, r}); }};
    };
    int pushed = 0;
    boxes.whileOpen = [&] {
        if (pushed++ > 0)
            return; // the flood arrives while the first box is open
        for (int i = 0; i < 1500; ++i)
            showNotice(notice("refusal", "r" + std::to_string(i)));
        showNotice(notice("invitation", "i0"));
    };
    for (int i = 0; i < 4; ++i)
        boxes.scriptMessageBox(IDYES);
    showNotice(notice("refusal", "first"));
    setPrompter(nullptr);

    EXPECT_EQ(boxes.deepest, 1);
    // The first, then the waiting ones in arrival order (the bound of refusals, then the
    // invitation), each answered once; the first waiting refusal says how many were not shown.
    ASSERT_EQ(boxes.texts.size(), 1 + kNoticesWaitingPerKind + 1);
    EXPECT_EQ(boxes.texts[1], noticeTextWithMore("r0", 1500 - kNoticesWaitingPerKind));
    EXPECT_NE(boxes.texts[1].find("(and 1492 more)"), std::string::npos);
    EXPECT_EQ(boxes.texts[2], "r1");
    EXPECT_EQ(boxes.texts.back(), "i0");
    ASSERT_EQ(answered.size(), boxes.texts.size());
    EXPECT_EQ(answered[0], std::make_pair(std::string("first"), IDYES));
    EXPECT_EQ(answered.back().first, "i0");

    // Nothing is left over: the next notice is shown alone, without a count.
    boxes.texts.clear();
    setPrompter(&boxes);
    showNotice(notice("refusal", "later"));
    setPrompter(nullptr);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"later"});
}

TEST(NoticeQueue, DroppedNoticesOfAKindAreNeverShownNorAnswered)
{
    test::NestingPrompter boxes;
    setPrompter(&boxes);
    int answers = 0;
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1)
            return;
        showNotice({"invitation", "i", "kavuno", MB_YESNO, [&](int) { ++answers; }});
        showNotice({"refusal", "r", "kavuno", MB_OK, [&](int) { ++answers; }});
        dropNotices("invitation");
    };
    showNotice({"refusal", "first", "kavuno", MB_OK, {}});
    setPrompter(nullptr);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"first", "r"}));
    EXPECT_EQ(answers, 1);
}

// The same news told again while its box is open or waiting adds no box; other news waits.
TEST(NoticeQueue, TheSameNewsToldAgainMergesIntoTheOpenOrWaitingBox)
{
    test::NestingPrompter boxes;
    setPrompter(&boxes);
    auto news = [](const std::string& kind, const std::string& text) {
        return Notice{kind, text, "kavuno", MB_OK, {}, true};
    };
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1)
            return;
        for (int i = 0; i < 1000; ++i) {
            showNotice(news("owner", "You own the room."));
            showNotice(news("out", "You are out."));
        }
        showNotice(news("owner", "You own another room."));
    };
    showNotice(news("owner", "You own the room."));
    setPrompter(nullptr);
    EXPECT_EQ(boxes.deepest, 1);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"You own the room.", "You are out.", "You own another room."}));
}

// Work that costs a request runs at once when no box is open; asked for from inside a box's
// loop, it waits for the box to be answered and runs once, however often it was asked for, one
// piece in each gap between two boxes, the rest after the last box. Work under other keys runs
// too, in the order asked.
TEST(NoticeQueue, WorkAskedForInsideABoxRunsOnceAfterIt)
{
    test::NestingPrompter boxes;
    setPrompter(&boxes);
    std::vector<std::string> done;
    whenNoNoticeOpen("refresh", [&] { done.push_back("at once"); });
    EXPECT_EQ(done, std::vector<std::string>{"at once"});
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1) {
            done.push_back("second box");
            return;
        }
        EXPECT_TRUE(noticeOpen());
        for (int i = 0; i < 1000; ++i) {
            whenNoNoticeOpen("refresh", [&done, i] { done.push_back("refresh " + std::to_string(i)); });
            whenNoNoticeOpen("address " + std::to_string(i % 3), [&done, i] { done.push_back("address " + std::to_string(i % 3)); });
        }
        whenNoNoticeOpen("dropped", [&] { done.push_back("dropped"); });
        dropWaitingWork("drop");
        showNotice({"other", "second", "kavuno", MB_OK, {}});
    };
    showNotice({"first", "first", "kavuno", MB_OK, {}});
    setPrompter(nullptr);
    EXPECT_FALSE(noticeOpen());
    EXPECT_EQ(done, (std::vector<std::string>{"at once", "refresh 999", "second box", "address 0", "address 1",
                                              "address 2"}));
}

// Code that runs because of a push asks the prompter for boxes as any code does, however deep
// down (the reason the server gave for refusing a refresh): each goes through the notice queue,
// so none opens inside the loop of a box from outside, and one opens at once when none is open.
// What the user does inside a notice's loop is the user's own and asks as usual.
TEST(NoticeQueue, BoxesAskedFromOutsideNeverOpenInsideAnotherBox)
{
    struct Case {
        const char* name;
        unsigned style;                 // of the box asked for inside the first box's loop
        bool fromOutside;               // asked by code from outside, or by the user
        int deepest;
        std::vector<std::string> texts; // the boxes shown, in order
        int answerInside, answerOutside; // what the two askers were answered
    };
    // The script answers the first box shown yes, the second no.
    const Case cases[] = {
        {"a reason from outside waits for the open box", MB_OK | MB_ICONINFORMATION, true, 1,
         {"first", "reason"}, IDOK, IDYES},
        {"a question from outside is not asked behind the open box", MB_YESNO, true, 1, {"first"}, IDNO, IDYES},
        {"the user's own box inside a notice's loop", MB_YESNO, false, 2, {"first", "reason"}, IDYES, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::NestingPrompter boxes;
        setPrompter(&boxes);
        int answerInside = -1;
        boxes.whileOpen = [&] {
            if (boxes.texts.size() > 1)
                return;
            EXPECT_FALSE(fromOutsideNow()) << "a notice's loop is the user's";
            std::optional<FromOutside> outside;
            if (c.fromOutside)
                outside.emplace();
            answerInside = prompter().messageBox(0, "reason", "kavuno", c.style);
        };
        boxes.scriptMessageBox(IDYES);
        boxes.scriptMessageBox(IDNO);
        int answerOutside = -1;
        {
            // No box is open: a box from outside opens at once, and its answer is the caller's.
            const FromOutside pushed;
            answerOutside = prompter().messageBox(0, "first", "kavuno", MB_YESNO);
        }
        setPrompter(nullptr);
        EXPECT_EQ(boxes.deepest, c.deepest);
        EXPECT_EQ(boxes.texts, c.texts);
        EXPECT_EQ(answerInside, c.answerInside);
        EXPECT_EQ(answerOutside, c.answerOutside);
        EXPECT_FALSE(noticeOpen());
    }

    // Work that a push caused is from outside too: a refusal's reason it shows waits for the
    // open box, and a flood of different reasons shows the bound and counts the rest.
    test::NestingPrompter boxes;
    setPrompter(&boxes);
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1)
            return;
        for (int i = 0; i < 100; ++i)
            whenNoNoticeOpen("refresh " + std::to_string(i), [i] {
                prompter().messageBox(0, "refused " + std::to_string(i), "kavuno", MB_OK);
            });
    };
    showNotice({"owner", "You own the room.", "kavuno", MB_OK, {}});
    setPrompter(nullptr);
    EXPECT_EQ(boxes.deepest, 1);
    ASSERT_GE(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "refused 0");
    EXPECT_FALSE(noticeOpen());
}

// Work that pushes cause runs one piece at a time, and what the user asked for meanwhile is
// answered before the next piece: each piece here stands for a request that the server answers
// late, during which the user's input arrives. Past the bound the log says how many were dropped.
TEST(NoticeQueue, WorkFromOutsideLetsTheWindowAnswerBetweenTwoPieces)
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
    ::setenv("KAVUNO_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    // The first runs at once, the bound waits, six are dropped.
    const std::size_t ran = kWorkWaiting + 1, flood = ran + 6;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        for (std::size_t i = 0; i < flood; ++i)
            whenNoNoticeOpen("address " + std::to_string(i), [&order, i, fd = input[1]] {
                order.push_back("request " + std::to_string(i));
                ASSERT_EQ(::write(fd, "x", 1), 1); // the user clicks while the request waits
            });
    });
    QTimer::singleShot(0, [&] {
        kvo::test::waitUntil([&] { return order.size() >= 2 * ran; });
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ::unsetenv("KAVUNO_DEBUG");
    ::close(input[0]);
    ::close(input[1]);
    ASSERT_EQ(order.size(), 2 * ran) << "not every request ran, or the input was not answered";
    for (std::size_t i = 0; i < ran; ++i) {
        EXPECT_EQ(order[2 * i], "request " + std::to_string(i));
        EXPECT_EQ(order[2 * i + 1], "answered") << "two requests back to back before the user's input";
    }
    EXPECT_NE(log.find("6 requests caused from outside dropped"), std::string::npos) << log;
}

} // namespace
} // namespace kvo
