// File transfer between two sides joined in one process (transfer_pair.h): whole files of the
// sizes that matter, lost and damaged blocks, lost acknowledgements, cancel from either side,
// rejection, time-outs, refused names and the files a transfer leaves behind.
#include "transfer/file_name_guard.h"
#include "transfer/gzip_pack.h"
#include "transfer/receive_journal.h"
#include "kvo/peer_messages.h"
#include "kvo/text_codec.h"
#include "wire/media_segment.h"
#include "queues/reply_timeout_messages.h"
#include "transfer_pair.h"
#include "wire/wire_packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

using namespace kvo::peer;
using namespace kvo::peer::testing;
using kvo::PromptAnswer;

namespace {

class FileTransferTest : public ::testing::Test {
protected:
    TransferSide& sender() { return *pair.a; }
    TransferSide& receiver() { return *pair.b; }

    int send(const std::string& path, int mode = 0)
    {
        const int result = sender().transfer->SendFile(kPairSlot, path.c_str(), mode);
        pair.run();
        return result;
    }

    // Sends the file, accepts the offer and lets everything settle.
    void sendAccepted(const std::string& path)
    {
        ASSERT_EQ(send(path), SEND_FILE_STARTED);
        ASSERT_EQ(receiver().openDialogs.size(), 1u);
        receiver().answer(PromptAnswer::Yes);
    }

    std::string received(const std::string& name) const { return pair.b->downloadFolder() + name; }

    // A transfer of a 10-block file between the two sides of p, accepted and held at its third
    // block (lost on the wire), so that it is under way when the test ends it.
    void startHeldTransfer(TransferPair& p, int mode = 0)
    {
        const std::string source = sources.file("big.bin");
        writeNoise(source, 10 * 4096);
        p.dropBlock = [](int from, int number) { return from == 0 && number == 3; };
        ASSERT_EQ(p.a->transfer->SendFile(kPairSlot, source.c_str(), mode), SEND_FILE_STARTED);
        p.run();
        p.b->answer(PromptAnswer::Yes);
    }

    // Both sides are idle again: no pause held, none ended twice, no packed or partial file left.
    void expectSettled()
    {
        for (TransferSide* side : {&sender(), &receiver()}) {
            EXPECT_EQ(side->pauseDepth, 0);
            EXPECT_EQ(side->lowestPauseDepth, 0);
            EXPECT_FALSE(side->transfer->sending(kPairSlot));
            EXPECT_FALSE(side->transfer->receiving(kPairSlot));
            for (const std::string& name : filesIn(side->packedFolder()))
                ADD_FAILURE() << "packed file left: " << name;
            for (const std::string& name : filesIn(side->downloadFolder()))
                EXPECT_EQ(name.find(".BVZ"), std::string::npos) << "partial file left: " << name;
        }
    }

    kvo::test::TempDir sources;
    TransferPair pair;
};

struct SizeCase {
    const char* name;
    std::size_t packedSize; // 0: a 1 MiB source
    uint32_t blocks;        // blocks on the wire when nothing is lost
};

class TransferSizes : public FileTransferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TransferSizes, ReceivedFileIsTheSentOneAndBothSidesComplete)
{
    const SizeCase c = GetParam();
    std::string source = sources.file("noise.dat");
    if (c.packedSize)
        source = sourceWithPackedSize(sources.path(), c.packedSize);
    else
        writeNoise(source, 1 << 20);

    sendAccepted(source);

    EXPECT_EQ(readAll(received("noise.dat")), readAll(source));
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    EXPECT_EQ(receiver().notices.front(), std::make_pair(WM_ACSRYMNGR_RECEIVE_STARTED, intptr_t(0)));
    if (c.blocks) {
        EXPECT_EQ(sender().blocksPut, int(c.blocks));
    }
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_PROGRESS), sender().blocksPut);
    int percent = -1, sizeK = -1;
    sender().transfer->GetSndFileProgress(kPairSlot, &percent, &sizeK);
    EXPECT_EQ(percent, 100);
    if (c.packedSize) {
        EXPECT_EQ(sizeK, std::max<int>(1, int(c.packedSize / 1000)));
    } else {
        EXPECT_GE(sizeK, 1048);
    }
    receiver().transfer->GetRcvFileProgress(kPairSlot, &percent, &sizeK);
    EXPECT_EQ(percent, 100);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes,
                         ::testing::Values(SizeCase{"UnderOneBlock", 1000, 1}, SizeCase{"ExactlyTwoBlocks", 8192, 2},
                                           SizeCase{"TwoBlocksSecondShort", 5000, 2},
                                           SizeCase{"AFewBlocks", 3 * 4096 + 17, 4}, SizeCase{"OneMebibyte", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTransferTest, LostOrDamagedBlockIsSentAgain)
{
    const std::string source = sources.file("photo.jpg");
    writeNoise(source, 3 * 4096);
    // The second block is lost on the wire; the third arrives damaged.
    pair.dropBlock = [](int from, int number) { return from == 0 && number == 2; };
    pair.damageBlock = [](int from, int number) { return from == 0 && number == 4; };
    sendAccepted(source);
    EXPECT_FALSE(sender().noticed(WM_ACSRYMNGR_SEND_COMPLETED)) << "the lost block must be waited for";
    pair.advance(3500); // the block's answer runs out: it goes again
    EXPECT_EQ(readAll(received("photo.jpg")), readAll(source));
    EXPECT_EQ(sender().blocksPut, 6); // 4 blocks, one lost and one damaged sent again
    EXPECT_TRUE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_COMPLETED));
    EXPECT_TRUE(sender().noticed(WM_ACSRYMNGR_SEND_COMPLETED));
    expectSettled();
}

