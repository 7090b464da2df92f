// The accessories' windows on the offscreen platform, against fakes of the kernels: the message
// window's checks and reply, the list of message windows, the mail compose dialog, the mail box,
// the file send and progress dialogs with the peer kernel's notices, and the exports' queue.
#include "acsry_test_support.h"
#include "file_send_dialog.h"
#include "kvo/display_text.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/server_protocol.h"
#include "kvo/text_codec.h"
#include "kvo/outside_boxes.h"
#include "kvo/testing/silent_prompter.h"
#include "kvo/testing/screenshot.h"
#include "kvoAcsry.h"
#include "mail_box_dialog.h"
#include "mail_send_dialog.h"
#include "mail_store.h"
#include "message_dialog.h"
#include "transfer_progress_dialog.h"
#include "waiting_messages_dialog.h"
#include "code_page_check.h"
#include "kvo/testing/label_fit.h"
#include "kvo/text_codec.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>

namespace fs = std::filesystem;

namespace kvo::acsry {
namespace {

using test::AcsryFixture;
using test::frameOf;
using test::payloadText;

// Looks a child up by its object name anywhere under the window, so the tests reach controls by
// name instead of through the dialogs' members; a null window gives null instead of being
// dereferenced.
template <class T>
T* child(QWidget* w, const char* name)
{
    return w ? w->findChild<T*>(name) : nullptr;
}

// Each test starts the accessories afresh in SetUp, so windows, boxes, hub notices and the fake
// server's request log begin empty and the counts below can be compared with zero or with a value
// taken earlier in the same test.
class Windows : public AcsryFixture {
protected:
    void SetUp() override { start(); }
    // Opens a message window addressed to the given user and fills its text without pressing
    // anything, so the caller decides when the checks and the send run.
    MessageDialog* openSend(const std::string& to, const std::string& text)
    {
        MessageDialog* w = manager().OpenMessageWindow(&to);
        child<QPlainTextEdit>(w, "text")->setPlainText(QString::fromStdString(text));
        return w;
    }
    // Counts every request in the fake server's log with the message code; the tests take
    // differences around one action, so that earlier sends in the same test do not count.
    std::size_t sentMessages() const
    {
        return std::size_t(std::count_if(server.requests.begin(), server.requests.end(),
                                         [](const ServerFrame& f) { return f.code == SRV_MESSAGE; }));
    }
    // Renders the widget offscreen and saves the picture under the screenshot folder; nothing is
    // asserted on it.
    void grab(QWidget* w, const char* name) { w->grab().save(kvo::test::screenshotPath(name)); }
};

// Four sends, each checked for one request or none, the box it shows, and whether its window stays
// listed: to oneself, 513 characters, a refusing peer, and 512 characters, the only one that goes
// out.
TEST_F(Windows, MessageSendChecksInOrder)
{
    // Scripts the fake server's reply to message requests; the tests treat reply 3 as accepted,
    // while the mail case further down answers 4 and gets a refusal box.
    server.answer(SRV_MESSAGE, 3);
    // The fake peer reports this user as refusing, which gives the third case its box.
    peer.rejecting = "cy";
    // to and text fill the window, sent tells whether a request must go out, and box is the one
    // text expected in a new box, or empty when none may appear.
    struct Case {
        std::string to, text;
        bool sent;
        std::string box;
    } cases[] = {
        {"ANA", "hi", false, "It is not possible to send a message to yourself."},
        {"ben", std::string(513, 'x'), false, ""},
        {"cy", "hi", false, "[cy] rejects to receive your message."},
        {"ben", std::string(512, 'x'), true, ""},
    };
    // Box and request counts are taken before each case, so each case is judged only by what it
    // added.
    for (const Case& c : cases) {
        const std::size_t boxes = prompter.asked().size(), before = sentMessages();
        MessageDialog* w = openSend(c.to, c.text);
        // The key is read first because a sent window leaves the list, and the key is then the
        // only way to look for it.
        const int key = w->key();
        // settle lets queued events and deferred deletions run, so a sent window is really gone
        // from the list before it is looked for.
        w->onSendOrReply();
        test::settle();
        EXPECT_EQ(sentMessages() - before, c.sent ? 1u : 0u) << c.to;
        const auto texts = boxTexts();
        // The 513-character case expects no box at all: a text over the bound is refused without
        // telling the user.
        EXPECT_EQ(texts.size() - boxes, c.box.empty() ? 0u : 1u) << c.to;
        if (!c.box.empty()) {
            EXPECT_EQ(texts.back(), c.box);
        }
        // A window counts as listed when any entry of the manager's list carries its key.
        const bool listed = std::any_of(manager().messageWindows().begin(), manager().messageWindows().end(),
                                        [&](const auto& e) { return e.key == key; });
        EXPECT_EQ(listed, !c.sent) << c.to; // a sent window is gone, every other one stays
    }
    // The last request is the 512-character send: the recipient, the byte 0x02, the kind letter A
    // and the text, closed by the byte 0x03; 512 going out and 513 not shows that the bound
    // includes 512.
    EXPECT_EQ(payloadText(server.requests.back()), "ben\x02" "A" + std::string(512, 'x') + "\x03");
}

// A request the fake server fails leaves the window listed with its text as typed, and shows
// exactly one box.
TEST_F(Windows, AMessageThatDidNotGoOutKeepsItsWindow)
{
    server.fail(SRV_MESSAGE);
    MessageDialog* w = openSend("ben", "hello");
    w->onSendOrReply();
    test::settle();
    ASSERT_EQ(manager().messageWindows().size(), 1u);
    EXPECT_EQ(child<QPlainTextEdit>(w, "text")->toPlainText(), "hello");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"The message was not sent."});
}

// Send stays disabled until both the recipient and the text are filled in; the recipient field
// also takes at most 20 characters.
TEST_F(Windows, SendButtonNeedsBothFields)
{
    MessageDialog* w = manager().OpenMessageWindow(nullptr);
    auto* send = child<QPushButton>(w, "send");
    EXPECT_FALSE(send->isEnabled());
    child<QLineEdit>(w, "userId")->setText("ben");
    EXPECT_FALSE(send->isEnabled());
    child<QPlainTextEdit>(w, "text")->setPlainText("x");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(child<QLineEdit>(w, "userId")->maxLength(), 20);
}

