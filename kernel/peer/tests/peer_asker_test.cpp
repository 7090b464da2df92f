// What a peer asks the user (a connect request, a file offer) is his by the connection it came
// over, not by the alias he gives: a stranger who gives a member's alias leaves the member's
// questions as they would have been without him.
#include "kernel_features.h"
#include "kernel_test_support.h"
#include "queues/reply_timeout_messages.h"

#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

constexpr const char* kConnectRequest = "connect-request";
constexpr const char* kFileOffer = "file-offer";

// A screen with room for two boxes, and the notice of what waits standing over them: a box asked
// for while both places are taken finds none. Nobody answers; a box taken back closes unanswered,
// as a dialog does.
class TwoPlaces final : public kvo::ScriptedPrompter {
public:
    ~TwoPlaces() override
    {
        for (const Box& box : standing_)
            box.request.withdrawal->onWithdraw({});
    }

    bool tryAsk(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        const bool notice = request.kind == kvo::kNotShownNotice;
        if (request.kind == kConnectRequest || request.kind == kFileOffer)
            lastPeerQuestion_ = request.withdrawal.get();
        if (!notice && places() >= 2)
            return false;
        standing_.push_back({request, std::move(done)});
        request.withdrawal->onWithdraw([this, asked = request.withdrawal.get()] { close(asked); });
        return true;
    }

    // The places taken, the notice of what waits left out.
    std::size_t places() const
    {
        return static_cast<std::size_t>(std::count_if(standing_.begin(), standing_.end(), [](const Box& box) {
            return box.request.kind != kvo::kNotShownNotice;
        }));
    }
    // Whether the peer's question asked last stands on the screen.
    bool lastPeerQuestionStands() const
    {
        return lastPeerQuestion_ && std::any_of(standing_.begin(), standing_.end(), [this](const Box& box) {
                   return box.request.withdrawal.get() == lastPeerQuestion_;
               });
    }

private:
    struct Box {
        kvo::PromptRequest request;
        std::function<void(kvo::PromptAnswer)> done;
    };
    void close(const kvo::PromptWithdrawal* asked)
    {
        const auto it = std::find_if(standing_.begin(), standing_.end(),
                                     [asked](const Box& box) { return box.request.withdrawal.get() == asked; });
        if (it == standing_.end())
            return;
        const auto done = std::move(it->done);
        standing_.erase(it);
        if (done)
            done(kvo::PromptAnswer::Silent);
    }

    std::vector<Box> standing_;
    const kvo::PromptWithdrawal* lastPeerQuestion_ = nullptr;
};

struct StrangerCase {
    const char* what;
    const char* kind;
    // The stranger's question timed out and he left: the member takes the slot he held.
    bool strangerLeft;
};

void PrintTo(const StrangerCase& c, std::ostream* out) { *out << c.what; }

// The kernel's slot windows with its file transfer, the program's keeper of boxes before a
// screen of two places, and a community whose two invitations take them.
class StrangerWithAMembersAlias : public KernelFixture, public ::testing::TestWithParam<StrangerCase> {
protected:
    void SetUp() override
    {
        kvo::startOutsideBoxesAfresh();
        kvo::setPrompter(&screen);
        ASSERT_TRUE(kernel.OpenSlotWindows(0));
        kernel.setFeatures(std::make_unique<KernelFeatures>(kernel));
        kernel.setFeatureHooks(kernel.features(), nullptr);
        for (const char* who : {"ann", "bob"})
            community.show({"invitation", who, std::string("(") + who + ") invites you.", "kavuno", kvo::MB_YESNO, [](int) {}});
        ASSERT_EQ(screen.places(), 2u) << "the invitations did not take the screen's places";
    }
    void TearDown() override
    {
        community.closeAll();
        kvo::startOutsideBoxesAfresh();
        kernel.setFeatureHooks(nullptr, nullptr);
        kernel.setFeatures(nullptr);
        kernel.CloseSlotWindows();
        kvo::setPrompter(nullptr);
    }

    void receive(int slot, const std::vector<uint8_t>& command)
    {
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        std::copy(command.begin(), command.end(), packet.begin());
        kernel.rings().controlIn.Push(slot, packet.data(), kernel.slotTable().slot(slot).occupancy);
        kvo::postMessage(kernel.notices().slotWindow(slot), WM_PEERCONN_CONTROL_COMMAND, 0, 0);
        pumpPosted();
    }

    // A peer who calls himself Mira takes a slot and asks the case's question; the slot he took.
    int asksAsMira(const std::string& userId, const std::string& address, const std::string& file)
    {
        kernel.policy().autoAnswer = GetParam().kind == kFileOffer ? 1 : 0;
        const int slot = takeSlot(userId, address, SLOT_REQUESTED);
        receive(slot, identityCommand(CTRL_CONNECT_REQUEST, "Mira", userId));
        if (GetParam().kind == kFileOffer) {
            std::vector<uint8_t> offer(PACKET_MAX_SIZE);
            offer.resize(buildFileOffer(offer, 0, 1, 0, file + ".BVZ"));
            receive(slot, offer);
        }
        return slot;
    }

    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv{"KAVUNO_HOME", home.path()};
    TwoPlaces screen;
    kvo::OutsideBoxes community;
};

// The stranger's question takes a place from an invitation. The member's first question, though
// it comes under the same alias (within the stranger's time-out, or in the very slot he left),
// is his first: it stands at once, as a question that times out on its own does, rather than wait
// behind every box as a question asked anew would.
TEST_P(StrangerWithAMembersAlias, TheMembersFirstQuestionStandsAtOnce)
{
    const StrangerCase& c = GetParam();
    const int stranger = asksAsMira("intruder", "10.0.0.66", "one.bin");
    ASSERT_TRUE(screen.lastPeerQuestionStands()) << "the stranger's question found no place";
    if (c.strangerLeft) {
        kvo::postMessage(kernel.notices().slotWindow(stranger),
                         c.kind == kFileOffer ? WM_PEERCONN_OFFER_TIMEOUT : WM_PEERCONN_ANSWER_TIMEOUT, 0, 0);
        pumpPosted();
        kernel.closeAndReset(stranger);
        // The place held for his next question is let go, and the invitation that waited takes it.
        kvo::outsideRoomChanged();
        pumpPosted();
        ASSERT_EQ(screen.places(), 2u) << "the place the stranger left stayed free";
    }

    const int member = asksAsMira("mira", "10.0.0.7", "two.bin");
    if (c.strangerLeft)
        ASSERT_EQ(member, stranger) << "the member did not take the slot the stranger left";
    else
        ASSERT_NE(member, stranger);
    EXPECT_TRUE(screen.lastPeerQuestionStands()) << "the member's first question waits as if he had asked it before";
}

INSTANTIATE_TEST_SUITE_P(
    Questions, StrangerWithAMembersAlias,
    ::testing::Values(StrangerCase{"ConnectRequestBesideTheStrangers", kConnectRequest, false},
                      StrangerCase{"ConnectRequestInTheSlotTheStrangerLeft", kConnectRequest, true},
                      StrangerCase{"FileOfferBesideTheStrangers", kFileOffer, false},
                      StrangerCase{"FileOfferInTheSlotTheStrangerLeft", kFileOffer, true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
