// board_peer: a room member whose board follows the board protocol's text alone, for scenarios
// with real programs. It runs the peer kernel as a client driver does, keeps its board in a
// PeerBoard, applies every received board message as the protocol's receive table says, checks
// each against the protocol's message table, draws and sends page commands when told, and
// prints what it received and the board it holds. See --help.
#include "client_driver.h"
#include "command_queue.h"
#include "json_text.h"
#include "kvo/testing/board_wire_check.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "peer_board.h"
#include "program_input.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;
using namespace kvo::test::board;

// Posted to the peer's own window once per queued stdin line, so that each command runs on that
// window's thread; onMessage handles nothing else.
constexpr uint32_t WM_PEER_COMMAND = kvo::WM_USER + 1;

// Passed to readClientOptions in main along with the program name.
const char* const kHelp =
    "board_peer: a room member whose board follows the board protocol's text alone.\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS)\n"
    "  --user ID        own user id (default driver)\n"
    "  --home DIR       program folder (KAVUNO_HOME)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID                  connect to a member (connect mode 1)\n"
    "  disconnect SLOT | status\n"
    "  shape PAGE KIND ID #RRGGBB X1 Y1 X2 Y2 [POSITION]   a line (4) or a shape (6..9) drawn and sent\n"
    "  stroke PAGE KIND ID #RRGGBB X Y X Y ...  a pen (2) or highlighter (3) stroke drawn and sent\n"
    "  text PAGE ID #RRGGBB X Y WORDS          a text of one line drawn and sent\n"
    "  bundle shape|stroke|text ...            the same drawn at the top of the page and sent in a\n"
    "                                          bundle of its own (its head at position 0)\n"
    "  op TYPE PAGE [TITLE]                    a page command (8..13, 17) done and sent\n"
    "  churn PAGE PAIRS [PER]                  PAIRS of {a rectangle added, deleted again} sent PER at a\n"
    "                                          time (default 1: an object message and a delete; up to 75: a\n"
    "                                          bundle of PER object messages and one delete of their ids),\n"
    "                                          a page request after some 500 pairs, which every connected\n"
    "                                          member answers before the next are sent\n"
    "  board                                   print the board\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice, connect, disconnect, status, sent (type, page,\n"
    "id, result), received (slot, type, page, size; an object message's id, kind, colour and box\n"
    "[left, top, right, bottom], a bundle's ids; violations: what the protocol's message table does\n"
    "not allow in it), answered (type 12 for a request), board (current,\n"
    "pages: title and objects {id, kind, colour}; received and violations: totals), churned (pairs,\n"
    "once every member answered the last chunk's request), error.";