// A received message opens in Read mode with Reply and Close; Reply turns the same window into a
// send window that quotes the message, and the quote is shown but never sent.
TEST_F(Windows, ReplyQuotesTheReceivedMessageAtFullHeight)
{
    server.answer(SRV_MESSAGE, 3);
    // The fields are the date, the sender, the kind letter and the text, in the order frameOf
    // gives them for pushed messages further down.
    PushedMessage m{"2026-12-13 01:00", "ben", 'A', "See you at noon"};
    MessageDialog* w = manager().OpenReadWindow(m);
    EXPECT_EQ(w->mode(), MessageDialog::Read);
    EXPECT_EQ(child<QPushButton>(w, "send")->text(), "Reply");
    EXPECT_EQ(child<QPushButton>(w, "cancel")->text(), "Close");
    EXPECT_TRUE(child<QPlainTextEdit>(w, "text")->isReadOnly());
    EXPECT_EQ(child<QPlainTextEdit>(w, "text")->toPlainText(), "See you at noon");
    // The date is taken from the window instead of being built here, so the quote is compared with
    // whatever format the window shows.
    const QString shownDate = child<QLineEdit>(w, "date")->text();
    EXPECT_FALSE(w->quoteShown());
    // The height before Reply is kept to prove that showing the quote makes the window taller.
    const int shortHeight = w->height();
    grab(w, "acsry_message_read.png");

    w->onSendOrReply();
    EXPECT_EQ(w->mode(), MessageDialog::Send);
    EXPECT_TRUE(w->quoteShown());
    EXPECT_GT(w->height(), shortHeight);
    // The quote is a banner line, the shown date and the original text, joined with CR LF.
    EXPECT_EQ(w->quote(), "*********Original Message*********\r\nDate : " + shownDate + "\r\nSee you at noon");
    EXPECT_TRUE(child<QPlainTextEdit>(w, "text")->toPlainText().isEmpty());
    // Reply addresses the window back to the sender and leaves the text box empty for the answer.
    EXPECT_EQ(child<QLineEdit>(w, "userId")->text(), "ben");
    child<QPlainTextEdit>(w, "text")->setPlainText("On my way");
    grab(w, "acsry_message_reply.png");
    w->onSendOrReply();
    // Only the typed answer goes out, with kind A, even though the quote is on screen.
    EXPECT_EQ(payloadText(server.requests.back()), "ben\x02" "AOn my way\x03"); // the quote stays out
}

// 400 combining acute marks after "a" are cut down to kMaxCombiningMarks, and the right-to-left
// override that is never closed gets a U+202C added after "reversed".
TEST_F(Windows, AReceivedMessageIsShownCheapToLayOut)
{
    // Where the code page is UTF-8 a sender can put any character in a message: an accent
    // storm and an override left open are shown cut and closed, the words as sent.
    kvo::setCodePage("UTF-8");
    // The text holds 400 copies of the two UTF-8 bytes of U+0301, then U+202E and the word.
    std::string storm = "hello a";
    for (int i = 0; i < 400; ++i)
        storm += "\xCC\x81"; // U+0301
    storm += "\xE2\x80\xAE" "reversed"; // U+202E, never closed
    MessageDialog* w = manager().OpenReadWindow(PushedMessage{"2026-12-13 01:00", "ben", 'A', storm});
    // The code page goes back before the text is read, so the comparison shows that the text was
    // decoded when the window opened.
    kvo::setCodePage("CP949");
    const QString shown = child<QPlainTextEdit>(w, "text")->toPlainText();
    EXPECT_EQ(shown, QString::fromStdU16String(u"hello a" + std::u16string(kvo::kMaxCombiningMarks, u'\u0301') +
                                                u"\u202Ereversed\u202C"));
}

// Closing two of three windows leaves only the third listed, and a window opened afterwards gets a
// key that the surviving window does not have.
TEST_F(Windows, ClosedWindowsLeaveTheListAndKeysStayUnique)
{
    std::vector<MessageDialog*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(manager().OpenMessageWindow(nullptr));
    // reject closes the window; the list drops it only once settle has run the deferred removal.
    w[1]->reject();
    w[0]->reject();
    test::settle();
    ASSERT_EQ(manager().messageWindows().size(), 1u);
    EXPECT_EQ(manager().messageWindows()[0].window, w[2]);
    MessageDialog* fresh = manager().OpenMessageWindow(nullptr);
    std::set<int> keys;
    for (const auto& e : manager().messageWindows())
        keys.insert(e.key);
    // Two distinct keys among two entries: the fresh window's key differs from the survivor's.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(manager().messageWindows().back().window, fresh);
}

