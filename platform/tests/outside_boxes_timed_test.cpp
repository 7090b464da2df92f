// What the keeper of boxes from outside does when it is full: a question whose asker times it (a
// peer's connect request, a file offer) stands at once, before what waits and past the bound,
// clear of the other boxes, with boxes that had to make room for it waiting again rather than
// dropped; the notice of what waits stands whatever the screen's size; and a burst costs no box
// for a request that cannot stand and no new words on the screen for each request.
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"

#include "kvo/clock.h"
#include "kvo/event_origin.h"
#include "kvo/testing/event_loop.h"
#include "outside_box_keeper.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvo {
namespace {

// A screen with room for a number of boxes, each held until the test answers it, as a user who
// answers in his own time. A box asked for anywhere is shown whatever room is left.
class ScreenOfPlaces : public Prompter {
public:
    explicit ScreenOfPlaces(std::size_t places) : places_(places) {}

    struct Held {
        PromptRequest request;
        std::function<void(PromptAnswer)> done;
    };
    std::vector<Held> held;
    // Boxes built to be shown, whether or not they found a place, and those that found one.
    int built = 0, stood = 0;
    // New words the notice of what waits was given while it stood.
    std::vector<std::string> noticeChanges;

    int messageBox(KvoHWnd, std::string_view, std::string_view, unsigned style) override
    {
        return unansweredResult(style);
    }
    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        tryAsk(request, std::move(done));
    }
    bool tryAsk(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        ++built;
        if (held.size() >= places_ && !request.anywhere)
            return false;
        ++stood;
        held.push_back({request, std::move(done)});
        // Withdrawn, the box closes at once with no answer, as the screen's own boxes do.
        if (request.withdrawal)
            request.withdrawal->onWithdraw([this, w = request.withdrawal.get()] {
                const auto it = std::find_if(held.begin(), held.end(), [w](const Held& h) { return h.request.withdrawal.get() == w; });
                if (it == held.end())
                    return;
                const auto done = std::move(it->done);
                held.erase(it);
                if (done)
                    done(PromptAnswer::Silent);
            });
        if (request.liveText)
            request.liveText->onChange([this](const std::string& text) { noticeChanges.push_back(text); });
        return true;
    }

    std::vector<std::string> kinds() const
    {
        std::vector<std::string> shown;
        for (const Held& h : held)
            shown.push_back(h.request.kind);
        return shown;
    }
    bool shows(const std::string& kind) const
    {
        const auto all = kinds();
        return std::find(all.begin(), all.end(), kind) != all.end();
    }
    std::string notice() const
    {
        for (const Held& h : held)
            if (h.request.kind == kNotShownNotice)
                return h.request.liveText->text();
        return "(no notice)";
    }
    void answer(const std::string& text, PromptAnswer answer)
    {
        for (auto it = held.begin(); it != held.end(); ++it)
            if ((it->request.liveText ? it->request.liveText->text() : it->request.text) == text) {
                const Held h = std::move(*it);
                held.erase(it);
                h.done(answer);
                return;
            }
        ADD_FAILURE() << "no box says " << text;
    }

private:
public:
    std::size_t places_;
};

Notice invitationFrom(const std::string& who, std::vector<std::string>& answers)
{
    return {"invitation", who, "(" + who + ") invites you.", "kavuno", MB_YESNO | MB_ICONQUESTION,
            [&answers, who](int answer) { answers.push_back(who + (answer == IDYES ? " yes" : " no")); }};
}

std::string guest(std::size_t i) { return "guest" + std::to_string(i); }

// The questions the peer kernel asks, as it asks them: its own time-out, OK and Reject.
PromptRequest timedQuestion(const std::string& kind)
{
    PromptRequest request;
    request.kind = kind;
    request.caption = kind == "file-offer" ? "File Transfer" : "Connect Request";
    request.text = kind == "file-offer" ? "(mira) is sending a file(notes.bin)." : "Connect requested from (mira).";
    request.timeoutMs = kind == "file-offer" ? 10000 : 31000;
    request.yesText = "OK";
    request.noText = "Reject";
    request.sender = "mira";
    request.withdrawal = std::make_shared<PromptWithdrawal>();
    return request;
}

