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
    void appendText(const Utf16& text, const TextFormat& format) override
    {
        shown.push_back({utf16ToUtf8(text), format});
        if (shownHook)
            shownHook();
    }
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
    // Runs the clock on through the wake-ups until nothing waits or the deadline passes.
    void runUntil(int64_t deadline)
    {
        while (wakeAt >= 0 && wakeAt <= deadline) {
            now = std::max(now, wakeAt);
            wakeAt = -1;
            manager.showBacklogs();
        }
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

TEST_F(BudgetTest, APeersFloodWaitsInItsBacklogAndOtherPeersStillShow)
{
    // Each line costs 30 ms: within one second slot 2 shows lines until its budget is spent,
    // the rest wait; slot 3 still shows its line at once; the waiting lines show later, in order.
    pieceCostMs = 10;
    for (int i = 0; i < 12; ++i)
        arrive(2, u"flood " + utf8ToUtf16(std::to_string(i)));
    const std::size_t within = static_cast<std::size_t>((kShowBudgetMs + 29) / 30);
    EXPECT_EQ(bodies().size(), within) << "each shown while less than the budget was spent";
    EXPECT_EQ(manager.heldRecords(2), 12 - within);
    arrive(3, u"hello from carol");
    EXPECT_EQ(bodies().back(), "hello from carol") << "another peer's line is shown at once";
    runUntil(now + 5000);
    std::vector<std::string> flood, expected;
    for (const std::string& body : bodies())
        if (body != "hello from carol")
            flood.push_back(body);
    for (int i = 0; i < 12; ++i)
        expected.push_back("flood " + std::to_string(i));
    EXPECT_EQ(flood, expected) << "every line of the flood, in order";
    EXPECT_EQ(manager.heldRecords(2), 0u);
    EXPECT_EQ(manager.showStats(2).notShown, 0);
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
    EXPECT_EQ(notShownLine(1, "Bob"), "(1 line from Bob was not shown)");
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
        while (!newestShown() && wake >= 0) {
            t = std::max(t, wake);
            wake = -1;
            m.showBacklogs();
        }
        ASSERT_TRUE(newestShown());
        EXPECT_LE(t - lastSent, 5000);
        const ShowStats stats = m.showStats(2);
        EXPECT_EQ(stats.shown + stats.notShown, c.records) << "each line shown or counted in a notice";
        if (c.records == 41) {
            EXPECT_EQ(stats.notShown, 0) << "a burst of ordinary lines all show";
        }
    }
}

TEST(RecordBound, WhatOneRecordShows)
{
    const Utf16 letters(2011, u'a');
    Utf16 pairAtCut(kShownRecordUnits - 1, u'a');
    pairAtCut += u"\U0001F600tail";
    Utf16 lineEnds;
    for (int i = 0; i < 1500; ++i)
        lineEnds += u"x\r\n";
    Utf16 mixedEnds = u"a\nb\rc\r\nd";
    struct Case {
        const char* what;
        Utf16 text;
        Utf16 expected;
        bool cut, folded;
    } cases[] = {
        {"ordinary", u"hello \U0001F600 world\r\nsecond", u"hello \U0001F600 world\r\nsecond", false, false},
        {"exactly the bound", Utf16(kShownRecordUnits, u'b'), Utf16(kShownRecordUnits, u'b'), false, false},
        {"a long line is cut with a mark", letters, Utf16(kShownRecordUnits, u'a') + u"\u2026", true, false},
        {"a pair is never split at the cut", pairAtCut, Utf16(kShownRecordUnits - 1, u'a') + u"\u2026", true, false},
        {"lone and paired line ends count alike", mixedEnds, mixedEnds, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundedText b = boundRecordText(c.text);
        EXPECT_EQ(b.text, c.expected);
        EXPECT_EQ(b.cut, c.cut);
        EXPECT_EQ(b.folded, c.folded);
    }
    // 1,500 line ends: a few kept, the rest folded into spaces, and the whole cut to the bound.
    const BoundedText b = boundRecordText(lineEnds);
    EXPECT_TRUE(b.cut);
    EXPECT_TRUE(b.folded);
    EXPECT_EQ(std::count(b.text.begin(), b.text.end(), u'\n'), kShownRecordLineEnds);
    EXPECT_EQ(b.text.size(), kShownRecordUnits + 1);
    EXPECT_EQ(b.text.substr(0, 6), u"x\r\nx\r\n");
}