TEST_F(FileTransferTest, BlockNeverAcknowledgedEndsTheSendAsFailed)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 9000);
    pair.dropBlock = [](int from, int number) { return from == 0 && number >= 2; };
    sendAccepted(source);
    pair.advance(20 * 3000);
    EXPECT_EQ(sender().blocksPut, 1 + 1 + FILE_BLOCK_RESEND_LIMIT);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_FAILED), 1);
    // The receiver is told with 121 and ends its side.
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_CANCELLED), 1);
    EXPECT_FALSE(std::filesystem::exists(received("a.txt")));
    expectSettled();
}

TEST_F(FileTransferTest, LostEndAcknowledgementIsAnsweredAgain)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 100);
    int dropped = 0;
    pair.dropCommand = [&](int from, int32_t code) { return from == 1 && code == CTRL_FILE_DONE_ACK && dropped++ == 0; };
    sendAccepted(source);
    pair.advance(3500);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    expectSettled();
}

TEST_F(FileTransferTest, EndNeverAcknowledgedReportsFailureAndEndsThePause)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 100);
    pair.dropCommand = [](int from, int32_t code) { return from == 1 && code == CTRL_FILE_DONE_ACK; };
    sendAccepted(source);
    EXPECT_EQ(sender().pauseDepth, 1);
    pair.advance(12 * 3000);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_FAILED), 1);
    EXPECT_FALSE(sender().noticed(WM_ACSRYMNGR_SEND_COMPLETED));
    expectSettled();
}

TEST_F(FileTransferTest, CancelFromEitherSideEndsBothSides)
{
    for (bool bySender : {true, false}) {
        SCOPED_TRACE(bySender ? "sender cancels" : "receiver cancels");
        TransferPair fresh;
        startHeldTransfer(fresh, 1);
        EXPECT_EQ(fresh.b->notices.front(), std::make_pair(WM_ACSRYMNGR_RECEIVE_STARTED, intptr_t(1)));
        if (bySender)
            fresh.a->transfer->SendFileCancel(kPairSlot);
        else
            fresh.b->transfer->RcvFileCancel(kPairSlot);
        fresh.advance(4000);
        if (bySender) {
            EXPECT_TRUE(fresh.b->noticed(WM_ACSRYMNGR_RECEIVE_CANCELLED));
            EXPECT_FALSE(fresh.a->noticed(WM_ACSRYMNGR_SEND_FAILED));
        } else {
            EXPECT_TRUE(fresh.a->noticed(WM_ACSRYMNGR_SEND_CANCELLED));
            EXPECT_FALSE(fresh.b->noticed(WM_ACSRYMNGR_RECEIVE_FAILED));
        }
        for (TransferSide* side : {fresh.a.get(), fresh.b.get()}) {
            EXPECT_EQ(side->pauseDepth, 0);
            EXPECT_TRUE(filesIn(side->packedFolder()).empty());
            EXPECT_TRUE(filesIn(side->downloadFolder()).empty());
        }
    }
}

TEST_F(FileTransferTest, RejectedOrUnansweredOfferEndsTheSend)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 100);

    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    receiver().answer(PromptAnswer::No);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_REJECTED), 1);
    expectSettled();

    // The user leaves the dialog open: after 10 s it rejects by itself.
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    pair.advance(10500);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_REJECTED), 2);
    // The timed-out dialog is closed with its offer: no late click can be given on it.
    EXPECT_EQ(receiver().shownDialogs(), 0u);
    EXPECT_FALSE(receiver().transfer->receiving(kPairSlot));
    expectSettled();

    // The peer never answers the offer at all: after about 15 s the send fails.
    pair.dropCommand = [](int from, int32_t) { return from == 1; };
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    pair.advance(16500);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_FAILED), 1);
    EXPECT_EQ(sender().pauseDepth, 0);
}

// The user answers Yes at some moment around the offer's 10 s, the watchdog looking at the
// time-outs every 400 ms: a Yes on a dialog still shown always leads to the file; once the offer
// has run out its dialog is gone, so no Yes can be lost to a rejection.
struct AnswerMomentCase {
    const char* name;
    uint32_t answerAtMs;
};

