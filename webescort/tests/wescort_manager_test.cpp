/*
 * Drives CWescortMngrWnd against a fake kernel and a recording FakeWindow by queueing messages in
 * kernel slots and posting data-arrived messages. The tests cover how incoming packets route by
 * slot, addressing and auto-run, and that only an enabled controller sends. They also cover the
 * 1007-point stroke limit, the list sent to a newcomer, and tray hide and restore. Selective-send
 * targets are checked, and applyDrawPacket is exercised against a counting FakeOverlay that starts
 * outside Draw Mode.
 */
#include "kvo/drawing/board_object.h"
#include "draw_apply.h"
#include "fake_wescort.h"
#include "wescort_module.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::wescort {
namespace {

using test::FakeKernel;

// Every override records its call. list is returned as the navigation list, ready answers
// initialised, and the fixed scroll (3,40) reappears in sent draw heads.
struct FakeWindow : EscortWindow {
    UrlList list;
    int replays = 0, shows = 0, lastShow = -1, controlsUpdated = 0, drawLeft = 0;
    bool visible = true, enabled = true, ready = true;
    std::vector<std::vector<uint8_t>> drawPackets;
    bool initialised() const override { return ready; }
    bool isVisible() const override { return visible; }
    void showWindow(int n) override
    {
        ++shows;
        lastShow = n;
        // showWindow(0) hides the window; any other value shows it.
        visible = n != 0;
    }
    void setEnabled(bool e) override { enabled = e; }
    void leaveDrawModeLocal() override { ++drawLeft; }
    void updateControls() override { ++controlsUpdated; }
    void startReplay() override { ++replays; }
    const UrlList& navigationList() const override { return list; }
    void applyDrawPacket(const uint8_t* d, unsigned n) override { drawPackets.emplace_back(d, d + n); }
    std::pair<int, int> scrollPosition() const override { return {3, 40}; }
};

struct Manager : ::testing::Test {
    FakeKernel kernel;
    WescortModule module;
    FakeWindow* window = nullptr;
    int opened = 0;
    std::unique_ptr<CWescortMngrWnd> manager;

