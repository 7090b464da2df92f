// A flood of notices from outside opens one box at a time: what arrives while a box is open waits
// (a bounded number per kind), is shown after it, and what is past the bound is counted in the
// next box of its kind instead of opening a box inside the open one.
#include "kvo/notice_queue.h"

#include "kvo/testing/nesting_prompter.h"

#include <gtest/gtest.h>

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
// loop, it waits for the box to be answered and runs once, however often it was asked for,
// before the next waiting box opens. Work under other keys runs too, in the order asked.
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
    EXPECT_EQ(done, (std::vector<std::string>{"at once", "refresh 999", "address 0", "address 1", "address 2",
                                              "second box"}));
}

} // namespace
} // namespace kvo
