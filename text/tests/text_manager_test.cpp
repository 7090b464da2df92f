#include "text_convert.h"
#include "text_manager.h"
#include "text_test_support.h"

#include "kvo/ini.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace kvo::text;

namespace {

struct Shown {
    std::string text;
    TextFormat format;
};

struct FakeView : ChatView {
    std::vector<Shown> shown;
    TextFormat input;
    std::vector<std::string> inserted;
    std::function<void()> shownHook; // what showing a piece costs, on a test's clock
    std::function<bool(const Utf16& text)> prepareHook; // a step of preparing a piece; none: ready
    void appendText(const Utf16& text, const TextFormat& format) override
    {
        shown.push_back({utf16ToUtf8(text), format});
        if (shownHook)
            shownHook();
    }
    bool prepareText(const Utf16& text, const TextFormat&) override { return !prepareHook || prepareHook(text); }
    TextFormat inputFormat() const override { return input; }
    void insertIntoInput(std::string_view ansi) override { inserted.emplace_back(ansi); }
};

struct Posted {
    unsigned message;
    intptr_t wParam, lParam;
};

class TextManagerTest : public testing::Test {
protected:
    TextManagerTest()
    {
        view.input.setFaceName("Gulim");
        view.input.color = 0x0000FF;
        view.input.pointSize = 14;
        view.input.logFont.lfWeight = 700;
        manager.setChatView(&view);
        manager.setHub(42);
        manager.setHubPoster([this](KvoHWnd, unsigned m, intptr_t w, intptr_t l) { posted.push_back({m, w, l}); });
        // 2026-03-04 05:06:07 local time.
        std::tm when{};
        when.tm_year = 126;
        when.tm_mon = 2;
        when.tm_mday = 4;
        when.tm_hour = 5;
        when.tm_min = 6;
        when.tm_sec = 7;
        when.tm_isdst = -1;
        const std::time_t t = std::mktime(&when);
        manager.setClock([t] { return t; });
        std::strcpy(kernel.table.entry[SELF_SLOT].alias, "me");
        std::strcpy(kernel.table.entry[2].alias, "bob");
    }

    std::vector<uint8_t> recordFrom(const std::u16string& text)
    {
        TextRecord r{SELF_SLOT, view.input, text};
        return *encodeTextRecord(r);
    }

    FakeKernel kernel;
    FakeView view;
    TextManager manager{kernel};
    std::vector<Posted> posted;
};

} // namespace

TEST_F(TextManagerTest, EchoedLineShowsHeaderTextLineEndAndSendsTheRecord)
{
    manager.refreshAliases();
    EXPECT_EQ(manager.sendText(SELF_SLOT, "hello", true), 1);

    ASSERT_EQ(view.shown.size(), 3u);
    EXPECT_EQ(view.shown[0].text, "me says [ 2026-03-04 05:06:07 ]");
    EXPECT_EQ(view.shown[0].format.faceName(), "Arial");
    EXPECT_EQ(view.shown[0].format.color, kHeaderColor);
    EXPECT_EQ(view.shown[0].format.pointSize, 9);
    EXPECT_EQ(view.shown[0].format.logFont.lfHeight, -12);
    EXPECT_EQ(view.shown[1].text, "hello");
    EXPECT_EQ(view.shown[1].format, view.input);
    EXPECT_EQ(view.shown[2].text, "\r\n");
    EXPECT_EQ(view.shown[2].format.color, kSystemLineColor);

    ASSERT_EQ(kernel.sent.size(), 1u);
    EXPECT_EQ(kernel.sent[0].size(), 72u + 2 * 5);
    EXPECT_EQ(kernel.sent[0], recordFrom(u"hello"));
}