// The keeper lives as long as the process: each case starts as the program does, with the
// program's own prompter and timings, and leaves them so however it ended.
class FreshKeeper : public ::testing::Test {
protected:
    void SetUp() override { startOutsideBoxesAfresh(); }
    void TearDown() override
    {
        setPrompter(nullptr);
        startOutsideBoxesAfresh();
        clearIntervalOverrides();
    }
};

class TimedQuestion : public FreshKeeper, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        EXPECT_EQ(outsideBoxesWaiting(), 0u) << "a case left requests waiting";
        FreshKeeper::TearDown();
    }
};

// Twelve invitations stand and more wait: the question is shown at once, past them all, and
// its OK reaches its asker.
TEST_P(TimedQuestion, IsShownAtOnceBehindAFullKeeper)
{
    ScreenOfPlaces screen(100);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    for (std::size_t i = 0; i < kOpenBoxes + 5; ++i)
        community.show(invitationFrom(guest(i), answers));
    ASSERT_EQ(community.open(), kOpenBoxes);
    ASSERT_EQ(community.waiting(), 5u);

    std::optional<PromptAnswer> answer;
    const PromptRequest question = timedQuestion(GetParam());
    prompter().ask(question, [&](PromptAnswer a) { answer = a; });
    EXPECT_TRUE(screen.shows(GetParam())) << "the question waits behind the invitations";
    EXPECT_EQ(community.open(), kOpenBoxes) << "an invitation gave its place up though the screen has room";
    EXPECT_EQ(community.waiting(), 5u);
    EXPECT_EQ(screen.notice().find("mira"), std::string::npos) << "the question is named among what waits";

    screen.answer(question.text, PromptAnswer::Yes);
    EXPECT_EQ(answer, PromptAnswer::Yes);
    EXPECT_TRUE(answers.empty()) << "an invitation was answered for the user";
}

// On a screen that has room for three boxes and none left: the newest invitation makes room for
// the question and waits again, first in turn, and every invitation is shown and answered once
// places free; none is dropped.
TEST_P(TimedQuestion, MakesRoomOnAFullScreenAndNothingIsDropped)
{
    ScreenOfPlaces screen(3);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    for (std::size_t i = 0; i < 5; ++i)
        community.show(invitationFrom(guest(i), answers));
    // Two invitations and the notice of what waits fill the screen.
    ASSERT_EQ(screen.kinds(), (std::vector<std::string>{"invitation", "invitation", std::string(kNotShownNotice)}));

    const PromptRequest question = timedQuestion(GetParam());
    std::optional<PromptAnswer> answer;
    prompter().ask(question, [&](PromptAnswer a) { answer = a; });
    EXPECT_TRUE(screen.shows(GetParam())) << "the question is not shown on a full screen";
    EXPECT_EQ(screen.held.size(), 3u) << "the question stands over another box";
    EXPECT_EQ(screen.notice(), waitingText({{guest(1), 1}, {guest(2), 1}, {guest(3), 1}, {guest(4), 1}}, 0));

    screen.answer(question.text, PromptAnswer::No);
    EXPECT_EQ(answer, PromptAnswer::No);
    // The user answers whatever invitation stands, until none is left.
    for (int step = 0; step < 10 && community.open() + community.waiting() > 0; ++step) {
        const auto it = std::find_if(screen.held.begin(), screen.held.end(),
                                     [](const ScreenOfPlaces::Held& h) { return h.request.kind == "invitation"; });
        ASSERT_NE(it, screen.held.end());
        screen.answer(it->request.text, PromptAnswer::No);
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"guest0 no", "guest1 no", "guest2 no", "guest3 no", "guest4 no"}));
    EXPECT_EQ(screen.notice(), "(no notice)");
}

