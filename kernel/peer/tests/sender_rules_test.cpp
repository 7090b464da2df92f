// The senders' rules on their own: a slot table, the send queues and a link that records what
// would have gone out, without sockets, windows or threads.
#include "kvo/clock.h"
#include "kvo/peer_messages.h"
#include "peer_intervals.h"
#include "queues/media_send_queue.h"
#include "queues/packet_rings.h"
#include "recording_poster.h"
#include "slots/slot_table.h"
#include "threads/sender_threads.h"
#include "wire/control_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

// Each manager window has its own handle, so notices can be sorted by the window they went to.
constexpr KvoHWnd AUDIO = 0xA0, LOCVIDEO = 0x1C, TEXT = 0x7E, WBRD = 0xB0, WESCORT = 0xE5, COMM = 0xC0;

// Slot table hooks that do nothing; the tests read the table and the link instead.
struct NoHooks : SlotTableHooks {
    void slotReset(int, const PeerSlot&) override {}
    void slotConnected(int) override {}
    void sendFlags(int, const FlagBytes&) override {}
};

// Reads a 32-bit word at any byte offset with memcpy, avoiding an unaligned or aliasing pointer
// cast.
int32_t wordAt(const uint8_t* packet, std::size_t offset)
{
    int32_t word;
    std::memcpy(&word, packet + offset, 4);
    return word;
}

// What would have gone out, in order.
class RecordingLink : public SenderLink {
public:
    // type is the packet's first word; code is the word right after the packet head, or 0 when the
    // packet is too short to hold one.
    struct Sent {
        Port port;
        int slot;
        int32_t type;
        int32_t code; // a control command's code
    };

    explicit RecordingLink(SlotTable& table) : table_(table) {}

    bool sendToSlot(Port port, int slot, const PeerSlot&, const void* data, std::size_t length) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.push_back({port, slot, wordAt(p, 0), length >= PACKET_HEAD_SIZE + 4 ? wordAt(p, PACKET_HEAD_SIZE) : 0});
        return true;
    }
    bool sendAnswer(const std::string& address, const void* data, std::size_t length) override
    {
        // Only the address and length are kept; the answer's bytes are not checked.
        answers.push_back(address);
        answerSizes.push_back(length);
        (void)data;
        return true;
    }
    void closeAndReset(int slot) override
    {
        events.push_back("reset " + std::to_string(slot));
        // Frees the slot in the table too, so tests can see inUse drop and the slot be taken
        // again.
        table_.ResetSlot(slot);
    }
    void peersChanged(int slot) override { events.push_back("peers changed " + std::to_string(slot)); }
    void awaitFileBlockAnswer(int slot) override { events.push_back("await block " + std::to_string(slot)); }

    // The slots that got packets of the type, in order; the record is then forgotten.
    std::vector<int> slotsOf(int32_t type)
    {
        // Splits the record: entries of the type yield their slots, and all others stay for later
        // calls.
        std::vector<int> slots;
        std::vector<Sent> rest;
        for (const Sent& s : sent) {
            if (s.type == type)
                slots.push_back(s.slot);
            else
                rest.push_back(s);
        }
        sent = rest;
        return slots;
    }

    std::vector<Sent> sent;
    std::vector<std::string> answers;
    std::vector<std::size_t> answerSizes;
    std::vector<std::string> events;

private:
    SlotTable& table_;
};

class SenderRulesTest : public ::testing::Test {
protected:
    SenderRulesTest()
    {
        windows.audio = AUDIO;
        windows.locVideo = LOCVIDEO;
        windows.text = TEXT;
        windows.wbrd = WBRD;
        windows.wescort = WESCORT;
        windows.comm = COMM;
        // Each queue is told its packet type; there is one camera-head queue per slot.
        video.SetMediaType(PACKET_VIDEO);
        voice.SetMediaType(PACKET_VOICE);
        text.SetMediaType(PACKET_TEXT);
        board.SetMediaType(PACKET_BOARD);
        wescort.SetMediaType(PACKET_WESCORT);
        midi.SetMediaType(PACKET_MIDI);
        file.SetMediaType(PACKET_FILE_DATA);
        for (CMediaSendQueue& q : cameraHead)
            q.SetMediaType(PACKET_CAMERA_HEAD);
    }
    // Clears overrides a test set, such as the disconnect pause, so they do not reach later tests.
    ~SenderRulesTest() override { kvo::clearIntervalOverrides(); }

