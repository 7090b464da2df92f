/*
 * Drives NavigationState through the call order a browser produces: beforeNavigate for each load,
 * where a true return refuses it, then documentComplete for each finished document. A controller's
 * accepted loads are published as a frame/address list. A follower accepts only loads the library
 * started, through navigateTo or through a replay of the list received from a peer. A replay loads
 * one record for each completed batch.
 */
#include "fake_wescort.h"
#include "navigation_state.h"

#include <gtest/gtest.h>

namespace kvo::wescort {
namespace {

using test::RecordingBrowser;

// Flattens records into (frame, address) pairs so that lists compare with EXPECT_EQ and print
// readably.
std::vector<std::pair<std::string, std::string>> pairs(const UrlList& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : list)
        out.emplace_back(r.frame(), r.address());
    return out;
}

struct Navigation : ::testing::Test {
    WescortModule module;
    RecordingBrowser browser;
    // The one browser fake serves as both the browser port and the URL publisher.
    NavigationState nav{module, browser, browser};

    // reset sets controller to 0, so a test acts as a follower unless it sets controller to 1.
    Navigation() { module.reset("/home/u/system/config/Kv_InitWebEscort.html"); }

    // What a browser reports for a page that loads two frames by itself, then completes.
    void loadFrameset(const std::string& top)
    {
        // false means the load is accepted. The two frames load before the top document completes,
        // and that completion closes the batch.
        EXPECT_FALSE(nav.beforeNavigate(top, ""));
        EXPECT_FALSE(nav.beforeNavigate("http://h/left.html", "left"));
        EXPECT_FALSE(nav.beforeNavigate("http://h/right.html", "right"));
        nav.documentComplete("http://h/left.html");
        nav.documentComplete("http://h/right.html");
        nav.documentComplete(top);
    }
    // A navigation in one frame whose document completes at once; whether the request was refused
    // is not checked.
    void click(const std::string& address, const std::string& frame)
    {
        nav.beforeNavigate(address, frame);
        nav.documentComplete(address);
    }
};

TEST_F(Navigation, ControllerPublishesTopPageThenFrameNavigationsReplacingTheirFrame)
{
    module.controller = 1;
    loadFrameset("http://h/frames.html");
    // The frameset's own frame loads are not published; only the top page is, once, after its
    // batch completes.
    ASSERT_EQ(browser.published.size(), 1u);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(pairs(browser.published.back()), (P{{"", "http://h/frames.html"}}));
    // Three frames are tracked: the top plus left and right.
    EXPECT_EQ(nav.frameTable().size(), 3u);
    EXPECT_EQ(browser.shown.back(), "http://h/frames.html");

    // A click in a frame replaces that frame's record instead of adding a new one.
    click("http://h/page2.html", "right");
    EXPECT_EQ(pairs(browser.published.back()), (P{{"", "http://h/frames.html"}, {"right", "http://h/page2.html"}}));
    click("http://h/page3.html", "right");
    EXPECT_EQ(pairs(browser.published.back()), (P{{"", "http://h/frames.html"}, {"right", "http://h/page3.html"}}));

    // A new top-level page starts the list again.
    loadFrameset("http://h/other.html");
    EXPECT_EQ(pairs(browser.published.back()), (P{{"", "http://h/other.html"}}));
}

TEST_F(Navigation, NestedFramesOfAReloadedFrameLeaveTheList)
{
    module.controller = 1;
    loadFrameset("http://h/frames.html");
    click("http://h/inner-set.html", "right"); // right now holds a frameset of its own
    // innerA loads inside right's new frameset without its document completing.
    nav.beforeNavigate("http://h/inner-a.html", "innerA");
    click("http://h/deeper.html", "innerA");
    ASSERT_GE(browser.published.back().size(), 3u);
    // Reloading right drops the records of frames that lived inside right's old document.
    click("http://h/plain.html", "right");
    for (const auto& r : browser.published.back())
        EXPECT_NE(r.frame(), "innerA");
}

TEST_F(Navigation, FollowerClickIsRefusedButRecorded)
{
    // navigateTo marks the frameset as the library's, so the follower's browser may load it.
    nav.navigateTo("http://h/frames.html");
    loadFrameset("http://h/frames.html");
    // The member's own click is refused, yet afterwards the frame table and the navigation list
    // each hold one entry and the address is shown. A follower publishes nothing.
    EXPECT_TRUE(nav.beforeNavigate("http://h/elsewhere.html", ""));
    EXPECT_EQ(nav.frameTable().size(), 1u);
    EXPECT_EQ(nav.navigationList().size(), 1u);
    EXPECT_EQ(browser.shown.back(), "http://h/elsewhere.html");
    EXPECT_TRUE(browser.published.empty());

    // Announcing an address first makes the next request for it acceptable.
    nav.navigateTo("http://h/ok.html");
    EXPECT_FALSE(nav.beforeNavigate("http://h/ok.html", ""));
}

TEST_F(Navigation, StartPageIsPublishedAsTheMarker)
{
    module.controller = 1;
    // The start page is published under the marker frame name instead of an empty frame; followers
    // then load their own start page (see the marker test below).
    click(module.defaultPage, "");
    ASSERT_EQ(browser.published.size(), 1u);
    EXPECT_EQ(browser.published[0][0].frame(), "Kv_InitWebEscort");
}

TEST_F(Navigation, BrowserPagesAreNeitherShownNorPublished)
{
    module.controller = 1;
    // A browser-internal res: page is neither shown nor published.
    click("res://ieframe.dll/error.htm", "");
    EXPECT_TRUE(browser.published.empty());
    EXPECT_TRUE(browser.shown.empty());
}

TEST_F(Navigation, ReplayLoadsOneRecordPerCompletedBatchThenAdoptsTheList)
{
    module.received = {WebUrlRecord::make("", "http://h/frames.html"), WebUrlRecord::make("right", "http://h/p2.html")};
    // Only the first record is loaded now; each later record waits for the batch before it to
    // complete.
    nav.startReplay();
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_EQ(browser.navigations[0], (std::pair<std::string, std::string>{"", "http://h/frames.html"}));
    EXPECT_TRUE(nav.replayRunning());
    // The follower's browser reports its own loads, which the library started.
    EXPECT_FALSE(nav.beforeNavigate("http://h/frames.html", ""));
    EXPECT_FALSE(nav.beforeNavigate("http://h/left.html", "left"));
    // A completed child frame does not end the batch; the second record is loaded only when the
    // top document completes.
    nav.documentComplete("http://h/left.html");
    EXPECT_EQ(browser.navigations.size(), 1u);
    nav.documentComplete("http://h/frames.html");
    ASSERT_EQ(browser.navigations.size(), 2u);
    EXPECT_EQ(browser.navigations[1], (std::pair<std::string, std::string>{"right", "http://h/p2.html"}));
    nav.beforeNavigate("http://h/p2.html", "right");
    nav.documentComplete("http://h/p2.html");
    // After the last record completes, the replay stops and the received list becomes the
    // navigation list. Draw mode was left once for each record loaded.
    EXPECT_FALSE(nav.replayRunning());
    EXPECT_FALSE(nav.programNavigating());
    EXPECT_EQ(pairs(nav.navigationList()), pairs(module.received));
    EXPECT_EQ(browser.drawModeLeft, 2);
}

// The browser asks about a load after the call that started it has returned; the member's own
// start page may complete in between and end the replay. The load is still the library's.
TEST_F(Navigation, ALoadTheReplayStartedIsTheLibrarysWhenItsRequestComesLate)
{
    // With nothing received, the replay loads the member's start page.
    nav.startReplay();
    EXPECT_FALSE(nav.beforeNavigate(module.defaultPage, ""));
    module.received = {WebUrlRecord::make("", "http://h/frames.html")};
    nav.startReplay();
    ASSERT_EQ(browser.navigations.back().second, "http://h/frames.html");
    // The start page completing ends the program navigation before frames.html is asked about.
    nav.documentComplete(module.defaultPage);
    EXPECT_FALSE(nav.programNavigating());

    // The load still counts as the library's even though its request arrives after that
    // completion.
    EXPECT_FALSE(nav.beforeNavigate("http://h/frames.html", "")) << "the follower refused the controller's page";
    nav.documentComplete("http://h/frames.html");
    // Given once: the member's own navigations afterwards are refused as before, the same
    // address included.
    EXPECT_TRUE(nav.beforeNavigate("http://h/frames.html", ""));
    EXPECT_TRUE(nav.beforeNavigate("http://h/elsewhere.html", ""));
}

// Loads whose requests never came are forgotten, the oldest first, once newer ones are asked
// for: a page of the member's own that later goes to such an address is refused, and no number
// of loads makes the list grow beyond its few.
TEST_F(Navigation, ALoadWhoseRequestNeverCameIsForgottenAfterAFewNewerOnes)
{
    // Nine loads are announced and none is asked about; the first falls out while the eight after
    // it stay.
    nav.navigateTo("http://h/never-asked.html");
    for (int i = 0; i < 8; ++i)
        nav.navigateTo("http://h/newer" + std::to_string(i) + ".html");
    // Completing the current page ends the program navigation, and the remembered loads are still
    // accepted below.
    nav.documentComplete(module.currentPage);
    EXPECT_FALSE(nav.programNavigating());
    EXPECT_TRUE(nav.beforeNavigate("http://h/never-asked.html", ""))
        << "a load asked for nine loads ago still lets the member's own page navigate";
    // The newest are the library's all the same.
    EXPECT_FALSE(nav.beforeNavigate("http://h/newer7.html", ""));
    EXPECT_FALSE(nav.beforeNavigate("http://h/newer0.html", ""));
}

TEST_F(Navigation, ReplayOfAListAlreadyLoadedLoadsNothing)
{
    module.controller = 0;
    module.received = {WebUrlRecord::make("", "http://h/a.html")};
    nav.startReplay();
    nav.beforeNavigate("http://h/a.html", "");
    nav.documentComplete("http://h/a.html");
    browser.navigations.clear();
    // Replaying the same list, already on screen, loads nothing and no replay runs.
    nav.startReplay();
    EXPECT_TRUE(browser.navigations.empty());
    EXPECT_FALSE(nav.replayRunning());
}

TEST_F(Navigation, MarkerAndEmptyListShowTheMembersOwnPage)
{
    // An empty received list falls back to the member's own start page.
    nav.startReplay();
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_EQ(browser.navigations[0].second, module.defaultPage);

    // A list led by the marker record loads the member's start page, not the marker's own address,
    // and the records after it are skipped.
    WebUrlRecord marked = WebUrlRecord::make("Kv_InitWebEscort", "/elsewhere/Kv_InitWebEscort.html");
    module.received = {marked, WebUrlRecord::make("f", "http://h/x.html")};
    nav.startReplay();
    ASSERT_EQ(browser.navigations.size(), 2u);
    EXPECT_EQ(browser.navigations[1].second, module.defaultPage);
    EXPECT_FALSE(nav.replayRunning());
}

TEST_F(Navigation, PeerAddressesOtherThanWebPagesAreRefused)
{
    module.received = {WebUrlRecord::make("", "file:///etc/passwd"), WebUrlRecord::make("f", "javascript:alert(1)"),
                       WebUrlRecord::make("g", "HTTPS://h/ok.html")};
    nav.startReplay();
    // Non-web schemes go to refuseAddress and are not loaded, while an uppercase HTTPS scheme
    // still passes.
    EXPECT_EQ(browser.refused, (std::vector<std::string>{"file:///etc/passwd", "javascript:alert(1)"}));
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_EQ(browser.navigations[0].second, "HTTPS://h/ok.html");
}

} // namespace
} // namespace kvo::wescort