// Six pushed messages, one for each pair of kind letter and reject mode in the table, each checked
// for new windows, boxes, automatic answers and queued first messages.
TEST_F(Windows, PushedMessagesByKindAndRejectMode)
{
    server.answer(SRV_MESSAGE, 3);
    struct Case {
        char kind;
        bool reject;
        // windows, boxes, answers and firstMessages are what one push must add: with reject mode
        // on, an A gets an automatic answer instead of a window; an R shows a box in either mode;
        // an F is queued; a Q opens a window.
        int windows, boxes, answers, firstMessages;
    } cases[] = {
        {'A', false, 1, 0, 0, 0}, {'A', true, 0, 0, 1, 0}, {'R', false, 0, 1, 0, 0},
        {'R', true, 0, 1, 0, 0},  {'F', true, 0, 0, 0, 1}, {'Q', false, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Reject mode is a field of the shared module, so each case sets it before its push.
        acsryModule().rejectMode = c.reject;
        const std::size_t windows = manager().messageWindows().size(), boxes = prompter.asked().size();
        const std::size_t answers = sentMessages(), first = acsryModule().firstMessages.size();
        // Each push carries three fields: a date, the sender ben, and the kind letter followed by
        // the text.
        server.pushes.push_back(frameOf(0x0D, 6, {"2026-12-13", "ben", std::string(1, c.kind) + "text %s%n"}));
        // One arrival notice takes one queued push and handles it at once, so the counts can be
        // read right after the call.
        manager().onMessage(kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
        EXPECT_EQ(manager().messageWindows().size() - windows, std::size_t(c.windows)) << c.kind << c.reject;
        EXPECT_EQ(prompter.asked().size() - boxes, std::size_t(c.boxes)) << c.kind;
        EXPECT_EQ(sentMessages() - answers, std::size_t(c.answers)) << c.kind;
        EXPECT_EQ(acsryModule().firstMessages.size() - first, std::size_t(c.firstMessages)) << c.kind;
    }
    // The last box comes from the R cases: the sender's refusal, named in brackets.
    EXPECT_EQ(boxTexts().back(), "[ben] rejects to receive your message.");
    const auto answer = std::find_if(server.requests.begin(), server.requests.end(),
                                     [](const ServerFrame& f) { return f.code == SRV_MESSAGE; });
    // The automatic answer from the A case in reject mode goes back to the sender with kind R and
    // the refusal text, framed like any other message.
    EXPECT_EQ(payloadText(*answer), "ben\x02R[ben] rejects to receive your message.\x03");
    test::settle();
    // After settle the hub has been told of the two windows the A and Q cases opened, and of the
    // one queued first message.
    EXPECT_EQ(hub.count(WM_HUB_MESSAGE_WINDOW_OPENED), 2u);
    EXPECT_EQ(hub.count(WM_HUB_FIRST_MESSAGE_QUEUED), 1u);
    // Nothing queued: the notice is ignored; the other pushes are taken and dropped.
    manager().onMessage(kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
    // The four other notices each take the queued push without opening a window, so the push list
    // is empty after each and the two windows are all that remain.
    for (uint32_t notice : {kvo::server::WM_ACSRYMNGR_SERVER_SEGMENT, kvo::server::WM_ACSRYMNGR_MAIL_SEGMENT,
                            kvo::server::WM_ACSRYMNGR_MAIL_BODY, kvo::server::WM_ACSRYMNGR_SHOW_MAILBOX}) {
        server.pushes.push_back(frameOf(0x0D, 6, {"d", "ben", "Ahello"}));
        manager().onMessage(notice, 0, 0);
        EXPECT_TRUE(server.pushes.empty());
    }
    EXPECT_EQ(manager().messageWindows().size(), 2u);
}

// A flood of refusals from many senders, each sender's repeated: one box a sender, none runs a
// loop of its own, and past the bound one notice counts whose refusals were not shown.
TEST_F(Windows, AFloodOfRefusalsStandsAsOneBoxASender)
{
    // The silent prompter records boxes without waiting for an answer, so 1500 refusals can be
    // delivered in one pump; the fixture's prompter is put back before the checks.
    kvo::test::SilentPrompter boxes;
    setPrompter(&boxes);
    // 300 senders over 5 rounds make 1500 refusal pushes, each with its own posted notice, so
    // every sender refuses five times.
    const int senders = 300;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < senders; ++i) {
            server.pushes.push_back(frameOf(0x0D, 6, {"d", "u" + std::to_string(i), "Rno"}));
            kvo::postMessage(manager().hwnd(), kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
        }
    }
    // Every posted notice is delivered here, after all of them were queued.
    kvo::test::pumpPosted();
    setPrompter(&prompter);
    EXPECT_TRUE(server.pushes.empty());
    // Counts the refusal boxes, and the boxes with u0's text among them.
    std::size_t refusals = 0, u0 = 0;
    for (const auto& asked : boxes.asked()) {
        refusals += asked.kind == REFUSAL_NOTICE;
        u0 += asked.text == "[u0] rejects to receive your message.";
    }
    // Exactly kOpenBoxes refusal boxes are shown, however many refusals arrive, and u0's five
    // refusals give one box.
    EXPECT_EQ(refusals, kvo::kOpenBoxes);
    EXPECT_EQ(u0, 1u) << "u0's repeats merged into his box";
    // The rest wait their turn, each sender once, as far as the waiting list holds, under one
    // notice that names the first of them.
    EXPECT_EQ(kvo::outsideBoxesWaiting(), std::min(static_cast<std::size_t>(senders) - kvo::kOpenBoxes, kvo::kWaitingBoxes));
    ASSERT_FALSE(boxes.asked().empty());
    // The last box asked is the not-shown notice, and its text must contain "u12".
    EXPECT_EQ(boxes.asked().back().kind, kvo::kNotShownNotice);
    EXPECT_NE(boxes.asked().back().text.find("u12"), std::string::npos) << boxes.asked().back().text;
}

// Arriving messages open read windows up to a bound; the rest wait in a list the user opens one
// by one, and past its own bound the oldest waiting ones go and the list says how many. First
// messages, which nobody may take, are bounded too.
TEST_F(Windows, ArrivingMessagesAreBoundedInWindowsAndInTheWaitingList)
{
    // Pushes count messages from the senders u<from> onward, each with the given kind letter, and
    // handles each one right away.
    auto arrive = [&](int count, char kind, int from) {
        for (int i = from; i < from + count; ++i) {
            server.pushes.push_back(frameOf(0x0D, 6, {"2026-12-13", "u" + std::to_string(i), kind + std::string("hi")}));
            manager().onMessage(kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
        }
    };
    // Five more than the bound: kOpenReadWindowLimit windows open, the other five wait, and the
    // waiting list is shown with its Open button off.
    arrive(int(kOpenReadWindowLimit) + 5, 'A', 0);
    EXPECT_EQ(manager().messageWindows().size(), kOpenReadWindowLimit);
    ASSERT_EQ(manager().waitingMessages().messages().size(), 5u);
    WaitingMessagesDialog* list = manager().waitingDialog();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->list()->count(), 5);
    EXPECT_FALSE(child<QPushButton>(list, "open")->isEnabled());
    // With the most read windows open, opening a waiting message gives no window.
    EXPECT_EQ(manager().OpenWaitingMessage(0), nullptr); // no room while the most are open

    // kWaitingMessageLimit more senders from u100 make 5 plus the limit waiting, which is 5 over
    // the bound, so the 5 oldest go and u100 is at the front.
    arrive(int(kWaitingMessageLimit), 'A', 100);
    EXPECT_EQ(manager().messageWindows().size(), kOpenReadWindowLimit);
    EXPECT_EQ(manager().waitingMessages().messages().size(), kWaitingMessageLimit);
    EXPECT_EQ(list->list()->count(), int(kWaitingMessageLimit));
    EXPECT_EQ(manager().waitingMessages().dropped(), 5u);
    // The list tells how many were dropped, with the count in the text.
    EXPECT_EQ(list->droppedLine(), "5 older messages were dropped: too many were waiting.");
    EXPECT_EQ(manager().waitingMessages().messages().front().sender, "u100"); // the oldest went
    grab(list, "acsry_waiting_messages.png");

    // Closing a read window lets the user open the next waiting one, in order.
    manager().messageWindows().front().window->reject();
    // settle lets the closed window leave the list; only then is there room, and Open is enabled.
    test::settle();
    EXPECT_TRUE(child<QPushButton>(list, "open")->isEnabled());
    // Open takes the front of the waiting list, u100, into a new read window, and the list shrinks
    // by one.
    list->onOpen();
    EXPECT_EQ(manager().messageWindows().size(), kOpenReadWindowLimit);
    EXPECT_EQ(child<QLineEdit>(manager().messageWindows().back().window, "userId")->text(), "u100");
    EXPECT_EQ(list->list()->count(), int(kWaitingMessageLimit) - 1);

    // The user's own send windows do not count against the read windows' bound.
    EXPECT_TRUE(manager().OpenMessageWindow(nullptr));

    // Ten more first messages than the bound, from u1000: the queue keeps kFirstMessageLimit of
    // them, the oldest ten go, and u1010 is at the front.
    arrive(int(kFirstMessageLimit) + 10, 'F', 1000);
    EXPECT_EQ(acsryModule().firstMessages.size(), kFirstMessageLimit);
    EXPECT_STREQ(acsryModule().firstMessages.front().data(), "u1010");
}

// An entry holds the sender from offset 0 and the text from offset 64; the call's result says
// whether entries remain after the one it copied, not whether it copied one.
TEST_F(Windows, FirstMessagesQueueInOrder)
{
    char entry[FIRST_MESSAGE_ENTRY_SIZE];
    // The 0x55 fill shows whether the call writes into the entry at all.
    std::memset(entry, 0x55, sizeof entry);
    // With nothing queued the call gives 0 and writes nothing.
    EXPECT_EQ(BvAcsry_GetFirstMsg(entry), 0);
    EXPECT_EQ(uint8_t(entry[0]), 0x55); // left as it was
    for (const char* text : {"Ffirst", "Fsecond"}) {
        server.pushes.push_back(frameOf(0x0D, 6, {"d", "ben", text}));
        manager().onMessage(kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
    }
    // Two queued: the first call copies ben and "first" and gives nonzero, since "second" remains;
    // the next call copies "second" and gives 0, since none remain.
    EXPECT_NE(BvAcsry_GetFirstMsg(entry), 0);
    EXPECT_STREQ(entry, "ben");
    EXPECT_STREQ(entry + 64, "first");
    EXPECT_EQ(BvAcsry_GetFirstMsg(entry), 0);
    EXPECT_STREQ(entry + 64, "second");

    // An outgoing first message is sent with kind F, framed like a normal message, and the call
    // gives 1 on the scripted reply 3.
    server.answer(SRV_MESSAGE, 3);
    char out[FIRST_MESSAGE_ENTRY_SIZE] = {};
    std::strcpy(out, "ben");
    std::strcpy(out + 64, "Hello there");
    EXPECT_EQ(BvAcsry_PutFirstMsg(out), 1);
    EXPECT_EQ(payloadText(server.requests.back()), "ben\x02" "FHello there\x03");
}

// Sending goes out only within the title and body bounds, as two requests (header, then body); a
// refused send leaves the dialog open with a box.
TEST_F(Windows, ComposeSendsOnlyWithinLimitsAndStaysWhenRefused)
{
    // Builds a compose dialog on the stack with the recipient and title, fills the body, presses
    // Send, and tells whether the dialog accepted.
    auto run = [&](const std::string& to, const std::string& title, const std::string& body) {
        MailSendDialog dialog(acsryModule(), to, title);
        child<QPlainTextEdit>(&dialog, "body")->setPlainText(QString::fromStdString(body));
        dialog.onSend();
        return dialog.result() == QDialog::Accepted;
    };
    server.answer(SRV_MAIL_SEND, 3);
    server.answer(SRV_MAIL_BODY, 3);
    // "[Re]" and 47 characters make a 51-character title, which is refused, and a 2049-character
    // body is refused too; neither sends a request.
    EXPECT_FALSE(run("ben", "[Re]" + std::string(47, 't'), "body"));
    EXPECT_FALSE(run("ben", "T", std::string(2049, 'b')));
    EXPECT_TRUE(server.requests.empty());
    // A 50-character title goes, so the title's bound includes 50; the header holds the recipient,
    // 0x02, the title and 0x03, and the body ends with 0x03.
    EXPECT_TRUE(run("ben", std::string(50, 't'), "body"));
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(payloadText(server.requests[0]), "ben\x02" + std::string(50, 't') + "\x03");
    EXPECT_EQ(payloadText(server.requests[1]), "body\x03");
    // Reply 4 to the header is taken as a refusal: the dialog does not accept and shows a single
    // box.
    server.answer(SRV_MAIL_SEND, 4);
    EXPECT_FALSE(run("nobody", "T", "body"));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"The mail was not sent."});

    // Send needs the recipient, the title and the body; the first two alone leave it off.
    MailSendDialog dialog(acsryModule(), "", "");
    auto* send = child<QPushButton>(&dialog, "send");
    EXPECT_FALSE(send->isEnabled());
    child<QLineEdit>(&dialog, "recipient")->setText("ben");
    child<QLineEdit>(&dialog, "title")->setText("Hi");
    EXPECT_FALSE(send->isEnabled());
    child<QPlainTextEdit>(&dialog, "body")->setPlainText("Body");
    EXPECT_TRUE(send->isEnabled());
}

// Messages and mail travel in the code page of the system's texts: a text it cannot carry is not
// sent mangled; the user is told which characters, keeps the text, and can send it changed.
TEST_F(Windows, TextTheCodePageCannotCarryIsNotSentAndTheUserIsToldWhich)
{
    // The same text is refused in the message window and in compose, and the box names each
    // character the code page cannot carry.
    server.answer(SRV_MESSAGE, 3);
    server.answer(SRV_MAIL_SEND, 3);
    server.answer(SRV_MAIL_BODY, 3);
    const std::string greeting = "Gr\u00FC\u00DFe \U0001F600 und Gr\u00FC\u00DFe"; // ü and the emoji cannot go, ß can

    // The message window.
    MessageDialog* w = openSend("ben", greeting);
    const int key = w->key();
    w->onSendOrReply();
    test::settle();
    EXPECT_EQ(sentMessages(), 0u);
    ASSERT_EQ(boxTexts().size(), 1u);
    // The box names each character that cannot be carried once, in the order it first appears: the
    // greeting has ü twice, yet only ü and the emoji are named.
    EXPECT_EQ(boxTexts().back(), UnsendableText({"\u00FC", "\U0001F600"}));
    EXPECT_NE(boxTexts().back().find("cannot be sent: \u00FC \U0001F600"), std::string::npos);
    ASSERT_TRUE(std::any_of(manager().messageWindows().begin(), manager().messageWindows().end(),
                            [&](const auto& e) { return e.key == key; }));
    // The refused text stays in the window exactly as typed.
    EXPECT_EQ(child<QPlainTextEdit>(w, "text")->toPlainText().toStdString(), greeting);
    // Changed by the user, it goes.
    child<QPlainTextEdit>(w, "text")->setPlainText("Gruesse \u00DF \uD55C\uAD6D\uC5B4");
    w->onSendOrReply();
    test::settle();
    ASSERT_EQ(sentMessages(), 1u);
    // The expected bytes come from toAnsi, so the comparison holds whatever the code page turns
    // the accepted text into.
    EXPECT_EQ(payloadText(server.requests.back()), "ben\x02" "A" + kvo::toAnsi("Gruesse \u00DF \uD55C\uAD6D\uC5B4") + "\x03");

    // The mail compose window: the title and the body are checked alike.
    struct Case {
        std::string title, body;
        std::vector<std::string> named;
    } cases[] = {
        {"Caf\u00E9", "body", {"\u00E9"}},
        {"Hi", greeting, {"\u00FC", "\U0001F600"}},
        {"Caf\u00E9", "caf\u00E9 \u00FC", {"\u00E9", "\u00FC"}},
    };
    for (const Case& c : cases) {
        const std::size_t boxes = boxTexts().size(), requests = server.requests.size();
        MailSendDialog dialog(acsryModule(), "ben", c.title);
        child<QPlainTextEdit>(&dialog, "body")->setPlainText(QString::fromStdString(c.body));
        dialog.onSend();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.title;
        EXPECT_EQ(server.requests.size(), requests) << c.title;
        ASSERT_EQ(boxTexts().size(), boxes + 1) << c.title;
        EXPECT_EQ(boxTexts().back(), UnsendableText(c.named)) << c.title;
        EXPECT_EQ(child<QPlainTextEdit>(&dialog, "body")->toPlainText().toStdString(), c.body);
    }
}

// Under the tests' fonts every window of the accessories gives each text its room.
TEST_F(Windows, EveryTextOfEveryWindowFitsItsControl)
{
    // The window is shown so its layout runs; textsCutOff then lists every text that does not fit
    // its control, and the list must be empty.
    auto fits = [](QWidget* window, const char* name) {
        ASSERT_TRUE(window) << name;
        window->show();
        EXPECT_EQ(kvo::test::textsCutOff(window), std::vector<std::string>{}) << name;
    };
    fits(openSend("ben", "Hello"), "message to send");
    fits(manager().OpenReadWindow(PushedMessage{"2026-12-13 01:00", "ben", 'A', "See you at noon"}), "message read");
    MailSendDialog compose(acsryModule(), "ben", "Lunch");
    fits(&compose, "mail compose");
    // An empty mail list is scripted, so the mail box opens without fetching any mail.
    server.answer(SRV_MAIL_LIST, 3, {"0"});
    ASSERT_EQ(manager().OpenMailBox(), 1);
    fits(manager().mailBox(), "mail box");
    ASSERT_EQ(manager().OpenFileSendDialog(3, 0), 1);
    fits(manager().fileSendDialog(), "file send");
    // The file send dialog is cancelled before the progress dialog is opened for slot 1.
    manager().fileSendDialog()->onCancel();
    manager().takeSend(1, "/tmp/report.pdf", "report.pdf");
    peer.percentNow = 40;
    manager().onMessage(WM_ACSRYMNGR_SEND_PROGRESS, 0, 1);
    fits(manager().progressDialog(), "transfer progress");
    // Two more messages than the bound of read windows open the waiting list, so it can be checked
    // too.
    for (int i = 0; i < int(kOpenReadWindowLimit) + 2; ++i) {
        server.pushes.push_back(frameOf(0x0D, 6, {"2026-12-13", "u" + std::to_string(i), "Ahi"}));
        manager().onMessage(kvo::server::WM_ACSRYMNGR_MESSAGE_ARRIVED, 0, 0);
    }
    fits(manager().waitingDialog(), "waiting messages");
}

// "Get Mail" shows the mail box folder with what it fetched, whichever folder was shown before.
TEST_F(Windows, GetMailListsWhatItFetched)
{
    // The mail box opens on an empty list; a new subfolder is shown next, and Get Mail must bring
    // the list and the tree back to the top folder with the one mail it fetched.
    server.answer(SRV_MAIL_LIST, 3, {"0"});
    ASSERT_EQ(manager().OpenMailBox(), 1);
    MailBoxDialog* box = manager().mailBox();
    EXPECT_EQ(box->list()->topLevelItemCount(), 0);
    QTreeWidgetItem* top = box->findFolderItem("mailbox");
    ASSERT_TRUE(top);
    box->ShowFolder(box->OnNewFolder(top));
    // The next fetch lists one mail, id 7, and the get and delete replies are scripted for it.
    server.answer(SRV_MAIL_LIST, 3, {"1", "7", "2026-12-01", "ben", "Plans"});
    server.answer(SRV_MAIL_GET, 3, {"7", "ben", "Let us meet."});
    server.answer(SRV_MAIL_DELETE, 3);
    box->OnGetMail();
    ASSERT_EQ(box->list()->topLevelItemCount(), 1);
    EXPECT_EQ(box->list()->topLevelItem(0)->text(1), "Plans");
    // The tree's current item is the top folder again, not the new folder shown before.
    EXPECT_EQ(box->tree()->currentItem(), top);
}

TEST_F(Windows, MailBoxFetchesListsMovesAndManagesFolders)
{
    // Two mails both titled Plans; the second is stored as Plans-Copy so neither file overwrites
    // the other.
    server.answer(SRV_MAIL_LIST, 3, {"2", "7", "2026-12-01", "ben", "Plans", "8", "2026-12-13 15:59", "cy", "Plans"});
    server.answer(SRV_MAIL_GET, 3, {"7", "ben", "Let us meet."});
    server.answer(SRV_MAIL_DELETE, 3);
    ASSERT_EQ(manager().OpenMailBox(), 1);
    MailBoxDialog* box = manager().mailBox();
    ASSERT_TRUE(box);
    // A second open gives 1 and the same dialog instead of a new one.
    EXPECT_EQ(manager().OpenMailBox(), 1);
    EXPECT_EQ(manager().mailBox(), box);
    const std::string mailbox = MailBoxFolder();
    EXPECT_TRUE(fs::exists(mailbox + "/Plans.tml"));
    EXPECT_TRUE(fs::exists(mailbox + "/Plans-Copy.tml"));

    QTreeWidgetItem* top = box->findFolderItem("mailbox");
    ASSERT_TRUE(top);
    box->ShowFolder(top);
    ASSERT_EQ(box->list()->topLevelItemCount(), 2);
    EXPECT_EQ(box->list()->topLevelItem(0)->text(1), "Plans");
    EXPECT_EQ(box->list()->topLevelItem(1)->text(1), "Plans-Copy");
    // A date is shown as the server sent it, in the list and over the mail, whatever the zone of
    // the user's machine (TZ in POSIX form, so no zone files are needed).
    for (const char* tz : {"UTC0", "KST-9", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0"}) {
        kvo::test::ScopedEnv zone("TZ", tz);
        ::tzset();
        box->ShowFolder(top);
        EXPECT_EQ(box->list()->topLevelItem(0)->text(3).toStdString(), "2026-12-01") << tz;
        EXPECT_EQ(box->list()->topLevelItem(1)->text(3).toStdString(), "2026-12-13 15:59") << tz;
        box->ShowMail(1);
        EXPECT_EQ(child<QPlainTextEdit>(box, "header")->toPlainText().toStdString(),
                  "ID : cy  Date : 2026-12-13 15:59\nTitle : Plans")
            << tz;
    }
    ::tzset();
    box->ShowMail(0);
    EXPECT_EQ(child<QPlainTextEdit>(box, "header")->toPlainText(), "ID : ben  Date : 2026-12-01\nTitle : Plans");
    EXPECT_EQ(child<QPlainTextEdit>(box, "body")->toPlainText(), "Let us meet.");
    EXPECT_TRUE(child<QPushButton>(box, "reply")->isEnabled());
    grab(box, "acsry_mailbox.png");

    // Folders: three new ones, a rename, a drop on the same folder and on another.
    QTreeWidgetItem* a = box->OnNewFolder(top);
    QTreeWidgetItem* b = box->OnNewFolder(top);
    QTreeWidgetItem* c = box->OnNewFolder(top);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->text(0), "New Folder-New-New");
    EXPECT_TRUE(fs::is_directory(mailbox + "/New Folder-New"));
    // Renaming is refused for a top-level item and for a name a sibling already has; the refused
    // folder keeps its name.
    EXPECT_TRUE(box->RenameFolder(a, "Work"));
    EXPECT_EQ(a->text(0), "Work");
    EXPECT_FALSE(box->RenameFolder(top, "inbox")); // top-level items keep their names
    EXPECT_FALSE(box->RenameFolder(b, "Work"));
    EXPECT_EQ(b->text(0), "New Folder-New");

    // Dropping a mail onto the folder it is in moves nothing; dropping it onto Work moves the file
    // there and takes it off the list.
    box->BeginDrag(0);
    box->DropOnFolder(top);
    EXPECT_TRUE(fs::exists(mailbox + "/Plans.tml"));
    box->BeginDrag(0);
    box->DropOnFolder(a);
    EXPECT_TRUE(fs::exists(mailbox + "/Work/Plans.tml"));
    EXPECT_FALSE(fs::exists(mailbox + "/Plans.tml"));
    EXPECT_EQ(box->list()->topLevelItemCount(), 1);

    // A mail of the same title there: the question, then no keeps both, yes overwrites.
    ASSERT_TRUE(WriteMailFile(mailbox + "/Plans.tml", makeMailRecord(9, "d", "di", "Plans", "newer")));
    box->ShowFolder(top);
    // The prompter's scripted answer is given to the overwrite question; No leaves the file in the
    // top folder, Yes replaces the one in Work, whose id is then 9.
    prompter.scriptMessageBox(kvo::IDNO);
    box->BeginDrag(0);
    box->DropOnFolder(a);
    EXPECT_EQ(boxTexts().back(), "File already exist. Overwrite?");
    EXPECT_TRUE(fs::exists(mailbox + "/Plans.tml"));
    prompter.scriptMessageBox(kvo::IDYES);
    box->BeginDrag(0);
    box->DropOnFolder(a);
    EXPECT_FALSE(fs::exists(mailbox + "/Plans.tml"));
    EXPECT_EQ(ReadMailFile(mailbox + "/Work/Plans.tml")->mailId, 9);

    // Deleting the selected mail asks first.
    box->ShowFolder(top);
    box->ShowMail(0);
    // Deleting asks first; No keeps the file, Yes removes it and empties the list.
    prompter.scriptMessageBox(kvo::IDNO);
    box->OnDelete();
    EXPECT_TRUE(fs::exists(mailbox + "/Plans-Copy.tml"));
    box->ShowMail(0);
    prompter.scriptMessageBox(kvo::IDYES);
    box->OnDelete();
    EXPECT_FALSE(fs::exists(mailbox + "/Plans-Copy.tml"));
    EXPECT_EQ(boxTexts().back(), "Delete the selected mail?");
    EXPECT_EQ(box->list()->topLevelItemCount(), 0);

    // Deleting a folder is confirmed the same way, and Yes removes its directory.
    prompter.scriptMessageBox(kvo::IDYES);
    box->OnDeleteFolder(c);
    EXPECT_FALSE(fs::exists(mailbox + "/New Folder-New-New"));

    // Closing the mail box clears the manager's pointer once settle has run.
    box->reject();
    test::settle();
    EXPECT_EQ(manager().mailBox(), nullptr);
}

// Only one file send dialog may be open: a second request gives 0 and tells the hub that a
// transfer is busy.
TEST_F(Windows, FileSendDialogStartsTheSendAndRefusesASecond)
{
    EXPECT_EQ(manager().OpenFileSendDialog(3, 1), 1);
    FileSendDialog* dialog = manager().fileSendDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Presentation File Transfer");
    EXPECT_EQ(manager().OpenFileSendDialog(3, 0), 0);
    test::settle();
    EXPECT_TRUE(hub.has(WM_HUB_FILE_TRANSFER_BUSY, 1));
    // Send without a chosen file keeps the dialog open and does nothing.
    dialog->onSend(); // no path yet: nothing
    EXPECT_EQ(manager().fileSendDialog(), dialog);
    chooser.openAnswer = home.file("slides.ppt");
    dialog->onSelect();
    EXPECT_EQ(chooser.titles.back(), "Open File...");
    // Send passes the slot, the chosen path and the mode given at opening (3 and 1) to the peer
    // kernel, then closes the dialog.
    dialog->onSend();
    test::settle();
    EXPECT_EQ(manager().fileSendDialog(), nullptr);
    ASSERT_EQ(peer.sends.size(), 1u);
    EXPECT_EQ(peer.sends[0].slot, 3);
    EXPECT_EQ(peer.sends[0].path, home.file("slides.ppt"));
    EXPECT_EQ(peer.sends[0].mode, 1);

    // Cancelling the dialog tells the hub the busy state is cleared, with 0.
    EXPECT_EQ(BvAcsry_ShowFileSendDlg(2), 1);
    manager().fileSendDialog()->onCancel();
    test::settle();
    EXPECT_TRUE(hub.has(WM_HUB_FILE_TRANSFER_BUSY, 0));
    EXPECT_EQ(manager().fileSendDialog(), nullptr);
}

// Progress notices for slot 1 open one progress dialog and update it; the outcome notices change
// its message line, and the close timer removes it.
TEST_F(Windows, SendProgressOutcomesAndTheClosingTimer)
{
    // The send for slot 1 is registered with its path and shown name before any notice arrives for
    // it.
    manager().takeSend(1, "/tmp/report.pdf", "report.pdf");
    peer.percentNow = 40;
    manager().onMessage(WM_ACSRYMNGR_SEND_PROGRESS, 0, 1);
    TransferProgressDialog* p = manager().progressDialog();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowTitle(), "Sending a file...");
    // The file line shows the name with a size in K after it; the message line puts the fake
    // peer's percent in parentheses.
    EXPECT_EQ(p->fileLine(), "report.pdf(12K)");
    EXPECT_EQ(p->messageLine(), "(40)% Sending...");
    peer.percentNow = 100;
    manager().onMessage(WM_ACSRYMNGR_SEND_PROGRESS, 0, 1);
    EXPECT_EQ(p->percent(), 100);
    grab(p, "acsry_progress_send.png");
    // While a transfer's progress is shown, the exported call opens no file send dialog and gives
    // 0.
    EXPECT_EQ(BvAcsry_ShowFileSendDlg(1), 0); // a transfer is shown: nothing opens
    EXPECT_EQ(manager().fileSendDialog(), nullptr);
    manager().onMessage(WM_ACSRYMNGR_SEND_COMPLETED, 0, 1);
    EXPECT_EQ(p->messageLine(), "Completed...");
    // The close timer removes the dialog, and after settle the hub is told the busy state is 0.
    manager().onMessage(kvo::WM_TIMER, PROGRESS_CLOSE_TIMER, 0);
    EXPECT_EQ(manager().progressDialog(), nullptr);
    test::settle();
    EXPECT_TRUE(hub.has(WM_HUB_FILE_TRANSFER_BUSY, 0));

    // Rejected without any progress: the box, and the busy notice cleared.
    manager().onMessage(WM_ACSRYMNGR_SEND_REJECTED, 0, 1);
    EXPECT_EQ(boxTexts().back(), "Rejected...");
    EXPECT_EQ(prompter.asked().back().caption, "File send");

    // Cancelled by the user: the kernel is told; later progress opens a new dialog.
    manager().onMessage(WM_ACSRYMNGR_SEND_PROGRESS, 0, 1);
    // Cancel reports the slot to the peer kernel; the next progress notice opens a fresh dialog.
    manager().progressDialog()->onCancel();
    test::settle();
    EXPECT_EQ(peer.sendCancels, std::vector<int>{1});
    EXPECT_EQ(manager().progressDialog(), nullptr);
    manager().onMessage(WM_ACSRYMNGR_SEND_PROGRESS, 0, 1);
    EXPECT_NE(manager().progressDialog(), nullptr);
    manager().onMessage(WM_ACSRYMNGR_SEND_FAILED, 0, 1);
    EXPECT_EQ(manager().progressDialog()->messageLine(), "Failed...");
}