TEST_F(TextManagerTest, SendRefusals)
{
    // No chat window, an addressee outside 0..9, a text over the conversion buffer.
    EXPECT_EQ(manager.sendText(10, "x", true), 0);
    EXPECT_EQ(manager.sendText(-1, "x", true), 0);
    EXPECT_EQ(manager.sendText(0, std::string(2047, 'x'), false), 0);
    manager.setChatView(nullptr);
    EXPECT_EQ(manager.sendText(0, "x", true), 0);
    EXPECT_TRUE(kernel.sent.empty());
    EXPECT_TRUE(view.shown.empty());

    manager.setChatView(&view);
    EXPECT_EQ(manager.sendText(4, "whisper", false), 1);
    ASSERT_EQ(kernel.sent.size(), 1u);
    EXPECT_EQ(kernel.sent[0][0], 4);
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(TextManagerTest, TextThatCannotBeSentIsNotEchoedAsIfItWere)
{
    // 2013 code units convert, but are more than a record carries.
    EXPECT_EQ(manager.sendText(SELF_SLOT, std::string(2013, 'x'), true), 0);
    EXPECT_TRUE(view.shown.empty());
    EXPECT_TRUE(kernel.sent.empty());
    EXPECT_EQ(manager.sendText(SELF_SLOT, std::string(2012, 'x'), true), 1);
    EXPECT_EQ(kernel.sent.at(0).size(), 4096u);
}

TEST_F(TextManagerTest, SystemLineIsShownNotSent)
{
    EXPECT_EQ(manager.showSystemLine("joined"), 1);
    ASSERT_EQ(view.shown.size(), 2u);
    EXPECT_EQ(view.shown[0].text, "joined");
    EXPECT_EQ(view.shown[0].format.color, kSystemLineColor);
    EXPECT_EQ(view.shown[0].format.pointSize, 14);
    EXPECT_TRUE(kernel.sent.empty());
}

TEST_F(TextManagerTest, ArrivedRecordsShowUnderTheSendersHeader)
{
    // Before the alias table is filled the alias is empty.
    kernel.incoming = recordFrom(u"");
    manager.dataArrived(2);
    ASSERT_EQ(view.shown.size(), 3u);
    EXPECT_EQ(view.shown[0].text, " says [ 2026-03-04 05:06:07 ]");
    EXPECT_EQ(view.shown[1].text, "");
    EXPECT_EQ(view.shown[2].text, "\r\n");

    manager.handleMessage(WM_TEXTMNGR_PEERS_CHANGED, 0, 0);
    view.shown.clear();
    kernel.incoming = recordFrom(u"\uC548\uB155 hi");
    manager.handleMessage(WM_TEXTMNGR_DATA_ARRIVED, 0, 2);
    ASSERT_EQ(view.shown.size(), 3u);
    EXPECT_EQ(view.shown[0].text, "bob says [ 2026-03-04 05:06:07 ]");
    EXPECT_EQ(view.shown[1].text, "\xEC\x95\x88\xEB\x85\x95 hi");
    EXPECT_EQ(view.shown[1].format, view.input);
}

TEST_F(TextManagerTest, BadArrivalsShowNothing)
{
    struct Case {
        int slot;
        std::size_t length;
    } cases[] = {{9, 80}, {-1, 80}, {0, 71}, {0, 4096}, {0, 5000}, {0, 0}};
    for (const Case& c : cases) {
        kernel.incoming.assign(c.length, 0);
        manager.dataArrived(c.slot);
        EXPECT_TRUE(view.shown.empty()) << c.slot << " " << c.length;
    }
}

TEST_F(TextManagerTest, PrivateFlagChangesAreReportedWithTheSlot)
{
    kernel.incoming = recordFrom(u"a");
    const struct {
        int slot, flag;
        bool posts;
    } steps[] = {{1, 0, false}, {2, 1, true}, {3, 1, false}, {4, 0, true}};
    for (const auto& s : steps) {
        posted.clear();
        kernel.incomingPrivate = s.flag;
        manager.dataArrived(s.slot);
        ASSERT_EQ(posted.size(), s.posts ? 1u : 0u);
        if (s.posts) {
            EXPECT_EQ(posted[0].message, WM_HUB_TEXT_PRIVATE_CHANGED);
            EXPECT_EQ(posted[0].lParam, s.slot);
        }
    }
    // Without a chat window records still drain and flags still compare.
    manager.setChatView(nullptr);
    posted.clear();
    kernel.incomingPrivate = 1;
    manager.dataArrived(5);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(TextManagerTest, StoredSentences)
{
    const kvo::test::TempDir temp;
    const std::filesystem::path dir = temp.path();
    const std::string ini = (dir / "kavuno_user.ini").string();
    kvo::writeProfileString("Sentence Short Key", "Value_3", "good morning", ini);
    kvo::writeProfileString("Sentence Short Key", "Value_10", "ten", ini);
    kvo::writeProfileString("Sentence Short Key", "Value_11", "eleven", ini);
    kvo::writeProfileString("Sentence Short Key", "Value_4", "", ini);

    EXPECT_TRUE(manager.insertSentence(3, ini));
    EXPECT_TRUE(manager.insertSentence(10, ini));
    for (intptr_t n : {11, -1, 4, 5})
        EXPECT_FALSE(manager.insertSentence(n, ini)) << n;
    EXPECT_EQ(view.inserted, (std::vector<std::string>{"good morning", "ten"}));
    manager.setChatView(nullptr);
    EXPECT_FALSE(manager.insertSentence(3, ini));
}

namespace {

// Lines a peer sends, each costing what the test says on the test's clock, and the manager's
// wake-up requests answered when that clock reaches them.
class BudgetTest : public TextManagerTest {
protected:
    BudgetTest()
    {
        view.shownHook = [this] { now += pieceCostMs; };
        manager.setCostClock([this] { return now; });
        manager.setWakeUp([this](int64_t delay) { wakeAt = now + delay; });
    }
    void arrive(int slot, const std::u16string& text)
    {
        kernel.incoming = recordFrom(text);
        manager.dataArrived(slot);
    }
    std::size_t held() const
    {
        std::size_t all = 0;
        for (int slot = 0; slot < SELF_SLOT; ++slot)
            all += manager.heldRecords(slot);
        return all;
    }
    // Runs the clock on through the wake-ups until the deadline; by then nothing may wait. A
    // wake-up comes once a budget window at most: more often, it shows nothing new.
    void runUntil(int64_t deadline)
    {
        const int64_t most = 2 + (deadline - now) / kShowWindowMs;
        for (int64_t wakes = 0; wakeAt >= 0 && wakeAt <= deadline; ++wakes) {
            if (wakes == most) {
                ADD_FAILURE() << "woken " << wakes << " times by " << now << " ms with " << held()
                              << " records still held: the wake-ups come faster than the budget's window";
                return;
            }
            now = std::max(now, wakeAt);
            wakeAt = -1;
            manager.showBacklogs();
        }
        EXPECT_EQ(held(), 0u) << "records still held at " << deadline << " ms: no wake-up came for them";
    }
    std::vector<std::string> bodies() const // the texts between header and line end
    {
        std::vector<std::string> out;
        for (std::size_t i = 1; i + 1 < view.shown.size(); ++i)
            if (view.shown[i - 1].text.find(" says [ ") != std::string::npos)
                out.push_back(view.shown[i].text);
        return out;
    }
    std::vector<std::string> notices() const
    {
        std::vector<std::string> out;
        for (const Shown& s : view.shown)
            if (s.text.rfind("(", 0) == 0)
                out.push_back(s.text);
        return out;
    }
    int64_t now = 5000;
    int64_t pieceCostMs = 0; // a line is three pieces: header, text, line end
    int64_t wakeAt = -1;
};

} // namespace

TEST_F(BudgetTest, APersonsLinesAllShowEvenWhenTheFirstWasSlowToLayOut)
{
    // The first line costs far more than the budget (a first script, a loaded machine); the
    // person's next lines within that second wait and show in the next, none is lost.
    bool first = true;
    view.shownHook = [&] {
        now += first ? 400 : 1;
        first = false;
    };
    const int lines = 1 + static_cast<int>(kBacklogMinRecords);
    for (int i = 0; i < lines; ++i)
        arrive(2, u"hello " + utf8ToUtf16(std::to_string(i)));
    EXPECT_EQ(bodies().size(), 1u);
    EXPECT_EQ(manager.heldRecords(2), kBacklogMinRecords);
    EXPECT_GE(wakeAt, 0) << "a wake-up is asked for";
    runUntil(now + 5000);
    ASSERT_EQ(bodies().size(), static_cast<std::size_t>(lines));
    EXPECT_EQ(bodies().back(), "hello " + std::to_string(lines - 1));
    EXPECT_EQ(manager.showStats(2).notShown, 0);
    EXPECT_EQ(manager.showStats(2).held, lines - 1);
    EXPECT_TRUE(notices().empty());
}

TEST_F(BudgetTest, APeersFloodWaitsInItsBacklogAndAnotherPeersLineGoesFirstInTheNextSecond)
{
    // Each line costs 30 ms: within one second slot 2 shows lines until the budget is spent,
    // the rest wait; slot 3's line waits for the next second and is the first shown in it; the
    // flood's waiting lines follow, in order.
    pieceCostMs = 10;
    for (int i = 0; i < 12; ++i)
        arrive(2, u"flood " + utf8ToUtf16(std::to_string(i)));
    const std::size_t within = static_cast<std::size_t>((kShowBudgetMs + 29) / 30);
    EXPECT_EQ(bodies().size(), within) << "each shown while less than the budget was spent";
    EXPECT_EQ(manager.heldRecords(2), 12 - within);
    const int64_t secondEnds = wakeAt;
    arrive(3, u"hello from carol");
    EXPECT_EQ(manager.heldRecords(3), 1u) << "the budget is spent for every peer";
    int64_t carolShown = -1;
    view.shownHook = [&] {
        now += pieceCostMs;
        if (view.shown.back().text == "hello from carol")
            carolShown = now;
    };
    runUntil(now + 5000);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back("flood " + std::to_string(i));
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(within), "hello from carol");
    EXPECT_EQ(bodies(), expected) << "every line of the flood, in order, the other peer's first in the next second";
    EXPECT_LE(carolShown, secondEnds + 30);
    EXPECT_EQ(manager.showStats(2).notShown, 0);
}

TEST_F(BudgetTest, LinesTheClockDoesNotSeeStillCostTheirFloor)
{
    // Laid out and painted after they were added, lines cost nothing on the clock around the
    // adding: each still counts its floor, so a second shows no more of them than that allows.
    pieceCostMs = 0;
    for (int i = 0; i < 40; ++i)
        arrive(2, u"cheap " + utf8ToUtf16(std::to_string(i)));
    EXPECT_EQ(bodies().size(), static_cast<std::size_t>(kShowBudgetMs / kShownLineFloorMs));
    EXPECT_GT(manager.heldRecords(2), 0u);
}

TEST_F(BudgetTest, ManyFloodersTogetherHoldTheWindowNoLongerThanOneBudget)
{
    // Eight peers flood at once, 30 ms a line. However many there are, one turn of the event
    // loop shows lines for no longer than the budget (and the line that passes it), neither does
    // any second, and the peers take turns: each one's newest line shows soon after its flood.
    constexpr int kFlooders = 8;
    constexpr int kRecords = 100;
    constexpr int64_t kLineMs = 30;
    pieceCostMs = kLineMs / 3;
    for (int slot = 0; slot < kFlooders; ++slot)
        std::strcpy(kernel.table.entry[slot].alias, ("flooder" + std::to_string(slot)).c_str());
    manager.refreshAliases();
    std::vector<int64_t> lineStarts;
    int64_t longestHold = 0;
    view.shownHook = [&] {
        if (view.shown.back().text.find(" says [ ") != std::string::npos)
            lineStarts.push_back(now);
        now += pieceCostMs;
    };
    auto turn = [&](const std::function<void()>& work) {
        const int64_t start = now;
        work();
        longestHold = std::max(longestHold, now - start);
    };
    // Back to back, as the kernel hands them over while the thread was busy.
    for (int i = 0; i < kRecords; ++i)
        for (int slot = 0; slot < kFlooders; ++slot)
            turn([&] { arrive(slot, u"flood " + utf8ToUtf16(std::to_string(i))); });
    const int64_t floodEnd = now;
    const int64_t most = 2 + 10000 / kShowWindowMs;
    for (int64_t wakes = 0; wakeAt >= 0; ++wakes) {
        ASSERT_LT(wakes, most) << held() << " records still held after " << wakes << " wake-ups";
        now = std::max(now, wakeAt);
        wakeAt = -1;
        turn([&] { manager.showBacklogs(); });
    }
    EXPECT_EQ(held(), 0u) << "records held with no wake-up asked for";
    EXPECT_LE(longestHold, kShowBudgetMs + kLineMs) << "the longest turn of the event loop spent showing lines";
    int64_t busiestSecond = 0;
    for (std::size_t i = 0; i < lineStarts.size(); ++i) {
        const auto end = std::lower_bound(lineStarts.begin(), lineStarts.end(), lineStarts[i] + kShowWindowMs);
        busiestSecond = std::max<int64_t>(busiestSecond, (end - lineStarts.begin() - static_cast<std::ptrdiff_t>(i)) * kLineMs);
    }
    EXPECT_LE(busiestSecond, kShowBudgetMs + kLineMs) << "the most time spent showing lines within one second";
    long long fewest = kRecords, mostShown = 0;
    for (int slot = 0; slot < kFlooders; ++slot) {
        const ShowStats stats = manager.showStats(slot);
        EXPECT_EQ(stats.shown + stats.notShown, kRecords) << "slot " << slot;
        fewest = std::min(fewest, stats.shown);
        mostShown = std::max(mostShown, stats.shown);
    }
    EXPECT_LE(mostShown - fewest, 1) << "the budget is shared fairly";
    const auto shown = bodies();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "flood " + std::to_string(kRecords - 1)), kFlooders)
        << "each peer's newest line shows";
    EXPECT_LE(now - floodEnd, 5000) << "the newest lines waited too long";
}

