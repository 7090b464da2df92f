// Text chat across processes: text drivers (peer kernel and text chat) on their own loopback
// addresses. A line typed in one client's chat window, in a chosen style and with an emoticon,
// appears in the other's display with that style and picture; a whispered line reaches only
// its addressee; after a flood of hostile records the receiver still answers and shows the
// next line, the flooder's own newest line included, and says how many of its lines it let go.
// $KVO_FLOOD_COUNT sets the records of each flood (200 in a test run).
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

LineMatch isLine(const QString& containing)
{
    return [containing](const QJsonObject& o) {
        return o.value("event").toString() == "line" && o.value("text").toString().contains(containing);
    };
}

class TextScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user)
    {
        const std::filesystem::path home = std::filesystem::path(dir_) / user;
        auto client = std::make_unique<ChildProcess>(
            "text_driver", std::vector<std::string>{"--bind", address(host), "--user", user, "--home", home.string()});
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("text").toInt(), 1);
        }
        client->send("show");
        EXPECT_TRUE(client->waitFor(isEvent("shown")));
        return client;
    }

    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        from.send("connect " + address(toHost) + " " + user);
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    int slotOf(ChildProcess& client, const QString& alias)
    {
        client.send("peers");
        const auto peers = client.waitFor(isEvent("peers"));
        if (!peers)
            return -1;
        for (const QJsonValue& p : peers->value("peers").toArray())
            if (p.toObject().value("alias").toString() == alias)
                return p.toObject().value("slot").toInt();
        return -1;
    }

    void quit(std::initializer_list<ChildProcess*> clients)
    {
        for (ChildProcess* c : clients) {
            c->send("quit");
            EXPECT_TRUE(c->waitFor(isEvent("quit")));
            EXPECT_EQ(c->finish(), 0);
        }
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-text-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 131;
    std::string dir_;
};

TEST_F(TextScenario, AStyledLineWithAnEmoticonAppearsInBsDisplayAsTyped)
{
    block_ = 131;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");

    a->send("font DejaVu_Sans 14 ff0000 bold");
    a->send("emoticon 0");
    a->send("type good morning");
    const auto echoed = a->waitFor(isLine("good morning"));
    ASSERT_TRUE(echoed) << "A's own display shows the line";
    EXPECT_TRUE(echoed->value("text").toString().startsWith("alice says [ "));

    const auto line = b->waitFor(isLine("good morning"));
    ASSERT_TRUE(line) << "B's display did not show A's line";
    EXPECT_TRUE(line->value("text").toString().startsWith("alice says [ "));
    EXPECT_TRUE(line->value("text").toString().endsWith("[picture] good morning")) << line->value("text").toString().toStdString();

    b->send("inspect");
    const auto inspect = b->waitFor(isEvent("inspect"));
    ASSERT_TRUE(inspect);
    const QJsonArray pieces = inspect->value("pieces").toArray();
    ASSERT_EQ(pieces.size(), 3) << "header, emoticon, text";
    // The header names Arial, which the tests' fonts show in the face with its metrics.
    EXPECT_EQ(pieces[0].toObject().value("family").toString(), "Liberation Sans");
    EXPECT_EQ(pieces[0].toObject().value("color").toString(), "333333");
    EXPECT_EQ(pieces[1].toObject().value("width").toInt(), 30);
    EXPECT_EQ(pieces[1].toObject().value("height").toInt(), 30);
    const QJsonObject text = pieces[2].toObject();
    EXPECT_EQ(text.value("text").toString(), " good morning");
    EXPECT_EQ(text.value("family").toString(), "DejaVu Sans");
    EXPECT_EQ(text.value("points").toInt(), 14);
    EXPECT_EQ(text.value("bold").toInt(), 1);
    EXPECT_EQ(text.value("color").toString(), "ff0000");

    // On B's window as a person sees it: red text and the yellow face.
    const std::string shot = dir_ + "/bob.png";
    b->send("grab " + shot);
    const auto grabbed = b->waitFor(isEvent("grabbed"));
    ASSERT_TRUE(grabbed);
    ASSERT_EQ(grabbed->value("saved").toInt(), 1);
    const QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    int red = 0, yellow = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            yellow += c.red() > 230 && c.green() > 180 && c.blue() < 80;
        }
    EXPECT_GT(red, 40) << "the bold red text is drawn";
    EXPECT_GT(yellow, 200) << "the emoticon is drawn";

    quit({a.get(), b.get()});
}

TEST_F(TextScenario, AWhisperReachesOnlyItsAddressee)
{
    block_ = 132;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    auto c = startClient(4, "carol");
    connect(*a, *b, 3, "bob");
    connect(*a, *c, 4, "carol");
    const int bobSlot = slotOf(*a, "bob");
    ASSERT_GE(bobSlot, 0);
    ASSERT_GE(slotOf(*a, "carol"), 0);

    a->send("whisper " + std::to_string(bobSlot) + " only for bob");
    const auto whispered = a->waitFor(isEvent("whispered"));
    ASSERT_TRUE(whispered);
    EXPECT_EQ(whispered->value("result").toInt(), 1);
    ASSERT_TRUE(b->waitFor(isLine("only for bob"))) << "the addressee did not get the whisper";

    // A line for everyone after it: once carol has it, the whisper would have come before.
    a->send("type hello all");
    ASSERT_TRUE(b->waitFor(isLine("hello all")));
    ASSERT_TRUE(c->waitFor(isLine("hello all"))) << "carol did not get the line for everyone";
    EXPECT_TRUE(c->linesMatching(isLine("only for bob")).empty()) << "carol got bob's whisper";

    quit({a.get(), b.get(), c.get()});
}

