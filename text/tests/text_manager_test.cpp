#include "text_convert.h"
#include "text_manager.h"
#include "text_test_support.h"

#include "kvo/ini.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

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

TEST_F(TextManagerTest, APersonsFewLinesShowEvenWhenTheFirstWasSlowToLayOut)
{
    // The first line costs far more than the budget (a first script, a loaded machine); the
    // person's next lines within the same second still show, up to the free lines; past them
    // the budget holds.
    int64_t now = 5000;
    bool first = true;
    view.shownHook = [&] {
        now += first ? 400 : 1;
        first = false;
    };
    manager.setCostClock([&] { return now; });
    kernel.incoming = recordFrom(u"hello");
    for (int i = 0; i < kShowFreeLines + 3; ++i)
        manager.dataArrived(2);
    std::size_t lines = 0;
    for (const Shown& s : view.shown)
        lines += s.text == "\r\n";
    EXPECT_EQ(lines, static_cast<std::size_t>(kShowFreeLines));
    EXPECT_EQ(manager.droppedLines(2), 3);
}

TEST_F(TextManagerTest, APeersFloodIsShownOnlyWithinItsBudgetAndOtherPeersStillShow)
{
    // Each line costs 30 ms to show on this clock: within one second slot 2 shows lines until
    // its budget is spent and the rest of its records are taken and dropped; slot 3 still
    // shows its line; a second later slot 2 shows again.
    int64_t now = 5000;
    view.shownHook = [&] { now += 10; }; // three pieces a line
    manager.setCostClock([&] { return now; });
    auto linesShown = [&] {
        std::size_t n = 0;
        for (const Shown& s : view.shown)
            n += s.text == "\r\n";
        return n;
    };
    kernel.incoming = recordFrom(u"flood");
    for (int i = 0; i < 20; ++i)
        manager.dataArrived(2);
    const std::size_t within = static_cast<std::size_t>((kShowBudgetMs + 29) / 30);
    EXPECT_EQ(linesShown(), within) << "each shown while less than the budget was spent";
    EXPECT_EQ(manager.droppedLines(2), 20 - static_cast<long long>(within));
    kernel.incoming = recordFrom(u"hello from carol");
    manager.dataArrived(3);
    EXPECT_EQ(linesShown(), within + 1) << "another peer's line is shown";
    EXPECT_EQ(view.shown[view.shown.size() - 2].text, "hello from carol");

    now += kShowWindowMs;
    kernel.incoming = recordFrom(u"later");
    manager.dataArrived(2);
    EXPECT_EQ(linesShown(), within + 2);
    EXPECT_EQ(manager.droppedLines(2), 0);
}
