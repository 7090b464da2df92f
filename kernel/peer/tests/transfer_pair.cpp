/*
 * Implements the in-process pair: each TransferSide answers its FileTransfer's link calls by
 * queueing events on the shared TransferPair, with no socket or window involved. A command is
 * built into a packet and queued for the other side, or held in late_ until the clock's next step.
 * A block goes through this side's send queue, gets the slot word, and reaches the peer's inlet by
 * a queued action. run drains events_ in order and hands each to the target side as an action, a
 * command or a window message, and advance interleaves clock steps, late commands and both sides'
 * time-out checks.
 */
#include "transfer_pair.h"

#include "queues/reply_timeout_messages.h"
#include "segment_helpers.h"
#include "transport/socket_readers.h"
#include "wire/wire_packet.h"

#include <algorithm>
#include <stdexcept>

namespace kvo::peer::testing {

namespace {

// Window handles indexed by side index 0 or 1; post queues a message only when it is addressed to
// its own side's entry, so the two entries must differ.
constexpr KvoHWnd kWindowOf[2] = {0xA2, 0xB2};

} // namespace

// The queues and time-outs are bound to this side's window in kPairSlot before the transfer is
// built, so the FileTransfer made last sees a fully configured link; timeouts takes this side
// twice as its callback objects.
TransferSide::TransferSide(TransferPair& pair, int index)
    : timeouts(pair.clock, *this, *this)
    , fileIn(*this)
    , pair_(pair)
    , index_(index)
{
    fileOut.SetMediaType(PACKET_FILE_DATA);
    fileIn.SetInOrder();
    fileIn.SetDataMessage(WM_PEERCONN_FILE_DATA);
    fileIn.SetPendingLimit(PENDING_LIMIT_SMALL);
    fileIn.SetManagerWindow(0xACC);
    fileIn.SetSlotWindow(kPairSlot, kWindowOf[index]);
    timeouts.SetSlotWindow(kPairSlot, kWindowOf[index]);
    // The transfer gets runner, which runs pack work inline on the calling thread unless the test
    // sets hold.
    transfer = std::make_unique<FileTransfer>(*this, pair.clock, &runner);
    transfer->SetRcvFileSaveDir(downloadFolder().c_str());
}

TransferSide::~TransferSide()
{
    // Released first, while the runner, queues and link it refers to are still alive.
    transfer.reset();
}

bool TransferSide::slotConnected(int slot)
{
    // Only kPairSlot can report connected, and a test can clear connected to make it report false.
    return slot == kPairSlot && connected;
}

bool TransferSide::slotHasWindow(int slot)
{
    return slot == kPairSlot && hasWindow;
}

std::string TransferSide::peerAlias(int)
{
    return index_ == 0 ? "Bea" : "Al";
}

// slot is ignored: every slot-window message goes to this side's own window and becomes a queued
// message event for this side.
void TransferSide::postToSlotWindow(int slot, uint32_t message, intptr_t lParam)
{
    post(kWindowOf[index_], message, 0, lParam);
    (void)slot;
}

bool TransferSide::post(KvoHWnd window, uint32_t message, uintptr_t, intptr_t lParam)
{
    // Only this side's own window is queued, as a non-command event that run later hands to
    // transfer->onMessage; posts to any other window are dropped, and true is returned either way.
    if (window == kWindowOf[index_])
        pair_.events_.push_back({index_, false, message, lParam, {}, {}});
    return true;
}

void TransferSide::sendCommand(int slot, int32_t code)
{
    // Full-size buffer; sendPacket copies only as many bytes as packetSizeOf derives from the head
    // buildBareCommand writes.
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    buildBareCommand(packet, slot, code);
    sendPacket(slot, packet.data());
}

void TransferSide::sendPacket(int, const uint8_t* packet)
{
    // Reads the command code as a little-endian 32-bit word at offset 12, right after the 12-byte
    // head, so the drop and delay hooks can pick commands by code.
    const int32_t code = int32_t(packet[12] | packet[13] << 8 | packet[14] << 16 | packet[15] << 24);
    // A dropped command never reaches the peer, and nothing records the loss.
    if (pair_.dropCommand && pair_.dropCommand(index_, code))
        return;
    // Only the packet's real length is copied, so the queued event owns its bytes after the
    // caller's buffer is gone.
    const std::size_t size = packetSizeOf(std::span<const uint8_t>(packet, PACKET_MAX_SIZE));
    // A delayed command goes to late_, which advance moves to events_ only after its next clock
    // step. Either way the event targets the other side, 1 - index_.
    const bool late = pair_.delayCommand && pair_.delayCommand(index_, code);
    (late ? pair_.late_ : pair_.events_).push_back({1 - index_, true, 0, 0, std::vector<uint8_t>(packet, packet + size), {}});
}

void TransferSide::arm(int slot, int32_t key, uint32_t milliseconds)
{
    timeouts.Arm(slot, key, milliseconds);
}

void TransferSide::cancel(int slot, int32_t key)
{
    timeouts.Cancel(slot, key);
}

void TransferSide::setRetryBudget(int slot, int count)
{
    timeouts.SetRetryBudget(slot, count);
}

void TransferSide::putBlock(const uint8_t* data, int length, const SelectiveSendInfo& targets, bool replace)
{
    // Put takes replace as an int flag; takeMessage then drains the segments the queue cut the
    // block into.
    fileOut.Put(data, length, &targets, replace ? 1 : 0);
    // As the main sender: the block goes out whole, then its acknowledgement is awaited.
    for (Segment& segment : takeMessage(fileOut)) {
        // Numbered before the drop and damage hooks, so a dropped segment still uses up its number
        // and a resend gets a new one.
        const int number = ++blocksPut;
        if (pair_.dropBlock && pair_.dropBlock(index_, number))
            continue;
        if (pair_.damageBlock && pair_.damageBlock(index_, number))
            segment[SEGMENT_HEAD_SIZE + 10] ^= 0x5A;
        // Stamps kPairSlot into the slot word in place, so the receiving side files the segment
        // under the pair's slot.
        setSlotWord(segment, kPairSlot);
        TransferSide& peer = pair_.other(index_);
        // As the dispatcher: a repeat of the block handed out last is told to the slot window.
        pair_.events_.push_back({1 - index_, false, 0, 0, {}, [&peer, segment] {
                                     // The lambda owns a copy of the segment, so the bytes stay
                                     // valid until run executes it; only a non-negative result
                                     // from the inlet's Put leads to the post.
                                     if (peer.fileInlet.Put(segment.data()) >= 0)
                                         peer.postToSlotWindow(kPairSlot, WM_PEERCONN_FILE_DATA_REPEAT, 0);
                                 }});
    }
    // Armed once per putBlock, after every segment is queued; advance must move the clock past
    // 3000 ms for this wait to expire.
    timeouts.Arm(kPairSlot, KEY_FILE_BLOCK_ANSWER, 3000);
}

void TransferSide::acceptAnyNextBlock()
{
    fileIn.AcceptAnyNext();
}

int TransferSide::takeBlock(int slot, uint8_t* out, unsigned* length)
{
    int privateFlag = 0;
    // The private flag reported by Get is discarded.
    return fileIn.Get(slot, out, length, &privateFlag);
}

void TransferSide::notifyAccessories(uint32_t message, intptr_t lParam)
{
    notices.emplace_back(message, lParam);
}

void TransferSide::startPause()
{
    ++pauseDepth;
}

void TransferSide::endPause()
{
    // Keeps the lowest depth ever reached, so a test can spot an endPause without a matching
    // startPause, which drives the depth below zero.
    lowestPauseDepth = std::min(lowestPauseDepth, --pauseDepth);
}

void TransferSide::askUser(const PromptRequest& request, std::function<void(PromptAnswer)> done)
{
    asked.push_back(request);
    // With autoAnswer set, the answer is queued as an action for this side and runs in order from
    // run(), not at once; the request is still recorded in asked, but no dialog is opened.
    if (autoAnswer) {
        const PromptAnswer answer = *autoAnswer;
        pair_.events_.push_back({index_, false, 0, 0, {}, [done, answer] { done(answer); }});
        return;
    }
    openDialogs.push_back({std::move(done), request.withdrawal});
}

void TransferSide::answer(PromptAnswer answer)
{
    // Withdrawn dialogs at the front are discarded, so the answer goes to the oldest one still
    // shown.
    while (!openDialogs.empty() && !openDialogs.front().shown())
        openDialogs.pop_front();
    if (openDialogs.empty())
        throw std::logic_error("no offer dialog is shown");
    // The callback is taken and popped before it is called, so a done that opens a new dialog does
    // not find this one still queued.
    auto done = std::move(openDialogs.front().done);
    openDialogs.pop_front();
    done(answer);
    // Drains the queue, so everything the answer sets off has been handled when answer returns.
    pair_.run();
}

std::size_t TransferSide::shownDialogs() const
{
    std::size_t count = 0;
    for (const OpenDialog& dialog : openDialogs)
        count += dialog.shown() ? 1 : 0;
    return count;
}

std::string TransferSide::sendFolder()
{
    return packedFolder();
}

std::string TransferSide::defaultReceiveFolder()
{
    return root.path() + "/default/";
}

int TransferSide::noticeCount(uint32_t message) const
{
    return int(std::count_if(notices.begin(), notices.end(), [&](const auto& n) { return n.first == message; }));
}

// clock is declared before a and b, so it already exists when both sides are constructed with a
// reference to this pair.
TransferPair::TransferPair()
    : a(std::make_unique<TransferSide>(*this, 0))
    , b(std::make_unique<TransferSide>(*this, 1))
{
}

void TransferPair::run()
{
    // Bounded, so a transfer that loops forever fails the test instead of hanging it.
    for (int handled = 0; !events_.empty() && handled < 2000000; ++handled) {
        // Moved out and popped before it is handled, so events pushed by the handler land behind
        // it.
        Event event = std::move(events_.front());
        events_.pop_front();
        TransferSide& target = side(event.side);
        // An action runs whatever its side; the side only matters for commands and messages.
        if (event.action) {
            event.action();
        } else if (event.command) {
            // A packet that fails to parse, or is no control command, is dropped without notice.
            const auto view = parsePacket(event.packet);
            const auto command = view ? parseControlCommand(*view) : std::nullopt;
            if (command)
                target.transfer->onCommand(kPairSlot, *command);
        } else {
            // Otherwise the event is a slot-window message, delivered with wParam 0.
            target.transfer->onMessage(kPairSlot, event.message, 0, event.lParam);
        }
    }
}

void TransferPair::advance(uint32_t ms, uint32_t step)
{
    // Drains work already queued at the current time before the clock moves.
    run();
    // If step does not divide ms, the last step overshoots: ms 1000 with step 300 runs four steps,
    // 1200 ms in all.
    for (uint32_t passed = 0; passed < ms; passed += step) {
        clock.advance(step);
        events_.insert(events_.end(), std::make_move_iterator(late_.begin()), std::make_move_iterator(late_.end()));
        late_.clear();
        run();
        // Expiries are checked after the queue is drained, side a before side b, and the run after
        // them handles what the expiries posted within the same step.
        a->timeouts.CheckExpired(kPairSlot);
        b->timeouts.CheckExpired(kPairSlot);
        run();
    }
}

} // namespace kvo::peer::testing