    int connect(const std::string& user, const std::string& address, int32_t tcpMode = 0)
    {
        SlotClaim claim;
        // A requested slot is made connected at once, skipping the handshake.
        claim.state = SLOT_REQUESTED;
        claim.userId = user;
        claim.alias = user;
        claim.address = address;
        claim.tcpMode = tcpMode;
        const int slot = table.TakeSlot(claim);
        table.SetSlotState(slot, SLOT_CONNECTED);
        return slot;
    }

    static void put(CMediaSendQueue& queue, const std::string& record, const SelectiveSendInfo* targets = nullptr)
    {
        const SelectiveSendInfo all{};
        // A fatal assertion inside this helper only returns from put; the test itself goes on
        // after a failed Put.
        ASSERT_GT(queue.Put(record.data(), int(record.size()), targets ? targets : &all), 0);
    }
    static std::string chatLine(int32_t addressee, const std::string& line)
    {
        // The first four bytes hold the addressee slot in host byte order, followed by the text;
        // with SELF_SLOT as addressee the line is for everybody.
        std::string record(4, '\0');
        std::memcpy(record.data(), &addressee, 4);
        return record + line;
    }

    // The enable notices to a manager since the last call, as (message, value).
    std::vector<std::pair<uint32_t, intptr_t>> notices(KvoHWnd manager)
    {
        std::vector<std::pair<uint32_t, intptr_t>> out;
        for (const Posted& p : poster.take())
            if (p.window == manager)
                out.emplace_back(p.message, p.lParam);
        return out;
    }

    NoHooks hooks;
    RecordingPoster poster;
    ManagerWindows windows;
    // Members are built in declaration order: the table needs hooks, poster and windows. The link
    // needs the table, the context needs all four, and the senders come last.
    SlotTable table{hooks, poster, windows};
    RecordingLink link{table};
    CAddressedPacketRing answers;
    CSlotCommandRings control;
    HeartbeatOutbox heartbeats;
    CMediaSendQueue text, board, wescort, midi, file, voice;
    std::array<CMediaSendQueue, SLOT_COUNT> cameraHead;
    CVideoSendQueue video;
    SenderContext context{table, link, poster, windows};
    VoiceSender voiceSender{context, voice};
    // The main sender gets a pointer to the voice sender; the first test shows video held back
    // while the voice sender still has work.
    MainSender mainSender{context, MainSenderQueues{answers, control, heartbeats, text, cameraHead, board, wescort, midi, file, video},
                          &voiceSender};
};

TEST_F(SenderRulesTest, VideoWaitsWhileVoiceIsComing)
{
    const int peer = connect("bob", "10.0.0.7");
    put(voice, "voice one");
    // true means the voice sender sent something this cycle, which holds video back in the main
    // sender's next cycle.
    EXPECT_TRUE(voiceSender.Cycle());
    EXPECT_EQ(link.slotsOf(PACKET_VOICE), std::vector<int>{peer});

    put(video, "frame");
    mainSender.Cycle();
    EXPECT_TRUE(link.slotsOf(PACKET_VIDEO).empty()) << "video went out while voice was coming";
    EXPECT_TRUE(video.HasData()) << "the frame waits for its turn";

    // A voice cycle that finds nothing to send releases the held frame.
    EXPECT_FALSE(voiceSender.Cycle()) << "no voice left";
    mainSender.Cycle();
    EXPECT_EQ(link.slotsOf(PACKET_VIDEO), std::vector<int>{peer});
}