TEST_F(Windows, ReceivedFilesArePlacedByMode)
{
    // The peer kernel was given the download folder for received files.
    const std::string download = GetProgramPath(FOLDER_DOWNLOAD);
    EXPECT_EQ(peer.receiveFolder, download);
    std::ofstream(download + "notes.txt") << "N";
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_STARTED, 0, 0);
    peer.percentNow = 100;
    // Progress for slot 4 opens the receive dialog, titled with the peer's name.
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
    TransferProgressDialog* p = manager().progressDialog();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowTitle(), "Receiving from [Ben]...");
    EXPECT_EQ(p->fileLine(), "notes.txt(12K)");
    EXPECT_EQ(p->messageLine(), QString::fromUtf8("(100)% \xEC\x88\x98\xEC\x8B\xA0\xEC\xA4\x91..."));
    grab(p, "acsry_progress_receive.png");
    // The Save dialog starts in the desktop folder the user's folder settings name (or the usual
    // one), and in the home folder when there is none: never in the download folder the file is
    // in, the folder last saved into, nor the program's working folder.
    const struct {
        const char* name;
        const char* userDirs; // user-dirs.dirs, or none
        std::vector<const char*> folders; // made under the home folder
        const char* startsIn;             // under the home folder; "" the home folder itself
    } cases[] = {
        {"named desktop", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         {"Schreibtisch", "Downloads", "Desktop"}, "Schreibtisch"},
        {"usual desktop", nullptr, {"Desktop", "Downloads"}, "Desktop"},
        {"no desktop", nullptr, {"Downloads"}, ""},
        {"no folders at all", nullptr, {}, ""},
        {"named desktop missing", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", {"Downloads", "Desktop"}, ""},
        {"desktop is home", "XDG_DESKTOP_DIR=\"$HOME/\"\n", {"Downloads"}, ""},
    };
    // Saved files go to a folder outside the home folders of the cases.
    const std::string elsewhere = home.file("elsewhere");
    fs::create_directories(elsewhere);
    int round = 0;
    for (const auto& c : cases) {
        kvo::test::TempDir user;
        kvo::test::ScopedEnv userHome("HOME", user.path());
        kvo::test::ScopedEnv userConfig("XDG_CONFIG_HOME", user.file(".config"));
        fs::create_directories(user.file(".config"));
        if (c.userDirs)
            std::ofstream(user.file(".config/user-dirs.dirs")) << c.userDirs;
        for (const char* folder : c.folders)
            fs::create_directories(user.file(folder));
        // Each round saves to its own file, so the existence checks cannot see an earlier round's
        // file.
        const std::string kept = elsewhere + "/kept" + std::to_string(++round) + ".txt";
        std::ofstream(download + "notes.txt") << "N" << round;
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_STARTED, 0, 0);
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
        chooser.saveAnswer = kept;
        // Completion asks where to save; the file is moved to the chosen path, so it is no longer
        // in the download folder.
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_COMPLETED, 0, 4);
        EXPECT_EQ(chooser.titles.back(), "Save") << c.name;
        // An empty startsIn gives home/notes.txt; lexically_normal removes the extra separator
        // that the empty part leaves.
        EXPECT_EQ(chooser.suggestions.back(), (fs::path(user.path()) / c.startsIn / "notes.txt").lexically_normal().string())
            << c.name;
        EXPECT_TRUE(fs::exists(kept)) << c.name;
        EXPECT_FALSE(fs::exists(download + "notes.txt")) << c.name;
        // The close timer ends each round's progress dialog before the next round begins.
        manager().onMessage(kvo::WM_TIMER, PROGRESS_CLOSE_TIMER, 0);
    }

    // Saved where it already is, it stays whole.
    std::ofstream(download + "notes.txt") << "N2";
    // Choosing the file's own path must leave its content "N2" as it was.
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_STARTED, 0, 0);
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
    chooser.saveAnswer = download + "notes.txt";
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_COMPLETED, 0, 4);
    std::ifstream kept(download + "notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "N2");
    manager().onMessage(kvo::WM_TIMER, PROGRESS_CLOSE_TIMER, 0);

    // A presentation goes to its folder; a peer's name with a folder in it is not followed.
    std::ofstream(download + "deck.ppt") << "D";
    // STARTED with 1 receives a presentation: on completion it goes to the presentation folder.
    peer.offeredName = "deck.ppt";
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_STARTED, 0, 1);
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_COMPLETED, 0, 4);
    EXPECT_TRUE(fs::exists(GetProgramPath(FOLDER_PRESENTATION) + "deck.ppt"));
    manager().onMessage(kvo::WM_TIMER, PROGRESS_CLOSE_TIMER, 0);
    // The offered name climbs out with ../; the shown code checks only that the transfer still
    // completes, and that cancelling then reports slot 4 to the peer.
    peer.offeredName = "../../escape.ppt";
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
    manager().onMessage(WM_ACSRYMNGR_RECEIVE_COMPLETED, 0, 4);
    EXPECT_EQ(manager().progressDialog()->messageLine(), "Completed...");
    manager().progressDialog()->onCancel();
    EXPECT_EQ(peer.receiveCancels, std::vector<int>{4});
}