    Manager()
    {
        module.kernel = &kernel;
        module.reset("/p/Kv_InitWebEscort.html");
        // The factory counts how often the manager opens a window and keeps a raw pointer to the
        // newest one.
        manager = std::make_unique<CWescortMngrWnd>(0, module, [this](CWescortMngrWnd&) {
            ++opened;
            auto w = std::make_unique<FakeWindow>();
            window = w.get();
            return std::unique_ptr<EscortWindow>(std::move(w));
        });
        // Packets addressed to the id "me" are accepted in NavigationListsByAddressing, and those
        // naming another id are not.
        kernel.ids[9] = "me";
    }
    // Queues a message in the fake kernel's inbox for a slot. deliver then posts data-arrived with
    // that slot as lParam and returns the manager's result.
    void arrive(int slot, std::vector<uint8_t> message)
    {
        kernel.inbox[slot].push_back(std::move(message));
    }
    intptr_t deliver(int slot) { return manager->onMessage(WM_WESCORTMNGR_DATA_ARRIVED, 0, slot); }
    // Both steps are needed: OnlyAnEnabledControllerSends shows that the controller flag alone, or
    // the enable message alone, sends nothing.
    void enableController()
    {
        module.controller = 1;
        manager->onMessage(WM_WESCORTMNGR_SEND_ENABLE, 0, 1);
    }
};

TEST_F(Manager, RegistersWithTheKernel) { EXPECT_EQ(kernel.manager, manager->hwnd()); }

TEST_F(Manager, NavigationListsByAddressing)
{
    manager->OpenDialog();
    const UrlList list{WebUrlRecord::make("", "http://h/a.html")};
    arrive(0, buildNavigationPacket(list, true, "someone-else"));
    // A packet addressed to someone else is still consumed, returning 1, but changes nothing.
    EXPECT_EQ(deliver(0), 1);
    EXPECT_TRUE(module.received.empty());
    EXPECT_EQ(window->replays, 0);

    arrive(0, buildNavigationPacket(list, true, "me"));
    deliver(0);
    ASSERT_EQ(module.received.size(), 1u);
    EXPECT_EQ(window->replays, 1);

    // odd is a two-record list to everybody whose addressing byte is then overwritten.
    auto odd = buildNavigationPacket({list[0], list[0]}, false, {});
    odd[1] = 42; // any addressing but 7 means everybody
    arrive(0, odd);
    deliver(0);
    EXPECT_EQ(module.received.size(), 2u);

    // An empty list empties received yet still replays, which is the third replay after "me" and
    // odd.
    arrive(0, buildNavigationPacket({}, false, {}));
    deliver(0);
    EXPECT_TRUE(module.received.empty());
    EXPECT_EQ(window->replays, 3);
}

TEST_F(Manager, AutoRunDecidesWhetherDataOpensTheWindow)
{
    module.autoRun = 0;
    arrive(1, buildNavigationPacket({WebUrlRecord::make("", "http://h/a.html")}, false, {}));
    // With autoRun 0, data opens no window, returns 0 and is taken from the inbox anyway.
    EXPECT_EQ(deliver(1), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(module.received.empty());
    EXPECT_TRUE(kernel.inbox[1].empty()); // consumed and lost

    module.autoRun = 1;
    arrive(1, buildNavigationPacket({WebUrlRecord::make("", "http://h/b.html")}, false, {}));
    EXPECT_EQ(deliver(1), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(module.received.size(), 1u);

    // A 57-byte packet of zeros whose first byte is 99 arrives in slot 2 and reaches the window's
    // applyDrawPacket, which the fake only records.
    std::vector<uint8_t> draw(57, 0);
    draw[0] = 99;
    arrive(2, draw);
    deliver(2);
    EXPECT_EQ(window->drawPackets.size(), 1u);
    EXPECT_EQ(deliver(9), 1); // slot 9 and above: ignored
    EXPECT_EQ(window->drawPackets.size(), 1u);
}

TEST_F(Manager, OnlyAnEnabledControllerSends)
{
    const UrlList list{WebUrlRecord::make("", "http://h/a.html")};
    // A record whose first byte is 4 and the rest zero.
    uint8_t line[8220] = {4};
    EXPECT_EQ(manager->SendUrlList(list, false, {}), 0);
    module.controller = 1;
    EXPECT_EQ(manager->SendUrlList(list, false, {}), 0);
    // controller is 1 here, but the enable message has not been sent yet.
    EXPECT_EQ(manager->SendDrawObject(0, line, 0, -1), 0);
    module.controller = 0;
    manager->onMessage(WM_WESCORTMNGR_SEND_ENABLE, 0, 1);
    // The enable message alone, with controller 0, does not allow sending either.
    EXPECT_EQ(manager->SendDrawCommand(18, nullptr, 0, 0), 0);
    EXPECT_TRUE(kernel.sent.empty());

    enableController();
    EXPECT_EQ(manager->SendUrlList(list, false, {}), 1);
    EXPECT_EQ(manager->SendDrawCommand(18, nullptr, 0, 0), 1);
    // An enter command with no payload is 57 bytes on the wire.
    EXPECT_EQ(kernel.sent.back().size(), 57u);
    // Commands 7 and 2 are refused even for an enabled controller, and so is a record whose first
    // byte is 10.
    EXPECT_EQ(manager->SendDrawCommand(7, nullptr, 0, 0), 0);
    EXPECT_EQ(manager->SendDrawCommand(2, nullptr, 0, 0), 0);
    line[0] = 10;
    EXPECT_EQ(manager->SendDrawObject(0, line, 0, -1), 0);
}

TEST_F(Manager, StrokeOfAThousandAndSevenPointsIsTheLongestDelivered)
{
    enableController();
    manager->OpenDialog();
    std::vector<uint8_t> stroke(8220, 0);
    // Kind byte 2 with the point count as a 16-bit value at offset 24.
    stroke[0] = 2;
    for (int points : {1007, 1008}) {
        kvo::drawing::setI16(stroke.data(), 24, points);
        kernel.sent.clear();
        EXPECT_EQ(manager->SendDrawObject(0, stroke.data(), 0, -1), 1);
        // Both calls return 1, but only 1007 points reach the kernel; 1008 is dropped without a
        // send.
        EXPECT_EQ(kernel.sent.size(), points == 1007 ? 1u : 0u) << points;
    }
    kvo::drawing::setI16(stroke.data(), 24, 10);
    manager->SendDrawObject(0, stroke.data(), 0, -1);
    DrawHead head;
    ASSERT_TRUE(readDrawHead(kernel.sent.back().data(), unsigned(kernel.sent.back().size()), head));
    EXPECT_EQ(head.scrollX, 3);
    EXPECT_EQ(head.scrollY, 40);
    // The head carries the window's scroll (3,40) and the last argument -1 as extra.
    EXPECT_EQ(head.extra, -1);
}

TEST_F(Manager, NewMemberGetsTheListAloneOnceTheWindowIsReady)
{
    enableController();
    kernel.ids[4] = "newcomer";
    // No window is open yet, so nothing is sent.
    manager->NotifyNewUser(4);
    EXPECT_TRUE(kernel.sent.empty());
    manager->OpenDialog();
    window->list = {WebUrlRecord::make("", "http://h/a.html")};
    window->ready = false;
    // The window exists but reports not initialised, and nothing is sent.
    manager->NotifyNewUser(4);
    EXPECT_TRUE(kernel.sent.empty());
    window->ready = true;
    manager->NotifyNewUser(4);
    ASSERT_EQ(kernel.sent.size(), 1u);
    NavigationPacket p;
    ASSERT_TRUE(parseNavigationPacket(kernel.sent[0].data(), unsigned(kernel.sent[0].size()), p));
    // The single packet is addressed to slot 4's id alone.
    EXPECT_TRUE(p.toOne);
    EXPECT_EQ(p.userId, "newcomer");
}

TEST_F(Manager, TrayHidesOnlyAVisibleWindowAndRestoresOnlyWhatItHid)
{
    // Called before any window exists, it does nothing.
    manager->SetTray(1); // no window: nothing
    manager->OpenDialog();
    window->visible = false;
    // A window already hidden is left alone and is not shown on restore.
    manager->SetTray(1);
    manager->SetTray(0);
    EXPECT_FALSE(window->visible);
    window->visible = true;
    // A visible window is hidden and later shown again.
    manager->SetTray(1);
    EXPECT_FALSE(window->visible);
    manager->SetTray(0);
    EXPECT_TRUE(window->visible);
}

TEST(SelectiveSend, OneToEightTargetsAreSelectiveNoneOrAllAreEverybody)
{
    SelectiveSendInfo info{};
    // One target makes the send selective.
    kvoSetSendTarget(&info, 3, 1);
    EXPECT_EQ(info.selective, 1);
    // All nine slots, 0 through 8, count as everybody, as does clearing them all.
    for (int s = 0; s < 9; ++s)
        kvoSetSendTarget(&info, s, 1);
    EXPECT_EQ(info.selective, 0);
    for (int s = 0; s < 9; ++s)
        kvoSetSendTarget(&info, s, 0);
    EXPECT_EQ(info.selective, 0);
    // Slots 9 and -1 are out of range and do not make the send selective.
    kvoSetSendTarget(&info, 9, 1);
    kvoSetSendTarget(&info, -1, 1);
    EXPECT_EQ(info.selective, 0);
}

// Keeps the Draw Mode flag and counts draws, repaints, page changes, page requests and layouts.
struct FakeOverlay : OverlayPort {
    bool overlay = false;
    int repaints = 0, drawn = 0, pages = 0, asked = 0, layouts = 0;
    bool hasOverlay() const override { return overlay; }
    void enterDrawModeLocal() override { overlay = true; }
    void leaveDrawModeLocal() override { overlay = false; }
    void updateControls() override {}
    void keepDrawLayout(int, int) override { ++layouts; }
    void drawObject(const kvo::drawing::BoardObject&) override { ++drawn; }
    void clearSelection() override {}
    void repaint() override { ++repaints; }
    void pageChanged() override { ++pages; }
    void sendCurrentPage() override { ++asked; }
};

// Pads the payload with kDrawSlack zeros and declares the padded length. A 16-byte rectangle, for
// example, is sent with L = 16 + kDrawSlack.
std::vector<uint8_t> drawPacket(int command, std::vector<uint8_t> payload, int extra = 0)
{
    const int L = int(payload.size()) + kDrawSlack;
    payload.resize(size_t(L), 0);
    return buildDrawPacket({kDrawMagic, command, 0, L, extra, 0, 0}, payload.data(), L);
}

// A 16-byte record with kind byte 6 and the id at offset 4.
std::vector<uint8_t> rectangle(uint32_t id)
{
    std::vector<uint8_t> r(16, 0);
    r[0] = 6;
    kvo::drawing::setU32(r.data(), 4, id);
    return r;
}

struct Applying : ::testing::Test {
    WescortModule module;
    FakeOverlay overlay;
    bool apply(const std::vector<uint8_t>& p) { return applyDrawPacket(module, overlay, p.data(), unsigned(p.size())); }
    // enter applies the enter command and then inserts a page, so objects have page 0 to land on.
    void enter()
    {
        apply(drawPacket(DRAW_ENTER_MODE, {}));
        module.store.InsertPage(0, 1);
    }
};

TEST_F(Applying, ObjectsArriveOnlyInDrawModeAndWithinThePageLimit)
{
    // Outside Draw Mode an object is refused.
    EXPECT_FALSE(apply(drawPacket(DRAW_OBJECT, rectangle(1), -1)));
    enter();
    ASSERT_TRUE(overlay.hasOverlay());
    EXPECT_TRUE(apply(drawPacket(DRAW_OBJECT, rectangle(1), -1)));
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 1);
    EXPECT_EQ(overlay.drawn, 1);
    // Ids 2 to 600 bring the count to 600 offered, and the page stops at 512.
    for (uint32_t id = 2; id <= 600; ++id)
        apply(drawPacket(DRAW_OBJECT, rectangle(id), -1));
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 512);

    apply(drawPacket(DRAW_LEAVE_MODE, {}));
    EXPECT_FALSE(overlay.hasOverlay());
}

TEST_F(Applying, DeclaredLengthsMustFitWhatArrived)
{
    enter();
    auto p = drawPacket(DRAW_OBJECT, rectangle(7), -1);
    // The packet is cut to 40 bytes, shorter than its declared length.
    p.resize(40); // torn in transit
    EXPECT_FALSE(apply(p));
    // A delete whose count claims more ids than its payload carries.
    std::vector<uint8_t> del(8, 0);
    // A count of 900 ids, with room for only one id after the 4-byte count.
    kvo::drawing::setI16(del.data(), 0, 900);
    EXPECT_FALSE(apply(drawPacket(DRAW_DELETE, del)));
    kvo::drawing::setI16(del.data(), 0, 2000);
    // A delete with a payload of 8100 zero bytes is refused as well.
    EXPECT_FALSE(apply(drawPacket(DRAW_DELETE, std::vector<uint8_t>(8100, 0))));
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
}

// An object record is read as the board reads it: a stroke missing points it claims, or a kind
// the overlay does not draw, is dropped; a whole stroke is kept.
TEST_F(Applying, ObjectsAreTakenOnlyWhole)
{
    enter();
    // Builds a 26-byte head plus 4 bytes per carried point, filled with 0x11, with kind 2, id
    // 100+count and the count at offset 24. stroke(50,40) is 186 bytes but claims 50 points.
    auto stroke = [](int count, int pointsCarried) {
        std::vector<uint8_t> r(std::size_t(26 + 4 * pointsCarried), 0x11);
        r[0] = 2;
        kvo::drawing::setU32(r.data(), 4, uint32_t(100 + count));
        kvo::drawing::setI16(r.data(), 24, count);
        return r;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> record;
        bool taken;
    } cases[] = {
        {"a stroke of 40 points with them all", stroke(40, 40), true},
        {"a stroke claiming 50 points of 40", stroke(50, 40), false},
        {"a stroke with a negative count", stroke(-3, 40), false},
        {"a picture", std::vector<uint8_t>(300, 10), false},
        {"kind 11", std::vector<uint8_t>(40, 11), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = module.store.GetBoardObjectCount(0);
        // The packet's slack of zeros counts as record bytes, as it does for every sender.
        EXPECT_EQ(apply(drawPacket(DRAW_OBJECT, c.record, -1)), c.taken);
        EXPECT_EQ(module.store.GetBoardObjectCount(0), before + (c.taken ? 1 : 0));
    }
}

TEST_F(Applying, MoveDeleteAndRecolourActOnTheListedIds)
{
    enter();
    apply(drawPacket(DRAW_OBJECT, rectangle(11), -1));
    apply(drawPacket(DRAW_OBJECT, rectangle(12), -1));
    // Recolour layout: count at offset 0, id at 4, colour at 8.
    std::vector<uint8_t> recolour(12, 0);
    kvo::drawing::setI16(recolour.data(), 0, 1);
    kvo::drawing::setU32(recolour.data(), 4, 12);
    kvo::drawing::setU32(recolour.data(), 8, 0xFF0000);
    EXPECT_TRUE(apply(drawPacket(DRAW_RECOLOUR, recolour)));
    EXPECT_EQ(kvo::drawing::DrawingStore::GetBoardObjectColor(module.store.FindBoardObject(0, 12)), 0xFF0000u);

    // Move layout: dx at 0, dy at 2, count at 4, id at 8. Rectangle 11 starts at left 0, so it
    // ends at 5.
    std::vector<uint8_t> move(12, 0);
    kvo::drawing::setI16(move.data(), 0, 5);
    kvo::drawing::setI16(move.data(), 2, -3);
    kvo::drawing::setI16(move.data(), 4, 1);
    kvo::drawing::setU32(move.data(), 8, 11);
    EXPECT_TRUE(apply(drawPacket(DRAW_MOVE, move)));
    EXPECT_EQ(module.store.FindBoardObject(0, 11)->i16(kvo::drawing::off::left), 5);

    // Delete layout: count at 0, id at 4.
    std::vector<uint8_t> del(8, 0);
    kvo::drawing::setI16(del.data(), 0, 1);
    kvo::drawing::setU32(del.data(), 4, 11);
    EXPECT_TRUE(apply(drawPacket(DRAW_DELETE, del)));
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 1);
    EXPECT_EQ(module.store.FindBoardObject(0, 11), nullptr);

    // Asking for the page makes the overlay send its current page.
    EXPECT_TRUE(apply(drawPacket(DRAW_ASK_PAGE, {})));
    EXPECT_EQ(overlay.asked, 1);
    // The single page stays single.
    EXPECT_TRUE(apply(drawPacket(DRAW_ADD_PAGE, {})));
    EXPECT_EQ(module.store.GetPageCount(), 1);
}

} // namespace
} // namespace kvo::wescort