class OfferAnswerMoment : public FileTransferTest, public ::testing::WithParamInterface<AnswerMomentCase> {};

TEST_P(OfferAnswerMoment, AYesOnAShownDialogAlwaysLeadsToTheFile)
{
    const std::string source = sources.file("photo.jpg");
    writeNoise(source, 9000);
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    ASSERT_EQ(receiver().shownDialogs(), 1u);
    pair.advance(GetParam().answerAtMs, 400);
    if (receiver().shownDialogs() == 1) {
        receiver().answer(PromptAnswer::Yes);
        pair.advance(3000);
        EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_REJECTED), 0);
        EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
        EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
        EXPECT_TRUE(std::filesystem::exists(received("photo.jpg")));
    } else {
        // Run out: rejected, as the offer's time says, and nothing left to click.
        EXPECT_GE(GetParam().answerAtMs, 10000u);
        EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_REJECTED), 1);
        EXPECT_THROW(receiver().answer(PromptAnswer::Yes), std::logic_error);
        EXPECT_FALSE(std::filesystem::exists(received("photo.jpg")));
    }
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(AroundTheTimeOut, OfferAnswerMoment,
                         ::testing::Values(AnswerMomentCase{"WellBefore", 4000}, AnswerMomentCase{"JustBefore", 9600},
                                           AnswerMomentCase{"AtTheTime", 10000}, AnswerMomentCase{"OneCheckLate", 10400},
                                           AnswerMomentCase{"TwoChecksLate", 10800},
                                           AnswerMomentCase{"WhileTheSenderStillWaits", 12000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTransferTest, SendFileRefusals)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 100);
    const std::string noExtension = sources.file("notes");
    writeNoise(noExtension, 100);
    EXPECT_EQ(sender().transfer->SendFile(9, source.c_str(), 0), SEND_FILE_BAD_SLOT);
    EXPECT_EQ(sender().transfer->SendFile(-1, source.c_str(), 0), SEND_FILE_BAD_SLOT);
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, noExtension.c_str(), 0), SEND_FILE_PACK_FAILED);
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, sources.file("missing.txt").c_str(), 0), SEND_FILE_PACK_FAILED);
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, "", 0), SEND_FILE_PACK_FAILED);
    // A folder with a dot does not lend an extension to a file without one.
    std::filesystem::create_directories(sources.file("v1.2"));
    writeNoise(sources.file("v1.2/notes"), 10);
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, sources.file("v1.2/notes").c_str(), 0), SEND_FILE_PACK_FAILED);
    // Paths longer than 255 characters are fine.
    const std::string deep = sources.path() + "/" + std::string(200, 'd') + "/" + std::string(120, 'e');
    std::filesystem::create_directories(deep);
    writeNoise(deep + "/long.txt", 10);
    EXPECT_EQ(send(deep + "/long.txt"), SEND_FILE_STARTED);
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_SEND_BUSY);
    EXPECT_EQ(receiver().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_STARTED)
        << "the receiver has not accepted yet";
    pair.run();
    sender().transfer->SendFileCancel(kPairSlot);
    receiver().transfer->SendFileCancel(kPairSlot);
    pair.advance(4000);
    EXPECT_TRUE(filesIn(sender().packedFolder()).empty());
    // The withdrawn offers' dialogs answer nothing any more.
    EXPECT_FALSE(receiver().transfer->receiving(kPairSlot));
    sender().openDialogs.clear();
    receiver().openDialogs.clear();

    sendAccepted(source);
    sender().connected = false;
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_NOT_CONNECTED);
    sender().connected = true;
    sender().hasWindow = false;
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_NO_WINDOW);
    EXPECT_TRUE(filesIn(sender().packedFolder()).empty());
}

TEST_F(FileTransferTest, SendingWhileAnotherSlotReceivesIsRefused)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 30000);
    pair.dropBlock = [](int, int number) { return number == 2; }; // keep the transfer running
    sendAccepted(source);
    EXPECT_EQ(receiver().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_RECEIVE_BUSY);
    // An offer that arrives while a transfer runs is rejected without a dialog.
    ControlCommand offer;
    offer.code = CTRL_FILE_OFFER;
    offer.fileOffer = {1, 0, "other.txt.BVZ"};
    receiver().transfer->onCommand(kPairSlot, offer);
    EXPECT_EQ(receiver().asked.size(), 1u);
}

