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

} // namespace
} // namespace kvo