TEST_F(SenderRulesTest, ChatLineGoesOnlyToItsAddressee)
{
    const int bob = connect("bob", "10.0.0.7");
    const int carol = connect("carol", "10.0.0.8");
    const int dave = connect("dave", "10.0.0.9");
    // Selects bob and carol for the selective cases, leaving dave out.
    SelectiveSendInfo bobAndCarol{};
    bobAndCarol.selective = 1;
    bobAndCarol.target[bob] = bobAndCarol.target[carol] = 1;
    // A line for one addressee goes only to that slot; a selection can narrow the receivers but
    // never adds an addressee who is not in it.
    struct Case {
        const char* what;
        int32_t addressee;
        const SelectiveSendInfo* targets;
        std::vector<int> slots;
    } cases[] = {
        {"a line for everybody", SELF_SLOT, nullptr, {bob, carol, dave}},
        {"a line for everybody, to the selected", SELF_SLOT, &bobAndCarol, {bob, carol}},
        {"a line for carol", carol, nullptr, {carol}},
        {"a line for carol although bob is selected too", carol, &bobAndCarol, {carol}},
        {"a line for dave, who is not selected", dave, &bobAndCarol, {}},
    };
    for (const Case& c : cases) {
        put(text, chatLine(c.addressee, "hello"), c.targets);
        mainSender.Cycle();
        EXPECT_EQ(link.slotsOf(PACKET_TEXT), c.slots) << c.what;
        // Each line leaves the queue within the one cycle, even the line that reached no slot.
        EXPECT_FALSE(text.HasData()) << c.what;
    }
}

TEST_F(SenderRulesTest, GoodbyeIsRepeatedOverDatagramsAndFreesTheSlot)
{
    // Sets the TCP disconnect pause to 0 so the cycle does not wait on it.
    kvo::setIntervalOverride(kTcpDisconnectPause.name, 0);
    struct Case {
        const char* what;
        int32_t tcpMode;
        std::size_t copies;
    } cases[] = {{"over UDP", 0, 5}, {"over TCP", 1, 1}};
    for (const Case& c : cases) {
        const int peer = connect("bob", "10.0.0.7", c.tcpMode);
        std::vector<uint8_t> goodbye(PACKET_MAX_SIZE);
        ASSERT_GT(buildBareCommand(goodbye, peer, CTRL_DISCONNECT), 0u);
        // The command is tagged with the slot's occupancy, which ties it to the peer now in the
        // slot.
        control.Push(peer, goodbye.data(), table.slot(peer).occupancy);
        link.events.clear();
        mainSender.Cycle();
        std::size_t copies = 0;
        for (const RecordingLink::Sent& s : link.sent)
            copies += s.type == PACKET_CONTROL && s.code == CTRL_DISCONNECT && s.slot == peer ? 1 : 0;
        link.sent.clear();
        EXPECT_EQ(copies, c.copies) << c.what;
        // The slot is reset first and the change of peers reported after, in that order.
        EXPECT_EQ(link.events, (std::vector<std::string>{"reset " + std::to_string(peer),
                                                          "peers changed " + std::to_string(peer)}))
            << c.what;
        EXPECT_FALSE(table.slot(peer).inUse) << c.what;
    }
}

// A refusal to the peer of a slot ends the slot once it left: the user's refusal (7), and the
// "already connected" a reverse request in the name of a member another slot holds gets (10).
TEST_F(SenderRulesTest, ARefusalToTheSlotsPeerFreesTheSlotOnceItLeft)
{
    for (const int32_t code : {CTRL_REJECTED, CTRL_ALREADY_CONNECTED}) {
        SlotClaim claim;
        // A slot still asking over TCP, not yet connected.
        claim.state = SLOT_REQUESTING;
        claim.userId = "bob";
        claim.address = "10.0.0.9";
        claim.tcpMode = 1;
        const int peer = table.TakeSlot(claim);
        std::vector<uint8_t> refusal(PACKET_MAX_SIZE);
        ASSERT_GT(buildBareCommand(refusal, peer, code), 0u);
        control.Push(peer, refusal.data(), table.slot(peer).occupancy);
        link.events.clear();
        link.sent.clear();
        mainSender.Cycle();
        // The refusal goes out exactly once, even over TCP. The slot is then reset without a
        // peers-changed event, unlike after a goodbye.
        ASSERT_EQ(link.sent.size(), 1u) << code;
        EXPECT_EQ(link.sent[0].code, code);
        EXPECT_EQ(link.events, std::vector<std::string>{"reset " + std::to_string(peer)}) << code;
        EXPECT_FALSE(table.slot(peer).inUse) << code;
    }
}