TEST_F(FileTransferTest, DisconnectOrSlotResetEndsTheTransferOnBothSides)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "slot reset" : "disconnect");
        TransferPair fresh;
        startHeldTransfer(fresh);
        if (reset) {
            fresh.a->transfer->slotReset(kPairSlot);
            fresh.b->transfer->slotReset(kPairSlot);
            fresh.run();
        } else {
            fresh.a->transfer->endTransfer(kPairSlot);
            fresh.b->transfer->endTransfer(kPairSlot);
        }
        EXPECT_EQ(fresh.a->noticeCount(WM_ACSRYMNGR_SEND_FAILED), 1);
        EXPECT_EQ(fresh.b->noticeCount(WM_ACSRYMNGR_RECEIVE_FAILED), 1);
        for (TransferSide* side : {fresh.a.get(), fresh.b.get()}) {
            EXPECT_EQ(side->pauseDepth, 0);
            EXPECT_TRUE(filesIn(side->packedFolder()).empty());
            EXPECT_TRUE(filesIn(side->downloadFolder()).empty());
        }
    }
}

TEST_F(FileTransferTest, RepeatedAcceptSendsNoExtraBlock)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 3 * 4096);
    pair.dropBlock = [](int, int number) { return number == 1; };
    sendAccepted(source);
    ASSERT_EQ(sender().blocksPut, 1);
    ControlCommand again;
    again.code = CTRL_FILE_ACCEPT;
    sender().transfer->onCommand(kPairSlot, again);
    pair.run();
    EXPECT_EQ(sender().blocksPut, 1);
    pair.advance(3500);
    EXPECT_EQ(readAll(received("a.txt")), readAll(source));
}

TEST_F(FileTransferTest, FileNamesTravelInTheCodePageOfTheSystemsTexts)
{
    const std::string title = "\xec\x82\xac\xec\xa7\x84.txt"; // a Korean title, UTF-8 on disk
    const std::string source = sources.file(title);
    writeNoise(source, 100);
    ASSERT_NE(kvo::toAnsi(title), title);
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    ASSERT_EQ(receiver().asked.size(), 1u);
    EXPECT_EQ(receiver().asked[0].text, "(Al) is sending a file(" + title + ").");
    EXPECT_EQ(receiver().asked[0].yesText + "/" + receiver().asked[0].noText, "OK/Reject");
    char alias[128], name[512];
    receiver().transfer->GetRcvFileName(kPairSlot, alias, name);
    EXPECT_EQ(std::string(name), kvo::toAnsi(title)) << "handed out as the accessories keep texts";
    receiver().answer(PromptAnswer::Yes);
    EXPECT_EQ(readAll(received(title)), readAll(source));
}

TEST_F(FileTransferTest, AcknowledgementsAreRepeatedOnlyWhileNothingWaitsToGo)
{
    const std::string source = sources.file("a.txt");
    writeNoise(source, 4 * 4096);
    int blockAcks = 0;
    pair.dropCommand = [&](int from, int32_t code) {
        blockAcks += from == 0 && code == CTRL_FILE_BLOCK_OK_ACK;
        return false;
    };
    sendAccepted(source);
    EXPECT_EQ(blockAcks, 5 * 5);
    // Behind other commands each block is acknowledged once, so that the acknowledgements
    // cannot pile up ahead of the end of the transfer.
    blockAcks = 0;
    sender().commandsWaiting = true;
    sendAccepted(source);
    EXPECT_EQ(blockAcks, 5);
    EXPECT_EQ(readAll(received("a.txt")), readAll(source));
}

// ---- loss of single commands on the way ----

struct LossCase {
    const char* name;
    int from;     // 0 the sender's commands, 1 the receiver's
    int32_t code; // the command lost
    int first, last; // which of its copies (1 = the first that side sent)
};

class CommandLoss : public FileTransferTest, public ::testing::WithParamInterface<LossCase> {};