// A received file's Save dialog stands alone, and the user may answer it long after: while the
// accessories' window stands the file goes where he chose; once the window went (the library was
// cleaned up), his answer reaches nothing and the file stays where it arrived.
TEST_F(Windows, AReceivedFilesSaveAnsweredAfterTheWindowWentMovesNothing)
{
    // Placed files are recorded from the module's observer; the chooser holds each Save answer so
    // the test can give it later.
    const std::string download = GetProgramPath(FOLDER_DOWNLOAD);
    std::vector<std::string> placed;
    acsryModule().observer = [&placed](std::string_view event, int, std::string_view text) {
        if (event == "placed")
            placed.emplace_back(text);
    };
    chooser.holdLaterSaves = true;
    peer.percentNow = 100;
    // Writes the arriving file, then sends start, full progress and completion for slot 4, which
    // asks the held Save.
    const auto receive = [&](const char* content) {
        std::ofstream(download + "notes.txt") << content;
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_STARTED, 0, 0);
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_PROGRESS, 0, 4);
        manager().onMessage(WM_ACSRYMNGR_RECEIVE_COMPLETED, 0, 4);
    };

    receive("1");
    ASSERT_EQ(chooser.heldSaves.size(), 1u) << "no Save asked";
    const std::string first = home.file("first.txt");
    // Answering while the window stands moves the file and reports one placement.
    chooser.heldSaves.back()(first);
    EXPECT_EQ(placed, std::vector<std::string>{first});
    EXPECT_TRUE(fs::exists(first));
    manager().onMessage(kvo::WM_TIMER, PROGRESS_CLOSE_TIMER, 0);

    receive("2");
    ASSERT_EQ(chooser.heldSaves.size(), 2u) << "no Save asked";
    // Cleanup removes the manager window before the second Save is answered.
    acsryCleanup();
    const std::string late = home.file("late.txt");
    // The late answer neither reports a placement nor moves the file; it stays in the download
    // folder.
    chooser.heldSaves.back()(late);
    EXPECT_EQ(placed, std::vector<std::string>{first}) << "the answer reached the window that went";
    EXPECT_FALSE(fs::exists(late)) << "the file was moved after the window went";
    EXPECT_TRUE(fs::exists(download + "notes.txt"));
}