// bob's goodbye was queued twice (the room left, then the lobby entered); the first freed his
// slot and carol took it before the second came out.
TEST_F(SenderRulesTest, AGoodbyeQueuedForASlotsEarlierPeerNeitherReachesNorFreesTheNextOne)
{
    const int bob = connect("bob", "10.0.0.7");
    std::vector<uint8_t> goodbye(PACKET_MAX_SIZE);
    ASSERT_GT(buildBareCommand(goodbye, bob, CTRL_DISCONNECT), 0u);
    control.Push(bob, goodbye.data(), table.slot(bob).occupancy);
    // Queued twice with bob's occupancy; the first cycle sends the first copy and frees the slot.
    control.Push(bob, goodbye.data(), table.slot(bob).occupancy);
    mainSender.Cycle();
    ASSERT_FALSE(table.slot(bob).inUse);
    const int carol = connect("carol", "10.0.0.8");
    ASSERT_EQ(carol, bob) << "carol takes the slot bob left";
    link.sent.clear();
    link.events.clear();
    // The second goodbye carries bob's occupancy, not carol's, so it must be neither sent nor
    // acted on.
    mainSender.Cycle();
    EXPECT_TRUE(link.slotsOf(PACKET_CONTROL).empty()) << "bob's goodbye went to carol";
    EXPECT_TRUE(link.events.empty()) << "carol's slot was reset by bob's goodbye";
    EXPECT_TRUE(table.slot(carol).inUse);
    EXPECT_STREQ(table.slot(carol).userId, "carol");
}

TEST_F(SenderRulesTest, MediaPauseHoldsVideoAndVoiceOnlyWhileItLasts)
{
    const int peer = connect("bob", "10.0.0.7");
    // The pause starts before video, voice, text and file data are queued.
    table.StartPause();
    put(video, "frame in the pause");
    put(voice, "voice in the pause");
    put(text, chatLine(SELF_SLOT, "text in the pause"));
    put(file, std::string(64, 'f'));
    // One cycle of each sender during the pause: text and file data go out, while video and voice
    // are dropped from their queues, not kept.
    voiceSender.Cycle();
    mainSender.Cycle();
    EXPECT_TRUE(link.slotsOf(PACKET_VOICE).empty()) << "voice left during the pause";
    EXPECT_TRUE(link.slotsOf(PACKET_VIDEO).empty()) << "video left during the pause";
    EXPECT_EQ(link.slotsOf(PACKET_TEXT), std::vector<int>{peer}) << "text goes on";
    EXPECT_EQ(link.slotsOf(PACKET_FILE_DATA), std::vector<int>{peer}) << "the file itself goes on";
    EXPECT_FALSE(video.HasData()) << "a frame of the pause would go out stale after it";
    EXPECT_FALSE(voice.HasData()) << "voice of the pause would go out stale after it";
    // A further cycle shows the dropped frame does not come back.
    mainSender.Cycle();
    EXPECT_TRUE(link.slotsOf(PACKET_VIDEO).empty());

    table.EndPause();
    put(video, "frame after");
    put(voice, "voice after");
    // This cycle sends the voice put after the pause.
    voiceSender.Cycle();
    voiceSender.Cycle(); // the queue is empty: video is no longer held back
    mainSender.Cycle();
    EXPECT_EQ(link.slotsOf(PACKET_VOICE), std::vector<int>{peer});
    EXPECT_EQ(link.slotsOf(PACKET_VIDEO), std::vector<int>{peer});
}

TEST_F(SenderRulesTest, EnablesAreOffForThePauseAndOnAgainAfterIt)
{
    connect("bob", "10.0.0.7");
    // One pass of both senders, voice first.
    const auto cycle = [&] {
        voiceSender.Cycle();
        mainSender.Cycle();
    };
    using N = std::vector<std::pair<uint32_t, intptr_t>>;
    // The first pass may post the starting enables; they are drained so that only changes are
    // checked.
    cycle();
    poster.take();
    EXPECT_TRUE(notices(AUDIO).empty());

    struct Step {
        const char* what;
        // The table change each step makes, called through the member pointer.
        void (SlotTable::*change)();
        N audio;
        N locVideo;
    } steps[] = {
        {"the pause starts", &SlotTable::StartPause,
         {{WM_AUDIOMNGR_PLAY_ENABLE, 0}, {WM_AUDIOMNGR_SEND_ENABLE, 0}}, {{WM_LOCVIDEOMNGR_SEND_ENABLE, 0}}},
        {"the pause ends", &SlotTable::EndPause,
         {{WM_AUDIOMNGR_PLAY_ENABLE, 1}, {WM_AUDIOMNGR_SEND_ENABLE, 1}}, {{WM_LOCVIDEOMNGR_SEND_ENABLE, 1}}},
    };
    for (const Step& s : steps) {
        (table.*s.change)();
        cycle();
        const std::vector<Posted> posted = poster.take();
        N audio, locVideo;
        // Only the audio and local video windows are checked; posts to other windows are ignored.
        for (const Posted& p : posted) {
            if (p.window == AUDIO)
                audio.emplace_back(p.message, p.lParam);
            if (p.window == LOCVIDEO)
                locVideo.emplace_back(p.message, p.lParam);
        }
        EXPECT_EQ(audio, s.audio) << s.what;
        EXPECT_EQ(locVideo, s.locVideo) << s.what;
        // A second pass with nothing changed must post no audio enable again.
        cycle();
        EXPECT_TRUE(notices(AUDIO).empty()) << s.what << ": reported once";
    }
}

} // namespace