// The real boxes on the test's screen: a full keeper, and the question's box is on the screen as
// soon as it is asked, over no other box.
TEST_P(TimedQuestion, StandsOnTheScreenAtOnceClearOfTheOtherBoxes)
{
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        const FromOutside push;
        for (std::size_t i = 0; i < kOpenBoxes + 3; ++i)
            community.show(invitationFrom(guest(i), answers));
    }
    ASSERT_GT(community.waiting(), 0u);
    const PromptRequest question = timedQuestion(GetParam());
    std::optional<PromptAnswer> answer;
    prompter().ask(question, [&](PromptAnswer a) { answer = a; });

    std::vector<QMessageBox*> boxes;
    QMessageBox* asked = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            if (box->objectName() == GetParam())
                asked = box;
            else
                boxes.push_back(box);
        }
    ASSERT_NE(asked, nullptr) << "the question is not on the screen";
    for (QMessageBox* other : boxes)
        EXPECT_FALSE(asked->frameGeometry().intersects(other->frameGeometry()))
            << "the question stands over \"" << other->text().toStdString() << "\"";
    question.withdrawal->withdraw();
    ASSERT_TRUE(test::waitUntil([&] { return !asked || !asked->isVisible(); }));
    community.closeAll();
    EXPECT_TRUE(answers.empty());
}