// Every command of a transfer can be lost once and the file still arrives whole: what was lost
// is sent again, and what arrives twice is answered again without moving anything on.
TEST_P(CommandLoss, FileArrivesWholeAndBothSidesComplete)
{
    const LossCase c = GetParam();
    const std::string source = sources.file("a.bin");
    writeNoise(source, 12 * 4096 + 99);
    int seen = 0;
    pair.dropCommand = [&](int from, int32_t code) {
        if (from != c.from || code != c.code)
            return false;
        ++seen;
        return seen >= c.first && seen <= c.last;
    };
    receiver().autoAnswer = PromptAnswer::Yes;
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    pair.advance(30000);
    EXPECT_GE(seen, c.first) << "the command was never sent";
    EXPECT_EQ(readAll(received("a.bin")), readAll(source));
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    EXPECT_EQ(receiver().asked.size(), 1u) << "a repeated offer opens no second dialog";
    EXPECT_FALSE(sender().noticed(WM_ACSRYMNGR_SEND_FAILED));
    EXPECT_FALSE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_FAILED));
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLoss,
    ::testing::Values(LossCase{"Offer", 0, CTRL_FILE_OFFER, 1, 1}, LossCase{"Accept", 1, CTRL_FILE_ACCEPT, 1, 1},
                      LossCase{"AcceptAcknowledgement", 0, CTRL_FILE_ACCEPT_ACK, 1, 5},
                      LossCase{"FirstBlockAnswer", 1, CTRL_FILE_BLOCK_OK, 1, 1},
                      LossCase{"MiddleBlockAnswer", 1, CTRL_FILE_BLOCK_OK, 6, 6},
                      LossCase{"LastBlockAnswer", 1, CTRL_FILE_BLOCK_OK, 13, 13},
                      LossCase{"TwoAnswersInARow", 1, CTRL_FILE_BLOCK_OK, 4, 5},
                      LossCase{"AnswerAcknowledgements", 0, CTRL_FILE_BLOCK_OK_ACK, 11, 15},
                      LossCase{"End", 0, CTRL_FILE_DONE, 1, 1}, LossCase{"EndAcknowledgement", 1, CTRL_FILE_DONE_ACK, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The receiver's answer to a block waits for its acknowledgement; when that never comes the
// answer is not sent again on its own: it would reach the sender after the sender moved on and
// count for the next block, which here was lost. The sender sends that block again instead.
TEST_F(FileTransferTest, UnacknowledgedAnswerDoesNotCountForTheNextBlock)
{
    const std::string source = sources.file("a.bin");
    writeNoise(source, 6 * 4096);
    // Every acknowledgement of the third block's answer is lost, and so is the fourth block.
    int acks = 0;
    pair.dropCommand = [&](int from, int32_t code) {
        if (from != 0 || code != CTRL_FILE_BLOCK_OK_ACK)
            return false;
        ++acks;
        return acks > 10 && acks <= 15;
    };
    // The fourth block is lost twice: its first copy sent again crosses the receiver's wait.
    pair.dropBlock = [](int from, int number) { return from == 0 && (number == 4 || number == 5); };
    sendAccepted(source);
    pair.advance(20000);
    EXPECT_EQ(readAll(received("a.bin")), readAll(source));
    EXPECT_EQ(sender().blocksPut, 7 + 2); // packed noise takes a seventh block
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
    expectSettled();
}

// Late copies of the acknowledgement of one block's answer reach the receiver after it answered
// the next block; that answer is lost. The block sent again is answered again, instead of being
// dropped as a repeat until the sender gives up.
TEST_F(FileTransferTest, BlockSentAgainAfterItWasWrittenIsAnsweredAgain)
{
    const std::string source = sources.file("a.bin");
    writeNoise(source, 8 * 4096 + 5);
    int acks = 0, answers = 0;
    pair.delayCommand = [&](int from, int32_t code) {
        if (from != 0 || code != CTRL_FILE_BLOCK_OK_ACK)
            return false;
        ++acks;
        return acks > 10 && acks <= 15; // the third block's
    };
    pair.dropCommand = [&](int from, int32_t code) { return from == 1 && code == CTRL_FILE_BLOCK_OK && ++answers == 4; };
    sendAccepted(source);
    pair.advance(20000);
    EXPECT_EQ(readAll(received("a.bin")), readAll(source));
    EXPECT_EQ(sender().blocksPut, 9 + 1); // nine blocks, the one whose answer was lost again
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_COMPLETED), 1);
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    expectSettled();
}

// While a receive runs, the kernel's send folder holds a note of the partial file; the note goes
// when the receive ends. A note left by a crash removes the file it names at the next start, and
// nothing else.
TEST_F(FileTransferTest, PartialReceivedFileIsNotedUntilTheReceiveEnds)
{
    const std::string source = sources.file("a.bin");
    writeNoise(source, 5 * 4096);
    const std::string note = receiver().packedFolder() + RECEIVE_JOURNAL_NAME;
    pair.dropBlock = [](int from, int number) { return from == 0 && number == 2; };
    sendAccepted(source);
    ASSERT_TRUE(receiver().transfer->receiving(kPairSlot));
    const std::vector<uint8_t> noted = readAll(note);
    EXPECT_EQ(std::string(noted.begin(), noted.end()), received("a.bin.BVZ"));
    pair.advance(3500);
    ASSERT_TRUE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_COMPLETED));
    EXPECT_FALSE(std::filesystem::exists(note));

    // What a crash leaves: the note, the partial file, and beside it files the kernel did not make.
    const std::string partial = received("b.bin.BVZ");
    writeNoise(partial, 100);
    writeNoise(received("mine.BVZ"), 100);
    ASSERT_TRUE(NoteReceiving(receiver().packedFolder(), partial));
    RemoveStalePartialReceive(receiver().packedFolder());
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_TRUE(std::filesystem::exists(received("mine.BVZ")));
    EXPECT_FALSE(std::filesystem::exists(note));
    // A note that names anything but a packed file of the kernel's naming removes nothing.
    for (const std::string& named : {received("a.bin"), receiver().packedFolder()}) {
        ASSERT_TRUE(NoteReceiving(receiver().packedFolder(), named));
        RemoveStalePartialReceive(receiver().packedFolder());
        EXPECT_TRUE(std::filesystem::exists(named));
    }
    std::filesystem::create_symlink(received("a.bin"), received("link.BVZ"));
    ASSERT_TRUE(NoteReceiving(receiver().packedFolder(), received("link.BVZ")));
    RemoveStalePartialReceive(receiver().packedFolder());
    EXPECT_TRUE(std::filesystem::exists(received("link.BVZ")));
    EXPECT_TRUE(std::filesystem::exists(received("a.bin")));
}