// "#rrggbb" as the record keeps a colour (0x00BBGGRR).
uint32_t colourRef(const std::string& text)
{
    // A leading '#' is skipped and the rest read as hex; text that is not hex reads as 0, which is
    // black.
    const unsigned long rgb = std::strtoul(text.c_str() + (text.empty() || text[0] != '#' ? 0 : 1), nullptr, 16);
    // Red and blue bytes are swapped: "#102030" reads as 0x102030 and is kept as 0x302010.
    return uint32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// A churn of {add, delete} pairs under way.
struct Churn {
    int page = 0;
    // pairs is the total asked for, sent the pairs put out so far; a churn is finished once sent
    // reaches pairs and every awaited member has answered.
    long long pairs = 0, sent = 0;
    // Pairs per round: 1 sends each pair on its own, more sends that many objects in one bundle
    // with one delete.
    int per = 1;
    std::set<int> awaiting; // the slots whose answer to the last page request is still to come
};
// Ids apart from anything the peer or the programs draw, reused after a span.
constexpr uint32_t kChurnIds = 3500000000u, kChurnIdSpan = 100000000u;
// A bundle of 75 rectangles' object messages is within the kernel's limit.
constexpr int kChurnBundleMost = 75;
// Pairs between two page requests.
constexpr long long kChurnChunk = 500;

// Declared ahead because BoardManager holds a Peer reference and its onMessage, defined after
// Peer, calls into it.
class Peer;

// The board manager window the kernel tells of arrivals and of the send switch.
class BoardManager : public kvo::HiddenWindow {
public:
    // A child of the peer's window; start() hands its handle to the kernel as the board manager.
    BoardManager(KvoHWnd parent, Peer& peer) : HiddenWindow(parent), peer_(peer) {}
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    Peer& peer_;
};

class Peer : public kvo::HiddenWindow {
public:
    explicit Peer(kvo::test::ClientOptions options) : options_(std::move(options)) {}

    // The order matters: the notice window exists before the kernel starts, since its handle is
    // passed in, and the board manager is made and registered only once the kernel runs. A failed
    // start returns before ready is printed.
    bool start()
    {
        comm_ = std::make_unique<kvo::test::NoticeWindow>(hwnd());
        if (!kvo::test::startClientKernel(hwnd(), options_, comm_->hwnd()))
            return false;
        manager_ = std::make_unique<BoardManager>(hwnd(), *this);
        BvCKernel_SetWBrdMngrhWnd(manager_->hwnd());
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + "}");
        return true;
    }

    // Each queued line is paired with one posted WM_PEER_COMMAND, and onMessage takes one line per
    // message, so lines run in the order given.
    void queueCommand(std::string line) { commands_.put(hwnd(), WM_PEER_COMMAND, std::move(line)); }

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message != WM_PEER_COMMAND)
            return 0;
        // Marks everything the command does as of User origin for as long as it runs.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        if (auto line = commands_.take())
            run(*line);
        return 0;
    }

    void setSendEnabled(bool on)
    {
        // Gates put(): while off, nothing is sent and put returns 0.
        sendEnabled_ = on;
        printOutputLine(std::string("{\"event\":\"notice\",\"name\":\"WBRDMNGR_SEND_ENABLE\",\"lParam\":") +
                        (on ? "1" : "0") + "}");
    }

    // Every message that waits in the slot's queue.
    void takeArrivals(int slot)
    {
        // Slots outside 0..8 are ignored.
        if (slot < 0 || slot > 8)
            return;
        // One buffer of the kernel's limit serves every message; it is zeroed after each one so a
        // shorter next message leaves no bytes of the last.
        std::vector<uint8_t> buffer(kKernelLimit, 0);
        unsigned size = 0;
        int privateFlag = 0;
        // One arrival notice drains the slot's whole queue; the loop ends when the kernel has
        // nothing more or reports size 0. A reported size beyond the buffer is clipped to it.
        while (BvCKernel_GetRcvWbrdData(slot, buffer.data(), &size, &privateFlag) && size > 0) {
            received(slot, std::span<const uint8_t>(buffer.data(), std::min<std::size_t>(size, buffer.size())));
            std::fill(buffer.begin(), buffer.end(), 0);
        }
    }