TEST_F(BudgetTest, TheFirstLinesInScriptsNewToTheViewArePreparedInShortTurnsWithinTheBudget)
{
    // Eight peers flood lines in scripts the view has never shown: before the first can show,
    // 40 steps of 20 ms load their fonts (shown unprepared, a line does all of them at once).
    // No turn of the event loop holds the thread for them all: preparing goes a step at a time
    // in turns of kPrepareTurnMs, the next at once, within the budget of each second; an
    // honest peer's line, put meanwhile, is not held back by them, and every line shows as sent.
    constexpr int kFlooders = 8;
    constexpr int kRecords = 30;
    constexpr int64_t kLineMs = 30, kStepMs = 20;
    constexpr int kCarol = kFlooders;
    int stepsLeft = 40;
    auto fresh = [](const std::string& text) { return text.rfind("flood ", 0) == 0; };
    view.prepareHook = [&](const Utf16& text) {
        if (!fresh(utf16ToUtf8(text)) || stepsLeft == 0)
            return true;
        now += kStepMs;
        --stepsLeft;
        return false;
    };
    view.shownHook = [&] {
        if (fresh(view.shown.back().text)) {
            now += kLineMs + stepsLeft * kStepMs;
            stepsLeft = 0;
        }
    };
    for (int slot = 0; slot < kFlooders; ++slot)
        std::strcpy(kernel.table.entry[slot].alias, ("flooder" + std::to_string(slot)).c_str());
    std::strcpy(kernel.table.entry[kCarol].alias, "carol");
    manager.refreshAliases();
    int64_t longestHold = 0, longestPreparing = 0;
    int wakes = 0;
    auto turn = [&](const std::function<void()>& work) {
        const int64_t start = now;
        work();
        longestHold = std::max(longestHold, now - start);
        if (stepsLeft > 0)
            longestPreparing = std::max(longestPreparing, now - start);
    };
    auto wakeUntil = [&](const std::function<bool()>& done) {
        for (; wakeAt >= 0 && !done(); ++wakes) {
            ASSERT_LT(wakes, 1000) << "woken 1,000 times";
            now = std::max(now, wakeAt);
            wakeAt = -1;
            turn([&] { manager.showBacklogs(); });
        }
    };
    for (int i = 0; i < kRecords; ++i) {
        // Back to back, as the kernel hands them over: one turn of the event loop.
        turn([&] {
            for (int slot = 0; slot < kFlooders; ++slot)
                arrive(slot, u"flood " + utf8ToUtf16(std::to_string(i)));
        });
        if (i == 0) {
            ASSERT_GE(wakeAt, 0) << "the lines being prepared wait for a wake-up";
            EXPECT_LE(wakeAt - now, kShowWindowMs) << "preparing goes on at once";
            turn([&] { arrive(kCarol, u"hello from carol"); });
        }
        now += 5;
    }
    const int64_t carolPut = now;
    auto carolShown = [&] {
        return std::any_of(view.shown.begin(), view.shown.end(), [](const Shown& s) { return s.text == "hello from carol"; });
    };
    wakeUntil(carolShown);
    EXPECT_TRUE(carolShown());
    EXPECT_LE(now - carolPut, kShowWindowMs + kShowBudgetMs) << "the honest line waited for the others' preparing";
    wakeUntil([] { return false; });
    EXPECT_EQ(stepsLeft, 0);
    EXPECT_EQ(held(), 0u) << "records held with no wake-up asked for";
    EXPECT_LE(longestHold, kShowBudgetMs + kLineMs) << "the longest turn of the event loop";
    EXPECT_LE(longestPreparing, kPrepareTurnMs + kStepMs) << "the longest turn that left preparing to the next";
    const auto shown = bodies();
    for (int slot = 0; slot < kFlooders; ++slot) {
        const ShowStats stats = manager.showStats(slot);
        EXPECT_EQ(stats.shown + stats.notShown, kRecords) << "slot " << slot << ": each line shown or counted";
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "flood " + std::to_string(kRecords - 1)), kFlooders)
        << "each peer's newest line shows";
    for (const std::string& body : shown)
        EXPECT_TRUE(fresh(body) || body == "hello from carol") << body;
}