// The real boxes on the test's screen: a question taken back and asked anew stands exactly where
// the one taken back stood, though a place nearer the middle freed meanwhile; there it straddles
// no two places that other re-asked questions left.
TEST_P(TimedQuestion, AskedAnewStandsExactlyWhereTheOneTakenBackStood)
{
    // However slowly the test runs, the place is still held when the question comes anew.
    setIntervalOverride(kTakenBackHold.name, 60000);
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        const FromOutside push;
        community.show(invitationFrom(guest(0), answers));
    }
    const auto shownAs = [](const std::string& kind) -> QMessageBox* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == QString::fromStdString(kind))
                return box;
        return nullptr;
    };
    QMessageBox* invitation = shownAs("invitation");
    ASSERT_NE(invitation, nullptr) << "the invitation is not on the screen";
    const QRect middle = invitation->frameGeometry();

    const PromptRequest first = timedQuestion(GetParam());
    prompter().ask(first, [](PromptAnswer) {});
    QMessageBox* asked = shownAs(GetParam());
    ASSERT_NE(asked, nullptr) << "the question is not on the screen";
    const QRect left = asked->frameGeometry();
    ASSERT_FALSE(left.intersects(middle));
    // The middle frees: the invitation is answered.
    community.closeAll();
    ASSERT_TRUE(test::waitUntil([&] { return shownAs("invitation") == nullptr; }));
    first.withdrawal->withdraw();
    ASSERT_TRUE(test::waitUntil([&] { return shownAs(GetParam()) == nullptr; }));

    const PromptRequest anew = timedQuestion(GetParam());
    prompter().ask(anew, [](PromptAnswer) {});
    QMessageBox* again = shownAs(GetParam());
    ASSERT_NE(again, nullptr) << "the question asked anew is not on the screen";
    EXPECT_EQ(again->frameGeometry().topLeft(), left.topLeft())
        << "it stands at " << again->x() << "," << again->y() << ", the one taken back stood at " << left.x() << "," << left.y()
        << ", the middle's free place at " << middle.x() << "," << middle.y();
    anew.withdrawal->withdraw();
    ASSERT_TRUE(test::waitUntil([&] { return shownAs(GetParam()) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(PeerKernelQuestions, TimedQuestion, ::testing::Values("connect-request", "file-offer"),
                         [](const auto& info) { return info.param == std::string("file-offer") ? "FileOffer" : "ConnectRequest"; });

using WaitingNotice = FreshKeeper;

// Whatever room the screen has (none, one box's, a few), something waits and the notice that
// names it stands.
TEST_F(WaitingNotice, StandsWhateverTheScreensSize)
{
    for (std::size_t places : {0u, 1u, 3u}) {
        SCOPED_TRACE("room for " + std::to_string(places));
        ScreenOfPlaces screen(places);
        setPrompter(&screen);
        std::vector<std::string> answers;
        {
            OutsideBoxes community;
            for (std::size_t i = 0; i < 4; ++i)
                community.show(invitationFrom(guest(i), answers));
            ASSERT_TRUE(screen.shows(std::string(kNotShownNotice)));
            EXPECT_EQ(community.open() + community.waiting(), 4u) << "a request was dropped";
            const std::string notice = screen.notice();
            for (std::size_t i = 0; i < 4; ++i) {
                const bool stands = std::any_of(screen.held.begin(), screen.held.end(), [&](const ScreenOfPlaces::Held& h) {
                    return h.request.text == "(" + guest(i) + ") invites you.";
                });
                EXPECT_TRUE(stands || notice.find("\n" + guest(i)) != std::string::npos)
                    << guest(i) << " neither stands nor is named: " << notice;
            }
        }
        setPrompter(nullptr);
    }
}

// A burst of 1,000 senders on a screen that is full: the requests that cannot stand build no box
// each, and the notice's words change on the screen once a pace however many requests came; a
// pace later it says what waits now.
TEST_F(WaitingNotice, ABurstBuildsNoBoxForWhatCannotStandAndPacesTheNoticesWords)
{
    constexpr uint32_t kPace = 200;
    setIntervalOverride(kWaitingNoticePace.name, kPace);
    // Nothing frees a place during the burst: no box is built to try the screen again.
    setIntervalOverride(kFullScreenRetry.name, 600000);
    ScreenOfPlaces screen(3);
    setPrompter(&screen);
    std::vector<std::string> answers;
    {
        OutsideBoxes flood;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < 1000; ++i)
            flood.show(invitationFrom(guest(i), answers));
        const auto paces = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                               .count() / kPace;
        EXPECT_LE(screen.built, 10) << "boxes were built for requests that could not stand";
        EXPECT_LE(screen.noticeChanges.size(), static_cast<std::size_t>(paces) + 1)
            << "the notice's words changed at each request";
        EXPECT_EQ(flood.waiting(), kWaitingBoxes);
        ASSERT_TRUE(test::waitUntil([&] { return !screen.noticeChanges.empty() && screen.noticeChanges.back() == screen.notice(); }))
            << "the notice on the screen does not say what waits: " << screen.notice();
        EXPECT_NE(screen.notice().find("Not kept, as too many were waiting: " + std::to_string(1000 - kWaitingBoxes - flood.open())),
                  std::string::npos)
            << screen.notice();
    }
    // What was not kept is told until the user has read it.
    ASSERT_EQ(outsideBoxesOpen(), 1u);
    screen.answer(screen.notice(), PromptAnswer::Yes);
    EXPECT_EQ(outsideBoxesOpen(), 0u);
    EXPECT_TRUE(answers.empty());
    setPrompter(nullptr);
    clearIntervalOverrides();
}

QTimer* retryTimer() { return QCoreApplication::instance()->findChild<QTimer*>("kvo-outside-box-retry"); }

using WaitingBoxes = FreshKeeper;

// The screen had room for three boxes and grows to ten (the user's dialog moved aside, a window
// went, a second monitor came): nothing closes and nobody asks, yet what waits stands, tried
// again on its own a pace after the screen was found full. While nothing waits no retry runs.
TEST_F(WaitingBoxes, StandOnTheirOwnWhenAPlaceFreesWithNoBoxClosing)
{
    ScreenOfPlaces screen(3);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    EXPECT_EQ(retryTimer(), nullptr) << "a retry runs with nothing waiting";
    for (std::size_t i = 0; i < 5; ++i)
        community.show(invitationFrom(guest(i), answers));
    ASSERT_EQ(community.open(), 2u);
    ASSERT_EQ(community.waiting(), 3u);
    if (const QTimer* retry = retryTimer())
        EXPECT_EQ(retry->interval(), static_cast<int>(intervalMs(kFullScreenRetry))) << "not at the pace";

    screen.places_ = 10;
    EXPECT_TRUE(test::waitUntil([&] { return community.open() == 5; }, std::chrono::seconds(10)))
        << community.open() << " stand and " << community.waiting() << " wait once the screen has room";
    EXPECT_EQ(community.waiting(), 0u);
    EXPECT_FALSE(screen.shows(std::string(kNotShownNotice)));
    EXPECT_EQ(retryTimer(), nullptr) << "the retry runs on with nothing waiting";
    EXPECT_TRUE(answers.empty());
    community.closeAll();
    setPrompter(nullptr);
}

// The screen grows (a second monitor, a panel gone) while invitations wait and nothing else
// happens: the screen's own word has them tried again at once, long before the keeper's retry.
TEST_F(WaitingBoxes, StandOnceTheScreenSaysItHasMoreRoom)
{
    setIntervalOverride(kFullScreenRetry.name, 600000);
    ScreenOfPlaces screen(3);
    setPrompter(&screen);
    // The keeper watches the screen once a window from outside has opened.
    QWidget fromOutside;
    keepAnswerableBesideModals(&fromOutside);
    std::vector<std::string> answers;
    OutsideBoxes community;
    for (std::size_t i = 0; i < 5; ++i)
        community.show(invitationFrom(guest(i), answers));
    test::pumpPosted();
    ASSERT_EQ(community.waiting(), 3u);

    screen.places_ = 10;
    QScreen* monitor = QGuiApplication::primaryScreen();
    ASSERT_NE(monitor, nullptr);
    emit monitor->availableGeometryChanged(monitor->availableGeometry());
    test::pumpPosted();
    EXPECT_EQ(community.open(), 5u) << community.waiting() << " still wait once the screen said it has room";
    EXPECT_TRUE(answers.empty());
    community.closeAll();
    setPrompter(nullptr);
}

// Eight members offer files, each offering a new one every half second, as a peer kernel asks
// them: the previous offer taken back, then the new one asked, in one breath or, where the
// member cancelled before offering again, a moment apart (the events between handled).
class ReOffers {
public:
    explicit ReOffers(std::size_t members = 8) : withdrawals_(members) {}

    void round(bool apart = false)
    {
        if (apart) {
            takeBack(0, withdrawals_.size());
            test::pumpPosted();
        }
        for (std::size_t s = 0; s < withdrawals_.size(); ++s)
            offerAnew(s);
        ++rounds_;
    }
    // Members [from, to) take their offers back, to offer again a moment later.
    void takeBack(std::size_t from, std::size_t to)
    {
        for (std::size_t s = from; s < to; ++s)
            if (withdrawals_[s])
                withdrawals_[s]->withdraw();
    }
    // The member takes his offer back, if it still stands, and offers a new file.
    void offerAnew(std::size_t s)
    {
        if (withdrawals_[s])
            withdrawals_[s]->withdraw();
        PromptRequest offer = timedQuestion("file-offer");
        offer.sender = "m" + std::to_string(s);
        offer.text = textOf(s, ++offers_);
        texts_.resize(withdrawals_.size());
        texts_[s] = offer.text;
        withdrawals_[s] = offer.withdrawal;
        prompter().ask(offer, [](PromptAnswer) {});
    }
    // What the member's newest offer says.
    std::string text(std::size_t s) const { return s < texts_.size() ? texts_[s] : std::string(); }
    ~ReOffers() { takeBack(0, withdrawals_.size()); }

private:
    static std::string textOf(std::size_t s, int n)
    {
        return "(m" + std::to_string(s) + ") is sending a file(f" + std::to_string(n) + ".bin).";
    }

    std::vector<std::shared_ptr<PromptWithdrawal>> withdrawals_;
    std::vector<std::string> texts_;
    int rounds_ = 0, offers_ = 0;
};

bool offerStands(const ScreenOfPlaces& screen, const std::string& text)
{
    return std::any_of(screen.held.begin(), screen.held.end(), [&](const ScreenOfPlaces::Held& h) { return h.request.text == text; });
}

bool standsFor(const ScreenOfPlaces& screen, const std::string& who)
{
    return std::any_of(screen.held.begin(), screen.held.end(),
                       [&](const ScreenOfPlaces::Held& h) { return h.request.text == "(" + who + ") invites you."; });
}

using ReOffersFromEightMembers = FreshKeeper;

// A ninth sender's invitation was taken down to make room for the first offers; then the user's
// dialog moves aside and the screen has room for all. His box is back before any member offers
// again, and stays in sight at every look while the members go on offering every half second
// (each look after what a round asked has been handled).
TEST_F(ReOffersFromEightMembers, KeepNoNinthSendersBoxOutOfSightPastAPace)
{
    ScreenOfPlaces screen(8);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        ReOffers members;
        community.show(invitationFrom("friend", answers));
        members.round();
        ASSERT_FALSE(standsFor(screen, "friend"));
        ASSERT_EQ(community.waiting(), 1u) << "the friend's invitation was dropped";

        screen.places_ = 12;
        EXPECT_TRUE(test::waitUntil([&] { return standsFor(screen, "friend"); }, std::chrono::seconds(10)))
            << "the friend's box waits for the members to offer again";
        for (int look = 0; look < 20; ++look) {
            members.round();
            test::pumpPosted();
            EXPECT_TRUE(standsFor(screen, "friend")) << "not in sight at look " << look;
        }
    }
    test::pumpPosted();
    EXPECT_TRUE(answers.empty());
    community.closeAll();
    setPrompter(nullptr);
}

// The screen is full and guests' invitations wait behind the members' offers. A member's new
// offer takes his previous offer's place: a guest's box does not stand in it for a moment only to
// be taken down again by the new offer, and a round of offers costs the window a box an offer and
// one try of what waits.
class ReOffersOnAFullScreen : public ReOffersFromEightMembers, public ::testing::WithParamInterface<bool> {};

TEST_P(ReOffersOnAFullScreen, TakeTheirOwnPlaceAndBuildNoBoxForAnotherSender)
{
    ScreenOfPlaces screen(11);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        ReOffers members;
        for (const char* who : {"friend", "guest1", "guest2", "guest3"})
            community.show(invitationFrom(who, answers));
        members.round();
        test::pumpPosted();
        ASSERT_TRUE(standsFor(screen, "friend"));
        ASSERT_EQ(community.waiting(), 2u);
        for (int look = 0; look < 10; ++look) {
            const int built = screen.built, stood = screen.stood;
            members.round(GetParam());
            test::pumpPosted();
            EXPECT_EQ(screen.stood - stood, 8) << "boxes that stood for a round of eight offers, at look " << look;
            EXPECT_LE(screen.built - built, 9) << "boxes built for a round of eight offers, at look " << look;
            EXPECT_TRUE(standsFor(screen, "friend")) << "at look " << look;
        }
        EXPECT_EQ(community.waiting(), 2u) << "a guest's invitation was dropped";
    }
    test::pumpPosted();
    EXPECT_TRUE(answers.empty());
    community.closeAll();
    setPrompter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Offers, ReOffersOnAFullScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CancelledThenOfferedAMomentApart" : "OfferedAnewInOneBreath"; });

} // namespace
} // namespace kvo