// A stranger floods the program with requests from many addresses while a member asks: in the
// very next pass the member's answer goes out first and every answer waiting goes with it, each
// as the 16 bytes of its bare command.
TEST_F(SenderRulesTest, MembersAnswerGoesOutAtOnceBehindAFlood)
{
    // Every answer is ANSWER_MAX bytes long: the four words of a bare no-free-line command, then
    // zeros.
    std::vector<uint8_t> noLine(CAddressedPacketRing::ANSWER_MAX, 0);
    const int32_t words[] = {PACKET_CONTROL, 4, 0, CTRL_NO_FREE_LINE};
    std::memcpy(noLine.data(), words, sizeof words);
    // 2000 pushes over 200 distinct stranger addresses, each address pushed ten times; the last
    // argument is false here and true for the member's answer below.
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < 200; ++i)
            answers.Push("10.9." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1), noLine, false);
    auto connected = noLine;
    // Sets the first byte of the command word to the already-connected code.
    connected[PACKET_HEAD_SIZE] = CTRL_ALREADY_CONNECTED;
    ASSERT_TRUE(answers.Push("10.0.0.7", connected, true));

    mainSender.Cycle();
    ASSERT_FALSE(link.answers.empty());
    EXPECT_EQ(link.answers.front(), "10.0.0.7");
    // The flood is held to ANSWER_LIMIT answers with repeats of an address merged, and the whole
    // ring drains in one cycle, the member's answer first.
    EXPECT_EQ(link.answers.size(), CAddressedPacketRing::ANSWER_LIMIT) << "every answer waiting went in the one pass";
    EXPECT_EQ(std::set<std::string>(link.answers.begin(), link.answers.end()).size(), link.answers.size())
        << "one answer per address and kind";
    // Each answer leaves at the full length it was pushed with.
    for (std::size_t size : link.answerSizes)
        EXPECT_EQ(size, CAddressedPacketRing::ANSWER_MAX);
    EXPECT_EQ(answers.HasData(), 0);
}

// Peers came and went in a slot faster than the sender passes, each leaving commands behind; the
// command of the peer in the slot now goes out in the next pass, and nothing of the others.
TEST_F(SenderRulesTest, TheSlotsPeerIsAnsweredAtOnceBehindCommandsOfItsEarlierPeers)
{
    std::vector<uint8_t> accept(PACKET_MAX_SIZE);
    int slot = -1;
    // Forty strangers in turn take slot 0, each queueing an acceptance tagged with its occupancy
    // and then leaving at once.
    for (int peer = 0; peer < 40; ++peer) {
        slot = connect("stranger" + std::to_string(peer), "10.0.1." + std::to_string(peer + 1));
        ASSERT_EQ(slot, 0);
        ASSERT_GT(buildBareCommand(accept, slot, CTRL_ACCEPT), 0u);
        control.Push(slot, accept.data(), table.slot(slot).occupancy);
        table.ResetSlot(slot);
    }
    // The member takes the same slot and reuses the acceptance built for slot 0.
    ASSERT_EQ(connect("member", "10.0.0.30"), slot);
    control.Push(slot, accept.data(), table.slot(slot).occupancy);
    mainSender.Cycle();
    const std::vector<int> sent = link.slotsOf(PACKET_CONTROL);
    EXPECT_EQ(sent, std::vector<int>{slot}) << "the member's acceptance, and only that, went out";
    // All 41 queued commands leave the ring in the one cycle, and the forty left by earlier peers
    // are not sent.
    EXPECT_EQ(control.HasData(slot), 0);
}