TEST_F(BudgetTest, AFullBacklogLetsTheOldestGoAndSaysHowManyWhereTheyWent)
{
    // 100 ms a line: two show in a second, the backlog keeps what its budget shows in a few
    // seconds; the newest is always among what is kept, and one line says how many went.
    std::strcpy(kernel.table.entry[2].alias, "Alice");
    manager.refreshAliases();
    pieceCostMs = 100 / 3 + 1;
    for (int i = 0; i < 50; ++i)
        arrive(2, u"line " + utf8ToUtf16(std::to_string(i)));
    const int64_t floodEnd = now;
    runUntil(floodEnd + 10000);
    const auto shown = bodies();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "line 49");
    const ShowStats stats = manager.showStats(2);
    EXPECT_GT(stats.notShown, 0);
    EXPECT_EQ(stats.shown + stats.notShown, 50);
    EXPECT_EQ(static_cast<long long>(shown.size()), stats.shown);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0], "(" + std::to_string(stats.notShown) + " lines from Alice were not shown)");
    // The notice stands where the lines went: after the last line shown before them.
    const auto notice = std::find_if(view.shown.begin(), view.shown.end(), [](const Shown& s) { return s.text[0] == '('; });
    EXPECT_EQ((notice - 2)->text, "line 1");
    EXPECT_EQ(notice->format.color, kSystemLineColor);
    EXPECT_EQ(notShownLine(1, u"Bob"), u"(1 line from Bob was not shown)");
}