// Startup needs the peer kernel to offer at least nine slots: eight gives 0 and no manager, nine
// gives 1.
TEST(Startup, RefusedWithoutNineSlotsAndCleanupUnregisters)
{
    // No fixture here, so the application object and the fakes are made by hand and put into the
    // shared module.
    test::app();
    kvo::test::TempDir home;
    // The program's folders are placed under a temporary home, so startup creates its download
    // folder there.
    kvo::test::ScopedEnv env("KAVUNO_HOME", home.path());
    test::FakeServer server;
    test::FakePeer peer;
    AcsryModule& m = acsryModule();
    m.server = &server;
    m.peer = &peer;
    peer.maxCount = 8;
    EXPECT_EQ(BvAcsry_Startup(0), 0);
    EXPECT_EQ(acsryManager(), nullptr);
    peer.maxCount = 9;
    kvo::test::RecordingWindow parent;
    EXPECT_EQ(BvAcsry_Startup(parent.hwnd()), 1);
    ASSERT_TRUE(acsryManager());
    const KvoHWnd manager = acsryManager()->hwnd();
    // The manager window is a child of the given parent under id 700001, and both kernels are
    // given its handle.
    EXPECT_EQ(kvo::findChildWindow(parent.hwnd(), 700001), manager);
    EXPECT_EQ(peer.registered.back(), manager);
    EXPECT_EQ(server.registered.back(), manager);
    EXPECT_TRUE(fs::is_directory(GetProgramPath(FOLDER_DOWNLOAD)));
    EXPECT_EQ(BvAcsry_ShowMessageSendDlg("ben"), 1);
    // Cleanup hands 0 to both kernels in place of the handle and destroys the manager window.
    EXPECT_EQ(BvAcsry_Cleanup(), 1);
    EXPECT_EQ(peer.registered.back(), 0u);
    EXPECT_EQ(server.registered.back(), 0u);
    EXPECT_FALSE(kvo::isWindow(manager));
    // The module outlives this test while the fakes are locals, so its pointers are cleared before
    // the fakes go.
    m.server = nullptr;
    m.peer = nullptr;
}

} // namespace
} // namespace kvo::acsry