namespace kvo {
namespace {

// Eight members' offers stand on a screen with room for more; half of them take their offers
// back to offer anew a moment later (a cancel, the events between handled, the new offer). The
// places they leave are held for their new offers, yet the invitations that come meanwhile
// stand at once in the room that is left, and so do the new offers: nothing waits for the
// retry, which here would come only after minutes.
TEST_F(ReOffersFromEightMembers, LeaveWhatComesMeanwhileStandingAtOnceWhereTheScreenHasRoom)
{
    setIntervalOverride(kFullScreenRetry.name, 600000);
    ScreenOfPlaces screen(20);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        ReOffers members;
        members.round();
        ASSERT_EQ(screen.held.size(), 8u);
        for (int look = 0; look < 3; ++look) {
            SCOPED_TRACE("look " + std::to_string(look));
            members.takeBack(0, 4);
            test::pumpPosted();
            const std::string who = "guest" + std::to_string(look);
            community.show(invitationFrom(who, answers));
            test::pumpPosted();
            EXPECT_TRUE(standsFor(screen, who)) << "the invitation waits while members offer anew: " << screen.notice();
            for (std::size_t s = 0; s < 4; ++s)
                members.offerAnew(s);
            test::pumpPosted();
            for (std::size_t s = 0; s < 8; ++s)
                EXPECT_TRUE(offerStands(screen, members.text(s))) << "m" << s << "'s new offer is not in sight";
        }
        EXPECT_EQ(community.waiting(), 0u);
        EXPECT_EQ(screen.notice(), "(no notice)");
    }
    test::pumpPosted();
    EXPECT_TRUE(answers.empty());
}

using ReOfferingMembers = FreshKeeper;

// A screen with room for five boxes: two invitations and four members' offers do not fit. The
// user answers one offer: a waiting invitation stands in the place he freed. The member whose
// offer he answered offers a new file, and the others go on offering anew: the invitation the
// user brought into sight stays in sight at every look; the new offer waits behind the other
// invitation, and the notice names its sender. The user answers another offer: the invitation
// that waited longer stands there, not the offer asked anew.
TEST_F(ReOfferingMembers, TakeNoBoxDownThatTheUserBroughtIntoSightByAnsweringAnother)
{
    ScreenOfPlaces screen(5);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    {
        community.show(invitationFrom("guest", answers));
        community.show(invitationFrom("friend", answers));
        ReOffers members(4);
        members.round();
        test::pumpPosted();
        ASSERT_EQ(community.waiting(), 2u) << "the offers took no invitation's place";

        screen.answer(members.text(0), PromptAnswer::No);
        test::pumpPosted();
        ASSERT_EQ(community.open(), 1u) << "nothing stood in the place the user freed";
        const std::string broughtBack = standsFor(screen, "guest") ? "guest" : "friend";
        ASSERT_TRUE(standsFor(screen, broughtBack));

        // A new sender's first question, which would make room: not at the cost of what the user
        // brought into sight. It waits until taken back.
        PromptRequest nia = timedQuestion("connect-request");
        nia.sender = "nia";
        nia.text = "Connect requested from (nia).";
        prompter().ask(nia, [](PromptAnswer) {});
        test::pumpPosted();
        EXPECT_TRUE(standsFor(screen, broughtBack)) << "a new sender's first question took down the box the user brought into sight";
        nia.withdrawal->withdraw();
        test::pumpPosted();

        members.offerAnew(0);
        test::pumpPosted();
        EXPECT_TRUE(standsFor(screen, broughtBack)) << "the new offer took down the box the user brought into sight";
        EXPECT_FALSE(offerStands(screen, members.text(0)));
        EXPECT_NE(screen.notice().find("\nm0"), std::string::npos) << "the notice does not name the waiting offer's sender: "
                                                                    << screen.notice();
        for (int look = 0; look < 5; ++look) {
            members.round(look % 2 == 1);
            test::pumpPosted();
            EXPECT_TRUE(standsFor(screen, broughtBack)) << "not in sight at look " << look;
            EXPECT_LE(outsideBoxesWaiting(), 2u) << "offers taken back still wait at look " << look;
        }

        const std::string waitedLonger = broughtBack == "guest" ? "friend" : "guest";
        std::string answeredOffer;
        for (std::size_t s = 1; s < 4 && answeredOffer.empty(); ++s)
            if (offerStands(screen, members.text(s)))
                answeredOffer = members.text(s);
        ASSERT_FALSE(answeredOffer.empty()) << "no other member's offer stands";
        screen.answer(answeredOffer, PromptAnswer::No);
        test::pumpPosted();
        EXPECT_TRUE(standsFor(screen, waitedLonger)) << "an offer asked anew went before the invitation that waited longer: "
                                                     << screen.notice();
        EXPECT_TRUE(standsFor(screen, broughtBack));
    }
    test::pumpPosted();
    EXPECT_TRUE(answers.empty());
}

// Invitations stand among four members' offers on a screen with no place to spare. A member's
// offer asked anew then finds no place: the user answered his last offer and a guest's
// invitation came into the place that freed, or the screen shrank (his dialog grew) as the
// members took their offers back to offer again. The offers that find no place wait and the
// notice names their senders; no invitation that stood is taken down for them, at that look or
// at any look while the members go on offering anew.
TEST_F(ReOfferingMembers, TakeNoStandingBoxDownButWaitNamedByTheNotice)
{
    struct Case {
        const char* what;
        // Brings about the offers asked anew that find no place; returns their senders.
        std::function<std::vector<std::string>(ScreenOfPlaces&, OutsideBoxes&, ReOffers&, std::vector<std::string>&)> comes;
    };
    const Case cases[] = {
        {"the user answered m0's offer and a guest's invitation took its place",
         [](ScreenOfPlaces& screen, OutsideBoxes& community, ReOffers& members, std::vector<std::string>& answers) {
             screen.answer(members.text(0), PromptAnswer::No);
             community.show(invitationFrom("guest", answers));
             members.offerAnew(0);
             return std::vector<std::string>{"m0"};
         }},
        {"the screen shrank as the members offered anew",
         [](ScreenOfPlaces& screen, OutsideBoxes&, ReOffers& members, std::vector<std::string>&) {
             screen.places_ = 3;
             members.round(true);
             return std::vector<std::string>{"m2", "m3"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOutsideBoxesAfresh();
        ScreenOfPlaces screen(5);
        setPrompter(&screen);
        std::vector<std::string> answers;
        OutsideBoxes community;
        {
            community.show(invitationFrom("friend", answers));
            ReOffers members(4);
            members.round();
            test::pumpPosted();
            ASSERT_EQ(screen.held.size(), 5u);
            ASSERT_EQ(community.waiting(), 0u);

            const std::vector<std::string> waiting = c.comes(screen, community, members, answers);
            test::pumpPosted();
            std::vector<std::string> invited;
            for (const char* who : {"friend", "guest"})
                if (standsFor(screen, who))
                    invited.push_back(who);
            EXPECT_EQ(community.open(), invited.size());
            EXPECT_EQ(community.waiting(), 0u) << "an invitation was taken down: " << screen.notice();
            for (const std::string& who : waiting)
                EXPECT_NE(screen.notice().find("\n" + who), std::string::npos)
                    << "the notice does not name " << who << ": " << screen.notice();
            for (int look = 0; look < 4; ++look) {
                members.round(look % 2 == 1);
                test::pumpPosted();
                for (const std::string& who : invited)
                    EXPECT_TRUE(standsFor(screen, who)) << who << "'s invitation is not in sight at look " << look;
            }
        }
        test::pumpPosted();
        EXPECT_TRUE(answers.empty());
        community.closeAll();
        setPrompter(nullptr);
    }
}

// On a full screen where nothing frees a place, the keeper tries what waits again on its own a
// pace after the screen was found full, then twice as long each time it still finds no place: a
// program whose boxes wait is not woken four times a second for as long as they wait.
TEST_F(WaitingBoxes, TryTheFullScreenAgainLessAndLessOften)
{
    setIntervalOverride(kFullScreenRetry.name, 50);
    ScreenOfPlaces screen(2);
    setPrompter(&screen);
    std::vector<std::string> answers;
    OutsideBoxes community;
    for (std::size_t i = 0; i < 4; ++i)
        community.show(invitationFrom(guest(i), answers));
    ASSERT_GT(community.waiting(), 0u);
    for (int wait : {50, 100, 200, 400, 800}) {
        ASSERT_TRUE(test::waitUntil([&] { return retryTimer() && retryTimer()->interval() == wait; }, std::chrono::seconds(10)))
            << "no retry after " << wait << " ms: " << (retryTimer() ? retryTimer()->interval() : -1);
    }
    // A place frees: what waits stands, and the next full screen is tried again a pace later.
    screen.places_ = 3;
    ASSERT_TRUE(test::waitUntil([&] { return community.open() == 2; }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::waitUntil([&] { return retryTimer() && retryTimer()->interval() == 50; }, std::chrono::seconds(10)))
        << "the retry did not start again at the pace once a box stood";
    community.closeAll();
    EXPECT_TRUE(answers.empty());
}

} // namespace
} // namespace kvo