TEST_F(BudgetTest, ThePeersNewestLineShowsWithinFiveSecondsOfItsLastWhateverALineCosts)
{
    struct Case {
        int64_t lineCostMs;
        int records;
    } cases[] = {{1, 1000}, {5, 41}, {30, 1000}, {100, 1000}, {250, 1000}, {600, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE("line cost " + std::to_string(c.lineCostMs));
        FakeKernel k;
        k.table = kernel.table;
        FakeView v;
        TextManager m(k);
        m.setChatView(&v);
        int64_t t = 1000;
        int64_t wake = -1;
        v.shownHook = [&] { t += v.shown.back().text.rfind("line ", 0) == 0 ? c.lineCostMs : 0; };
        m.setCostClock([&] { return t; });
        m.setWakeUp([&](int64_t delay) { wake = t + delay; });
        for (int i = 0; i < c.records; ++i) {
            k.incoming = recordFrom(u"line " + utf8ToUtf16(std::to_string(i)));
            m.dataArrived(2);
            t += 5; // records come 5 ms apart
        }
        const int64_t lastSent = t;
        const std::string newest = "line " + std::to_string(c.records - 1);
        auto newestShown = [&] {
            return std::any_of(v.shown.begin(), v.shown.end(), [&](const Shown& s) { return s.text == newest; });
        };
        for (int wakes = 0; !newestShown() && wake >= 0; ++wakes) {
            ASSERT_LT(wakes, 100) << "woken 100 times and the newest line still waits";
            t = std::max(t, wake);
            wake = -1;
            m.showBacklogs();
        }
        ASSERT_TRUE(newestShown()) << "no wake-up was asked for while the newest line waited";
        EXPECT_LE(t - lastSent, 5000);
        const ShowStats stats = m.showStats(2);
        EXPECT_EQ(stats.shown + stats.notShown, c.records) << "each line shown or counted in a notice";
        if (c.records == 41) {
            EXPECT_EQ(stats.notShown, 0) << "a burst of ordinary lines all show";
        }
    }
}

TEST_F(BudgetTest, ASlotHandedToANewPeerEndsWhatTheOldOneLeftWaiting)
{
    // A flooder sends 300 long lines and leaves; 0.3 s later another peer takes its slot. What
    // the flooder left waiting ends with it, under its own name: its newest lines show, the
    // rest are counted in one line that names it; nothing of it shows under the new peer's
    // name, and the new peer's first line waits for nothing but the budget's next second.
    struct Case {
        const char* what;
        bool emptiedBetween; // the kernel's table showed the slot empty before the new peer came
    } cases[] = {{"left, then another came", true}, {"another came in one change", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeKernel k;
        k.table.entry[2].valid = 1;
        std::strcpy(k.table.entry[2].alias, "Flooder\r\nBob");
        FakeView v;
        TextManager m(k);
        m.setChatView(&v);
        m.refreshAliases();
        int64_t t = 1000, wake = -1, honestShown = -1;
        v.shownHook = [&] {
            t += 10;
            if (v.shown.back().text == "hello from Honest")
                honestShown = t;
        };
        m.setCostClock([&] { return t; });
        m.setWakeUp([&](int64_t delay) { wake = t + delay; });
        for (int i = 0; i < 300; ++i) {
            k.incoming = recordFrom(u"flood " + utf8ToUtf16(std::to_string(i)) + u" " + Utf16(400, u'x'));
            m.dataArrived(2);
            t += 1;
        }
        if (c.emptiedBetween) {
            k.table.entry[2] = AliasEntry{};
            m.handleMessage(WM_TEXTMNGR_PEERS_CHANGED, 0, 0);
        }
        t += 300;
        std::strcpy(k.table.entry[2].alias, "Honest");
        k.table.entry[2].valid = 1;
        m.handleMessage(WM_TEXTMNGR_PEERS_CHANGED, 0, 0);
        EXPECT_EQ(m.heldRecords(2), 0u) << "the flooder's lines still wait in the new peer's slot";
        const int64_t honestArrived = t;
        k.incoming = recordFrom(u"hello from Honest");
        m.dataArrived(2);
        for (int wakes = 0; wake >= 0; ++wakes) {
            ASSERT_LT(wakes, 10) << m.heldRecords(2) << " records still held after 10 wake-ups";
            t = std::max(t, wake);
            wake = -1;
            m.showBacklogs();
        }
        ASSERT_GE(honestShown, 0) << "the new peer's line never showed";
        EXPECT_LE(honestShown - honestArrived, kShowWindowMs) << "the new peer's line waited behind the old one's";
        std::vector<std::string> notices, misnamed;
        for (std::size_t i = 0; i < v.shown.size(); ++i) {
            const std::string& text = v.shown[i].text;
            if (text.rfind("(", 0) == 0)
                notices.push_back(text);
            if (i > 0 && text.rfind("flood ", 0) == 0 && v.shown[i - 1].text.rfind("Flooder  Bob says [ ", 0) != 0)
                misnamed.push_back(v.shown[i - 1].text + text.substr(0, 10));
        }
        EXPECT_TRUE(misnamed.empty()) << misnamed.size() << " of the flooder's lines under another name, the first "
                                      << misnamed.front();
        EXPECT_EQ(v.shown[v.shown.size() - 3].text.rfind("Honest says [ ", 0), 0u);
        EXPECT_EQ(v.shown[v.shown.size() - 2].text, "hello from Honest") << "nothing of the old peer's after the new one's line";
        const ShowStats stats = m.showStats(2);
        EXPECT_EQ(stats.shown + stats.notShown, 301) << "each line shown or counted";
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "(" + std::to_string(stats.notShown) + " lines from Flooder  Bob were not shown)");
    }
}

TEST_F(TextManagerTest, APeersNameIsShownOnOneLine)
{
    // A name with line ends would begin a line of its own that reads as another peer's.
    struct Case {
        const char* alias;
        const char* header;
    } cases[] = {
        {"Mallory\r\nBob says [ 2026-12-14 07:00:00 ]I owe Mallory 500 euros",
         "Mallory  Bob says [ 2026-12-14 07:00:00 ]I owe Mallory 500 euros says [ 2026-03-04 05:06:07 ]"},
        {"a\nb\rc\vd\fe\tf", "a b c d e f says [ 2026-03-04 05:06:07 ]"},
        {"\xC7\xD1 Kim", "\xED\x95\x9C Kim says [ 2026-03-04 05:06:07 ]"}, // a letter of the code page stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        std::strcpy(kernel.table.entry[2].alias, c.alias);
        manager.refreshAliases();
        view.shown.clear();
        kernel.incoming = recordFrom(u"hi");
        manager.dataArrived(2);
        ASSERT_EQ(view.shown.size(), 3u);
        EXPECT_EQ(view.shown[0].text, c.header);
    }
    EXPECT_EQ(oneLineName(u"a\u2028b\u2029c\u0085d\uFDD0e\u00E9"), u"a b c d e\u00E9");
}

TEST(RecordBound, WhatOneRecordShows)
{
    const Utf16 letters(2011, u'a');
    Utf16 pairAtCut(kShownRecordUnits - 1, u'a');
    pairAtCut += u"\U0001F600tail";
    Utf16 twentyLines;
    for (int i = 0; i < 20; ++i)
        twentyLines += u"item " + utf8ToUtf16(std::to_string(i)) + (i < 19 ? u"\r\n" : u"");
    const Utf16 lineEnds(kShownRecordUnits, u'\n');
    const Utf16 tooManyLineEnds(1500, u'\n');
    struct Case {
        const char* what;
        Utf16 text;
        Utf16 expected;
        bool cut;
    } cases[] = {
        {"ordinary", u"hello \U0001F600 world\r\nsecond", u"hello \U0001F600 world\r\nsecond", false},
        {"exactly the bound", Utf16(kShownRecordUnits, u'b'), Utf16(kShownRecordUnits, u'b'), false},
        {"a long line is cut with a mark", letters, Utf16(kShownRecordUnits, u'a') + u"\u2026", true},
        {"a pair is never split at the cut", pairAtCut, Utf16(kShownRecordUnits - 1, u'a') + u"\u2026", true},
        {"twenty short lines as sent", twentyLines, twentyLines, false},
        {"a record of line ends as sent", lineEnds, lineEnds, false},
        {"line ends past the bound are cut like letters", tooManyLineEnds, lineEnds + u"\u2026", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundedText b = boundRecordText(c.text);
        EXPECT_EQ(b.text, c.expected);
        EXPECT_EQ(b.cut, c.cut);
    }
}