private:
    void received(int slot, std::span<const uint8_t> message)
    {
        // Violations are counted for every message, readable or not; the board command prints the
        // totals.
        const std::vector<std::string> found = boardWireViolations(message);
        ++received_;
        violations_ += found.size();
        const std::optional<Head> h = readHead(message);
        std::string line = "{\"event\":\"received\",\"slot\":" + std::to_string(slot) +
                           ",\"type\":" + std::to_string(h ? h->type : -1) + ",\"page\":" + std::to_string(h ? h->page : -1) +
                           ",\"extra\":" + std::to_string(h ? h->extra : 0) + ",\"size\":" + std::to_string(message.size());
        // Record details are printed only when the message holds at least 8 record bytes past its
        // head.
        if (h && h->type == kAddObject && message.size() >= std::size_t(kHeadSize + 8)) {
            const std::span<const uint8_t> record = message.subspan(kHeadSize);
            line += ",\"id\":" + std::to_string(recordId(record)) + ",\"kind\":" + std::to_string(record[0]) +
                    ",\"colour\":" + std::to_string(recordColour(record)) + ",\"box\":[" +
                    std::to_string(i16At(record, field::left)) + "," + std::to_string(i16At(record, field::top)) + "," +
                    std::to_string(i16At(record, field::right)) + "," + std::to_string(i16At(record, field::bottom)) + "]";
        }
        if (h && h->type == kBundleType) {
            std::string ids;
            // Each member of a bundle is a head followed by its length in bytes: a member at
            // offset at has its record at at + kHeadSize and the next member at at + kHeadSize +
            // length. The loop needs room for a head and 8 record bytes before reading.
            for (std::size_t at = kHeadSize; at + kHeadSize + 8 <= message.size();) {
                const std::optional<Head> inner = readHead(message.subspan(at));
                // An unreadable head or a negative length ends the walk, keeping the ids found so
                // far.
                if (!inner || inner->length < 0)
                    break;
                ids += (ids.empty() ? "" : ",") + std::to_string(recordId(message.subspan(at + kHeadSize)));
                at += std::size_t(kHeadSize) + std::size_t(inner->length);
            }
            line += ",\"ids\":[" + ids + "]";
        }
        std::string list;
        for (const std::string& v : found)
            list += (list.empty() ? "" : ",") + jsonText(v);
        printOutputLine(line + ",\"violations\":[" + list + "]}");
        // A page select from a slot counts as that slot's answer to the churn's page request, and
        // is counted before the board applies it.
        if (h && h->type == kSelectPage)
            churnAnswered(slot);
        // The board applies the message and returns bytes only when an answer is due; the answer
        // goes to every member and is printed as a page select of the board's current page.
        const std::vector<uint8_t> answer = board_.receive(message);
        if (!answer.empty()) {
            const int result = put(answer);
            printOutputLine("{\"event\":\"answered\",\"type\":" + std::to_string(kSelectPage) +
                            ",\"page\":" + std::to_string(board_.currentPage()) + ",\"result\":" + std::to_string(result) + "}");
        }
    }

    // Handed to the kernel for every peer (no selection is set).
    int put(const std::vector<uint8_t>& message)
    {
        // An empty message or sending switched off returns 0, which churnChunk takes as no request
        // sent.
        if (!sendEnabled_ || message.empty())
            return 0;
        const SelectiveSendInfo everyone{};
        return BvCKernel_PutCapWbrdData(message.data(), int(message.size()), &everyone);
    }

    void sent(int type, int page, long long id, int result)
    {
        printOutputLine("{\"event\":\"sent\",\"type\":" + std::to_string(type) + ",\"page\":" + std::to_string(page) +
                        ",\"id\":" + std::to_string(id) + ",\"result\":" + std::to_string(result) + "}");
    }

    // The board takes the object first; it is sent only if accepted. Position -1 comes from
    // commands that give no position.
    void draw(int page, const Record& record, int position)
    {
        if (!board_.addObject(page, record, position))
            return error("the board refused the object");
        sent(kAddObject, page, recordId(record), put(objectMessage(record, page, position)));
    }

    // A bundle of the one object: its head says position 0, where every receiver puts it, and
    // so does this board.
    void drawBundled(int page, const Record& record)
    {
        // Built as a bundle member; an empty result means the record could not be made into a
        // message, and the board is changed only once the bundle exists.
        std::vector<uint8_t> object = objectMessage(record, page, 0, true);
        const std::vector<uint8_t> bundle = object.empty() ? object : bundleMessage({std::move(object)});
        if (bundle.empty() || !board_.addObject(page, record, 0))
            return error("the board refused the object");
        sent(kBundleType, page, recordId(record), put(bundle));
    }

    void pageCommand(int type, int page, const std::string& title)
    {
        bool done = false;
        int sentPage = page;
        switch (type) {
        case kClearPage:
            done = board_.clearPage(page);
            break;
        case kDeletePage:
            done = board_.deletePage(page);
            break;
        case kAppendPage:
            // Sent for the page that was current before.
            sentPage = board_.currentPage();
            done = board_.appendPage();
            break;
        case kInsertPage:
            done = board_.insertPage(page);
            break;
        case kSelectPage:
            done = board_.selectPage(page);
            break;
        case kPageTitle:
            done = board_.setTitle(page, title);
            break;
        // Changes nothing on this board but is still sent to every member.
        case kPageInfoRequest:
            done = true;
            break;
        default:
            return error("no page command " + std::to_string(type));
        }
        if (!done)
            return error("the board refused page command " + std::to_string(type));
        // Only a title command carries the title as payload; every other command sends an empty
        // one.
        const std::vector<uint8_t> payload(title.begin(), title.end());
        sent(type, sentPage, 0, put(operationMessage(type, sentPage, type == kPageTitle ? payload : std::vector<uint8_t>{})));
    }

    // A member's board answers a page request once it has taken every message before it: the
    // next chunk waits for every member's answer, so that the flood goes at the pace of the
    // slowest board instead of piling up in the queues between.
    void startChurn(int page, long long pairs, int per)
    {
        // One churn at a time; a second is refused until the first prints churned or fails.
        if (churn_)
            return error("a churn is running");
        if (pairs < 0 || per < 1 || per > kChurnBundleMost)
            return error("churn needs a count of pairs and 1 to 75 pairs at a time");
        // The first chunk goes out at once. With 0 pairs no objects are sent, but a page request
        // still goes out and churned 0 is printed once every member answers.
        churn_ = Churn{page, pairs, 0, per, {}};
        churnChunk();
    }

    // Pairs of the churn sent per round: their objects, alone or in a bundle, and one delete.
    void churnRound(Churn& c, int n)
    {
        // Ids run from kChurnIds + sent modulo the span, so after 100000005 pairs the next round
        // starts again at kChurnIds + 5.
        const uint32_t first = kChurnIds + uint32_t(c.sent % kChurnIdSpan);
        // Results of each put are not checked; only the page request's result is.
        for (const std::vector<uint8_t>& message : churnMessages(c.page, first, n, c.per > 1))
            put(message);
        c.sent += n;
    }

    void churnChunk()
    {
        Churn& c = *churn_;
        // Rounds fill the chunk: 1200 pairs at 75 give rounds of 75 six times and one of 50 to
        // reach 500, then the same to 1000, then 75, 75 and 50 to 1200.
        const long long until = std::min(c.pairs, c.sent + kChurnChunk);
        while (c.sent < until)
            churnRound(c, int(std::min<long long>(c.per, until - c.sent)));
        // Only slots connected when the request goes out are awaited; a member connecting later is
        // not.
        c.awaiting.clear();
        RemoteClientStatusTable table{};
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
            if (table.slot[slot].connected)
                c.awaiting.insert(slot);
        // With no member connected, or the request not sent, no answer could ever come, so the
        // churn is dropped with an error.
        if (c.awaiting.empty() || put(operationMessage(kPageInfoRequest, c.page)) == 0) {
            churn_.reset();
            return error("no member to churn at");
        }
    }

    void churnAnswered(int slot)
    {
        // Only the last awaited slot's answer moves on; answers from slots not awaited, or a
        // second answer from the same slot, change nothing.
        if (!churn_ || !churn_->awaiting.erase(slot) || !churn_->awaiting.empty())
            return;
        // More pairs left start the next chunk; otherwise churned reports every pair sent and the
        // churn ends.
        if (churn_->sent < churn_->pairs)
            return churnChunk();
        printOutputLine("{\"event\":\"churned\",\"pairs\":" + std::to_string(churn_->sent) + "}");
        churn_.reset();
    }

    void printBoard()
    {
        std::string pages;
        for (const Page& p : board_.pages()) {
            std::string objects;
            for (const Record& r : p.objects)
                objects += std::string(objects.empty() ? "" : ",") + "{\"id\":" + std::to_string(recordId(r)) +
                           ",\"kind\":" + std::to_string(r[0]) + ",\"colour\":" + std::to_string(recordColour(r)) + "}";
            pages += std::string(pages.empty() ? "" : ",") + "{\"title\":" + jsonText(p.title) + ",\"objects\":[" +
                     objects + "]}";
        }
        // Prints every page with its objects, the current page and the running totals of messages
        // received and violations found.
        printOutputLine("{\"event\":\"board\",\"current\":" + std::to_string(board_.currentPage()) + ",\"pages\":[" +
                        pages + "],\"received\":" + std::to_string(received_) +
                        ",\"violations\":" + std::to_string(violations_) + "}");
    }

    void status()
    {
        // Every slot 0..MAX_REMOTE_CLIENTS-1 is checked; only connected ones are listed, with
        // their user id.
        RemoteClientStatusTable table{};
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        std::string list;
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
            if (table.slot[slot].connected)
                list += std::string(list.empty() ? "" : ",") + "{\"slot\":" + std::to_string(slot) +
                         ",\"userId\":" + jsonText(table.slot[slot].userId) + "}";
        printOutputLine("{\"event\":\"status\",\"connected\":[" + list + "]}");
    }

    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // The rest of a shape, stroke or text command: the drawing made and sent, alone or in a bundle.
    void drawing(const std::string& command, std::istringstream& in, bool bundled)
    {
        if (command == "text") {
            int page = 0, x = 0, y = 0;
            uint32_t id = 0;
            std::string colour, words;
            // The words are the rest of the line, with one leading space dropped, so they may hold
            // spaces.
            if (!(in >> page >> id >> colour >> x >> y))
                return error("a text needs a page, an id, a colour and its place");
            std::getline(in, words);
            if (!words.empty() && words[0] == ' ')
                words.erase(0, 1);
            const Record record = textRecord(id, colourRef(colour), x, y, words);
            return bundled ? drawBundled(page, record) : draw(page, record, -1);
        }
        int page = 0, kind = 0, position = -1;
        uint32_t id = 0;
        std::string colour;
        in >> page >> kind >> id >> colour;
        std::vector<int> numbers;
        // Every remaining integer is read; a malformed head leaves the stream failed, so none are
        // read and a shape then reports missing corners.
        for (int v; in >> v;)
            numbers.push_back(v);
        Record record;
        if (command == "shape") {
            if (numbers.size() < 4)
                return error("a shape needs two corners");
            // A fifth number gives the drawing position; any beyond it are ignored.
            if (numbers.size() > 4)
                position = numbers[4];
            record = shapeRecord(kind, id, colourRef(colour), numbers[0], numbers[1], numbers[2], numbers[3]);
        } else {
            std::vector<std::pair<int, int>> points;
            // Numbers are taken as x, y pairs; an odd last number is dropped.
            for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
                points.emplace_back(numbers[i], numbers[i + 1]);
            record = strokeRecord(kind, id, colourRef(colour), points);
        }
        // A bundled drawing always goes to position 0, so a given position is dropped.
        if (bundled)
            drawBundled(page, record);
        else
            draw(page, record, position);
    }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "connect") {
            std::string address, user;
            in >> address >> user;
            // The kernel's result is printed as it comes, whatever it is.
            printOutputLine("{\"event\":\"connect\",\"result\":" +
                            std::to_string(BvCKernel_Connect(1, address.c_str(), 0, 1, user.c_str())) + "}");
        } else if (command == "disconnect") {
            // A missing slot number is passed on as -1.
            int slot = -1;
            in >> slot;
            printOutputLine("{\"event\":\"disconnect\",\"result\":" + std::to_string(BvCKernel_DisConnect(slot)) + "}");
        } else if (command == "status") {
            status();
        } else if (command == "shape" || command == "stroke" || command == "text") {
            drawing(command, in, false);
        } else if (command == "bundle") {
            in >> command;
            if (command != "shape" && command != "stroke" && command != "text")
                return error("a bundle holds a shape, a stroke or a text");
            drawing(command, in, true);
        } else if (command == "op") {
            int type = -1, page = 0;
            in >> type >> page;
            std::string title;
            std::getline(in, title);
            // The title is the rest of the line with one leading space dropped; it may be empty.
            if (!title.empty() && title[0] == ' ')
                title.erase(0, 1);
            pageCommand(type, page, title);
        } else if (command == "churn") {
            int page = 0, per = 1;
            long long pairs = -1;
            in >> page >> pairs;
            // PER is optional and defaults to 1; a missing pair count stays -1, which startChurn
            // refuses.
            if (!(in >> per))
                per = 1;
            startChurn(page, pairs, per);
        } else if (command == "board") {
            printBoard();
        } else if (command == "quit") {
            // Teardown runs in reverse of start(): the kernel stops before the windows whose
            // handles it was given are destroyed, then the event loop is told to end.
            kvo::test::stopClientKernel();
            manager_.reset();
            comm_.reset();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    kvo::test::ClientOptions options_;
    std::unique_ptr<kvo::test::NoticeWindow> comm_;
    std::unique_ptr<BoardManager> manager_;
    kvo::test::CommandQueue commands_;

    PeerBoard board_;
    std::optional<Churn> churn_;
    // Sending stays on until the kernel's send switch notice turns it off.
    bool sendEnabled_ = true;
    long long received_ = 0;
    long long violations_ = 0;
};

intptr_t BoardManager::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    // lParam carries the slot for an arrival and the on or off state for the send switch.
    if (message == WM_WBRDMNGR_DATA_ARRIVED)
        peer_.takeArrivals(int(lParam));
    else if (message == WM_WBRDMNGR_SEND_ENABLE)
        peer_.setSendEnabled(lParam != 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    kvo::test::ClientOptions options;
    // An exit status comes back when the program should end at once, as for help or bad options;
    // otherwise it goes on with the options filled in.
    if (const auto status = kvo::test::readClientOptions(argc, argv, "board_peer", kHelp, options))
        return *status;
    QApplication app(argc, argv);
    Peer peer(options);
    return kvo::test::runClientDriver(app, peer);
}