// Packing and unpacking are work the owner thread hands off: the send is under way (and the
// media pause held) while its file packs, and the receive stays busy until its file unpacked.
TEST_F(FileTransferTest, PackingAndUnpackingRunAsWorkWhoseEndIsPosted)
{
    const std::string source = sources.file("a.bin");
    writeNoise(source, 3 * 4096);
    sender().runner.hold = true;
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    EXPECT_TRUE(sender().runner.holding());
    EXPECT_TRUE(sender().transfer->sending(kPairSlot));
    EXPECT_EQ(sender().pauseDepth, 1);
    EXPECT_TRUE(receiver().asked.empty()) << "no offer before the file is packed";
    EXPECT_EQ(sender().transfer->SendFile(kPairSlot, source.c_str(), 0), SEND_FILE_SEND_BUSY);
    // A late copy of the refusal of an earlier offer finds no offer of this send to refuse.
    ControlCommand lateRefusal;
    lateRefusal.code = CTRL_FILE_REJECT;
    sender().transfer->onCommand(kPairSlot, lateRefusal);
    pair.run();
    EXPECT_TRUE(sender().transfer->sending(kPairSlot));
    EXPECT_FALSE(sender().noticed(WM_ACSRYMNGR_SEND_REJECTED));
    sender().runner.release();
    pair.run();
    ASSERT_EQ(receiver().asked.size(), 1u);

    receiver().runner.hold = true;
    receiver().answer(PromptAnswer::Yes);
    ASSERT_TRUE(receiver().runner.holding()) << "141 came: the unpacking waits";
    EXPECT_TRUE(sender().noticed(WM_ACSRYMNGR_SEND_COMPLETED));
    EXPECT_TRUE(receiver().transfer->receiving(kPairSlot));
    EXPECT_EQ(receiver().pauseDepth, 1);
    EXPECT_FALSE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_COMPLETED));
    // Another offer meanwhile is refused; a repeated 141 is answered.
    std::vector<int32_t> answers;
    pair.dropCommand = [&](int from, int32_t code) {
        if (from == 1)
            answers.push_back(code);
        return false;
    };
    ControlCommand end;
    end.code = CTRL_FILE_DONE;
    receiver().transfer->onCommand(kPairSlot, end);
    ControlCommand offer;
    offer.code = CTRL_FILE_OFFER;
    offer.fileOffer = {1, 0, "b.txt.BVZ"};
    receiver().transfer->onCommand(kPairSlot, offer);
    pair.run();
    EXPECT_EQ(answers, (std::vector<int32_t>{CTRL_FILE_DONE_ACK, CTRL_FILE_REJECT, CTRL_FILE_REJECT, CTRL_FILE_REJECT}));
    receiver().runner.release();
    pair.run();
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_COMPLETED), 1);
    EXPECT_EQ(readAll(received("a.bin")), readAll(source));
    expectSettled();
}

TEST_F(FileTransferTest, CancelWhilePackingStopsTheWorkAndLeavesNoFile)
{
    const std::string source = sources.file("a.bin");
    writeNoise(source, 3 * 4096);
    sender().runner.hold = true;
    ASSERT_EQ(send(source), SEND_FILE_STARTED);
    sender().transfer->SendFileCancel(kPairSlot);
    pair.advance(4000);
    EXPECT_EQ(sender().runner.cancels, 1);
    EXPECT_TRUE(receiver().asked.empty()) << "a cancelled packing offers nothing";
    EXPECT_TRUE(filesIn(sender().packedFolder()).empty());
    EXPECT_EQ(sender().pauseDepth, 0);
    // A send whose source vanished ends as failed once its packing ends.
    sender().runner.hold = false;
    const std::string gone = sources.file("gone.bin");
    writeNoise(gone, 100);
    sender().runner.hold = true;
    ASSERT_EQ(send(gone), SEND_FILE_STARTED);
    std::filesystem::remove(gone);
    sender().runner.release();
    pair.run();
    EXPECT_EQ(sender().noticeCount(WM_ACSRYMNGR_SEND_FAILED), 1);
    expectSettled();
}