int floodCount()
{
    const char* value = std::getenv("KVO_FLOOD_COUNT");
    return value ? std::max(1, std::atoi(value)) : 200;
}

TEST_F(TextScenario, AfterAFloodOfHostileRecordsTheReceiverAnswersAndShowsTheNextLine)
{
    block_ = 136;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    auto c = startClient(4, "carol");
    connect(*a, *b, 3, "bob");
    connect(*c, *b, 3, "bob");
    b->send("lines containing after the");
    const int records = floodCount();
    for (const std::string kind : {"random", "marks", "bidi"}) {
        SCOPED_TRACE(kind);
        a->send("flood " + kind + " " + std::to_string(records));
        ASSERT_TRUE(a->waitFor(isEvent("flooded"), 60000));
        // The next line is typed by another peer as a user would, right behind the flood.
        c->send("type after the " + kind + " flood");
        const auto line = b->waitFor(isLine(QString::fromStdString("after the " + kind + " flood")), 120000);
        ASSERT_TRUE(line) << "the line after the flood never showed";
        EXPECT_TRUE(line->value("text").toString().startsWith("carol says [ "));
        b->send("health");
        const auto health = b->waitFor(isEvent("health"));
        ASSERT_TRUE(health) << "the receiver does not answer";
        EXPECT_GT(health->value("lines").toInteger(), 0);
    }
    // The flood's held lines show in turn with the other peers' lines, so they may follow
    // carol's; once the flooder's own line behind them has shown, none of them waits.
    a->send("type alice after the floods");
    ASSERT_TRUE(b->waitFor(isLine("alice after the floods"), 60000)) << "the flooder's line after its floods never showed";
    c->send("type carol last, after the floods");
    ASSERT_TRUE(b->waitFor(isLine("carol last, after the floods"), 60000)) << "the last line never showed";
    // What the display kept is still a whole chat: its last line is the one typed last.
    b->send("inspect");
    const auto inspect = b->waitFor(isEvent("inspect"));
    ASSERT_TRUE(inspect);
    const QJsonArray pieces = inspect->value("pieces").toArray();
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(pieces.last().toObject().value("text").toString(), "carol last, after the floods");

    quit({a.get(), b.get(), c.get()});
}

TEST_F(TextScenario, AfterItsFloodAPeersNewestLineShowsWithinFiveSeconds)
{
    block_ = 137;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");
    b->send("lines containing alice");
    // Enough to overflow what the receiver holds back; the peer kernels themselves take about
    // a second to carry them.
    const int records = std::min(floodCount(), 100);
    for (const std::string kind : {"random", "bidi"}) {
        SCOPED_TRACE(kind);
        a->send("flood " + kind + " " + std::to_string(records));
        ASSERT_TRUE(a->waitFor(isEvent("flooded"), 60000));
        // The flooder itself types a line right behind its flood.
        const std::string text = "my newest line after " + kind;
        a->send("type " + text);
        const auto enter = a->waitFor(isEvent("enter"));
        ASSERT_TRUE(enter);
        const auto line = b->waitFor(isLine(QString::fromStdString(text)), 60000);
        ASSERT_TRUE(line) << "the peer's newest line never showed";
        EXPECT_TRUE(line->value("text").toString().startsWith("alice says [ "));
        // Five seconds on the program as it ships, stretched as every bound is where the program
        // runs slower (a sanitizer's build, a busy machine).
        const long boundUs = long(kvo::test::scaledWait(5000).count()) * 1000;
        EXPECT_LE(line->value("t").toInteger() - enter->value("t").toInteger(), boundUs) << "microseconds";
        // Each of A's lines was shown, or counted where the ones let go would have been.
        b->send("health");
        const auto health = b->waitFor(isEvent("health"));
        ASSERT_TRUE(health);
        const long long notShown = health->value("not_shown").toInteger();
        EXPECT_EQ(health->value("shown").toInteger() + notShown, (records + 1) * (kind == "random" ? 1 : 2));
        long long counted = 0;
        // "(1 line from alice was not shown)" or "(37 lines from alice were not shown)".
        const LineMatch isNotShownLine = [](const QJsonObject& o) {
            const QString text = o.value("text").toString();
            return o.value("event").toString() == "line" &&
                   (text.endsWith(" from alice was not shown)") || text.endsWith(" from alice were not shown)"));
        };
        for (const QJsonObject& o : b->linesMatching(isNotShownLine)) {
            const QString notice = o.value("text").toString();
            EXPECT_TRUE(notice.startsWith("(")) << notice.toStdString();
            counted += notice.mid(1).section(' ', 0, 0).toLongLong();
        }
        EXPECT_EQ(counted, notShown);
    }
    quit({a.get(), b.get()});
}

} // namespace
} // namespace kvo::e2e