TEST(ThreadPackRunner, WorkRunsOffTheCallingThreadAndCancelStopsIt)
{
    ThreadPackRunner runner;
    std::promise<std::pair<std::thread::id, PackResult>> first;
    std::thread::id worker;
    runner.run(
        [&worker](const std::atomic<bool>&) {
            worker = std::this_thread::get_id();
            return PackResult::Done;
        },
        [&](PackResult result) { first.set_value({worker, result}); });
    auto f = first.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [id, result] = f.get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(result, PackResult::Done);

    // Work that would never end by itself stops at the cancel, which returns once it has.
    std::atomic<int> ended{0};
    PackResult last = PackResult::Done;
    runner.run(
        [](const std::atomic<bool>& cancel) {
            while (!cancel)
                std::this_thread::yield();
            return PackResult::Cancelled;
        },
        [&](PackResult r) {
            last = r;
            ++ended;
        });
    runner.cancel();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(last, PackResult::Cancelled);
}

// A hostile offer announces more blocks than the receive size in K can count: refused.
TEST_F(FileTransferTest, OfferOfTooManyBlocksIsRefused)
{
    std::vector<int32_t> answers;
    pair.dropCommand = [&](int from, int32_t code) {
        answers.push_back(code);
        return from == 1;
    };
    for (int32_t blocks : {int32_t(FILE_OFFER_BLOCK_LIMIT) + 1, int32_t(600000000), INT32_MAX}) {
        answers.clear();
        ControlCommand command;
        command.code = CTRL_FILE_OFFER;
        command.fileOffer = {blocks, 0, "photo.jpg.BVZ"};
        receiver().transfer->onCommand(kPairSlot, command);
        pair.run();
        EXPECT_EQ(answers, (std::vector<int32_t>{CTRL_FILE_REJECT, CTRL_FILE_REJECT, CTRL_FILE_REJECT})) << blocks;
    }
    EXPECT_TRUE(receiver().asked.empty());
    ControlCommand largest;
    largest.code = CTRL_FILE_OFFER;
    largest.fileOffer = {int32_t(FILE_OFFER_BLOCK_LIMIT), 0, "photo.jpg.BVZ"};
    receiver().transfer->onCommand(kPairSlot, largest);
    pair.run();
    ASSERT_EQ(receiver().asked.size(), 1u);
    int percent = -1, sizeK = -1;
    receiver().transfer->GetRcvFileProgress(kPairSlot, &percent, &sizeK);
    EXPECT_GT(sizeK, 2000000000);
}

// ---- the receiving side against offers and blocks a peer makes up ----

class ForgedOffer : public FileTransferTest {
protected:
    void offer(const std::string& name, int32_t blocks = 1)
    {
        ControlCommand command;
        command.code = CTRL_FILE_OFFER;
        command.fileOffer = {blocks, 0, name};
        receiver().transfer->onCommand(kPairSlot, command);
        pair.run();
    }
    void deliverBlock(const std::vector<uint8_t>& record, uint32_t sequence)
    {
        std::vector<uint8_t> message(record.size() + 4);
        const std::size_t m = sealMessage(record.data(), record.size(), message);
        std::vector<uint8_t> segment(PACKET_MAX_SIZE);
        kvo::BoundedWriter out(segment);
        writeSegmentHead(out, {PACKET_FILE_DATA, int32_t(m + SEGMENT_EXTRA_HEAD), kPairSlot, 0, 1, sequence, 0});
        out.bytes(message.data(), m);
        receiver().fileIn.Put(segment.data());
        pair.run();
    }
    void end()
    {
        ControlCommand command;
        command.code = CTRL_FILE_DONE;
        receiver().transfer->onCommand(kPairSlot, command);
        pair.run();
    }
    // Answers the receiver sent back, by code.
    std::vector<int32_t> answers;
    void SetUp() override
    {
        pair.dropCommand = [this](int from, int32_t code) {
            if (from == 1)
                answers.push_back(code);
            return from == 1;
        };
    }
};

TEST_F(ForgedOffer, HostileNamesAreRejectedWithoutADialog)
{
    for (const char* name : {"", ".BVZ", "..BVZ", "...BVZ" /* title ".." */, "photo.jpg", "photo.jpg.BVZ.exe", "a\x01.BVZ", "a\x7f.BVZ",
                             "a\nb.BVZ"}) {
        SCOPED_TRACE(name);
        answers.clear();
        offer(name);
        EXPECT_EQ(answers, (std::vector<int32_t>{CTRL_FILE_REJECT, CTRL_FILE_REJECT, CTRL_FILE_REJECT}));
    }
    offer(std::string(300, 'n') + ".BVZ");
    EXPECT_TRUE(receiver().asked.empty());
    // Folders in front of the name are dropped: the file lands in the receive folder.
    answers.clear();
    offer("../../etc/passwd.BVZ");
    ASSERT_EQ(receiver().asked.size(), 1u);
    EXPECT_EQ(receiver().asked[0].text, "(Al) is sending a file(passwd).");
    receiver().answer(PromptAnswer::Yes);
    EXPECT_TRUE(std::filesystem::exists(received("passwd.BVZ")));
    char alias[128], name[512];
    receiver().transfer->GetRcvFileName(kPairSlot, alias, name);
    EXPECT_STREQ(alias, "Al");
    EXPECT_STREQ(name, "passwd");
}

TEST_F(ForgedOffer, NameGuardTable)
{
    struct Case {
        std::string offered;
        std::optional<std::string> vetted;
    } cases[] = {
        {"photo.jpg.BVZ", "photo.jpg.BVZ"},
        {"photo.jpg.bvz", "photo.jpg.bvz"},
        {"C:\\Users\\al\\photo.jpg.BVZ", "photo.jpg.BVZ"},
        {"a/b/../photo.BVZ", "photo.BVZ"},
        {std::string("x.BVZ\0/../../y.BVZ", 18), "x.BVZ"},
        {".bashrc.BVZ", ".bashrc.BVZ"},
        {"..", std::nullopt},
        {"../.BVZ", std::nullopt},
        {"dir/", std::nullopt},
        {"tab\t.BVZ", std::nullopt},
        {std::string(252, 'n') + ".BVZ", std::nullopt},
        {std::string(251, 'n') + ".BVZ", std::string(251, 'n') + ".BVZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(VetOfferedName(c.offered), c.vetted);
    }
}

TEST_F(ForgedOffer, LinkPlantedInTheReceiveFolderIsNotFollowed)
{
    const std::string outside = sources.file("outside.txt");
    writeNoise(outside, 10);
    const auto before = readAll(outside);
    std::filesystem::create_directories(receiver().downloadFolder());
    std::filesystem::create_symlink(outside, received("x.txt.BVZ"));
    offer("x.txt.BVZ");
    receiver().answer(PromptAnswer::Yes);
    EXPECT_EQ(answers.back(), CTRL_FILE_REJECT);
    EXPECT_EQ(readAll(outside), before);

    // A link where the unpacked file goes is replaced, its target left alone.
    std::filesystem::remove(received("x.txt.BVZ"));
    std::filesystem::create_symlink(outside, received("y.txt"));
    const std::string payload = sources.file("y.txt");
    writeNoise(payload, 50);
    const std::string packed = sources.file("y.gz");
    ASSERT_EQ(PackFile(payload, packed), PackResult::Done);
    offer("y.txt.BVZ");
    receiver().answer(PromptAnswer::Yes);
    deliverBlock(readAll(packed), 1);
    end();
    EXPECT_TRUE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_COMPLETED));
    EXPECT_FALSE(std::filesystem::is_symlink(received("y.txt")));
    EXPECT_EQ(readAll(received("y.txt")), readAll(payload));
    EXPECT_EQ(readAll(outside), before);
}

TEST_F(ForgedOffer, BlocksBeyondTheAnnouncedTotalAreNotWritten)
{
    offer("x.txt.BVZ", 1);
    receiver().answer(PromptAnswer::Yes);
    deliverBlock(std::vector<uint8_t>(4096, 1), 7);
    deliverBlock(std::vector<uint8_t>(4096, 2), 8);
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_FAILED), 1);
    EXPECT_EQ(answers.back(), CTRL_FILE_RECV_CANCEL);
    EXPECT_TRUE(filesIn(receiver().downloadFolder()).empty());
    EXPECT_EQ(receiver().pauseDepth, 0);
}

TEST_F(ForgedOffer, UnpackFailureReportsFailureAndEndsThePause)
{
    offer("x.txt.BVZ", 1);
    receiver().answer(PromptAnswer::Yes);
    EXPECT_EQ(receiver().pauseDepth, 1);
    deliverBlock(std::vector<uint8_t>(300, 'z'), 1); // no gzip stream
    end();
    EXPECT_EQ(receiver().noticeCount(WM_ACSRYMNGR_RECEIVE_FAILED), 1);
    EXPECT_FALSE(receiver().noticed(WM_ACSRYMNGR_RECEIVE_COMPLETED));
    EXPECT_TRUE(filesIn(receiver().downloadFolder()).empty());
    EXPECT_EQ(receiver().pauseDepth, 0);
    // The end is still acknowledged: the sender has nothing left to wait for.
    EXPECT_EQ(answers.back(), CTRL_FILE_DONE_ACK);
}

TEST_F(ForgedOffer, ExistingFileOfTheNameIsReplaced)
{
    std::filesystem::create_directories(receiver().downloadFolder());
    writeNoise(received("y.txt"), 5000, 3);
    const std::string payload = sources.file("y.txt");
    writeNoise(payload, 50);
    const std::string packed = sources.file("y.gz");
    ASSERT_EQ(PackFile(payload, packed), PackResult::Done);
    offer("y.txt.BVZ");
    receiver().answer(PromptAnswer::Yes);
    deliverBlock(readAll(packed), 1);
    end();
    EXPECT_EQ(readAll(received("y.txt")), readAll(payload));
    EXPECT_EQ(filesIn(receiver().downloadFolder()), std::vector<std::string>{"y.txt"});
}

} // namespace
