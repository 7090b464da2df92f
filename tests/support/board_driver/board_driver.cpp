// board_driver: one kavuno client's peer kernel and whiteboard in a process of its own, for
// scenario tests and demonstrations. It plays the main program's part (starts the kernel and the
// library under a hub window), connects to peers when told, draws on the board window with the
// mouse as a user would, and prints the board it holds as JSON lines. See --help.
#include "kvo/drawing/bmp_file.h"
#include "drawing_kit.h"
#include "board_library.h"
#include "board_module.h"
#include "board_window.h"
#include "client_driver.h"
#include "command_queue.h"
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/wboard/board_window_messages.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoWboard.h"
#include "program_input.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;
using namespace kvo::wboard;

// Posted when a line arrives from the script.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;
// Posted to run the next pending line; it queues behind whatever the previous command posted, so
// that is handled first.
constexpr uint32_t WM_DRIVER_NEXT = kvo::WM_USER + 2;

const char* const kHelp =
    "board_driver: one kavuno client's peer kernel and whiteboard in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id (default driver)\n"
    "  --home DIR       program folder (KAVUNO_HOME)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  owner N                  kvoClbrBoard_SetOwner(N): 1 makes this member the room's board owner\n"
    "  show                     open the board window (kvoClbrBoard_CreateClbrBoard)\n"
    "  page N                   go to page N (counted from 1) with the page number box\n"
    "  tool T                   choose tool T (0 Select .. 9 Filled Ellipse) on the tools bar\n"
    "  colour RRGGBB            choose a colour as the palette does\n"
    "  drag X Y X Y ...         press the left button at the first point of the canvas, move\n"
    "                           through the others, release at the last (client pixels)\n"
    "  type TEXT                type into the open text box\n"
    "  picture X Y W H          place a captured W x H picture at (X, Y) of the canvas\n"
    "  push                     send the whole board to the peers, as after opening a file\n"
    "  open PATH                the File menu's Open, the file dialog answered with PATH\n"
    "  saveas PATH              the File menu's Save As..., the file dialog answered with PATH\n"
    "  board                    print the board\n"
    "  quit\n"
    "Each peer that connects is told to the board (kvoClbrBoard_NewUserConnected with its slot), as\n"
    "the main program's panes do.\n"
    "Output, one JSON object per line: ready, notice (name), joined (slot, result: what\n"
    "kvoClbrBoard_NewUserConnected answered), sent (t: before the release of a\n"
    "drag, monotonic microseconds), received (t, slot, size: a board message from a peer applied),\n"
    "saved (ok: 1 when PATH was written), board (hash: FNV-1a of every page's\n"
    "title and records; pages: objects per page; page: the current page; inked: pixels of the\n"
    "canvas that are not white), error.";

using Options = kvo::test::ClientOptions;

// Monotonic time in microseconds, for the "sent" and "received" lines.
long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Formats v as sixteen zero-padded lowercase hex digits.
std::string hex32(uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The connection notices, and the main program's part when a peer connects: each slot whose
// peer has just connected is told to the board, as the room's panes tell it.
class ConnectionWindow : public kvo::test::NoticeWindow {
public:
    using NoticeWindow::NoticeWindow;
    // The base class handles each message first; only a peers-changed notice also reads the
    // kernel's table of remote clients.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        const intptr_t result = NoticeWindow::onMessage(message, wParam, lParam);
        if (message != WM_COMMMNGR_PEERS_CHANGED)
            return result;
        RemoteClientStatusTable table{};
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
            const bool now = table.slot[slot].connected != 0;
            // A slot is told only on its change from disconnected to connected, so a peer that
            // stays connected through later notices is not offered again.
            if (now && !connected_[slot]) {
                const int offered = kvoClbrBoard_NewUserConnected(slot);
                printOutputLine("{\"event\":\"joined\",\"slot\":" + std::to_string(slot) +
                                ",\"result\":" + std::to_string(offered) + "}");
            }
            // Updated for every slot, so a peer that leaves and comes back is told to the board
            // again.
            connected_[slot] = now;
        }
        return result;
    }

private:
    // Starts all false: peers already connected at the first notice are told then.
    bool connected_[MAX_REMOTE_CLIENTS] = {};
};

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    bool start()
    {
        // Created before the kernel so that its handle can be given to the kernel as the target of
        // connection notices.
        comm_ = std::make_unique<ConnectionWindow>(hwnd());
        if (!kvo::test::startClientKernel(hwnd(), options_, comm_->hwnd()))
            return false;
        const int started = kvoClbrBoard_Startup(hwnd());
        kvoClbrBoard_SetUIParenthWnd(hwnd());
        // The driver is nobody's room administrator.
        if (BoardModule* m = boardModule()) {
            m->isSelfAdministrator = [] { return false; };
            // Each board message from a peer that the module applies becomes a "received" line
            // stamped with nowUs().
            m->receiveObserver = [](int slot, std::size_t size) {
                printOutputLine("{\"event\":\"received\",\"t\":" + std::to_string(nowUs()) + ",\"slot\":" +
                                std::to_string(slot) + ",\"size\":" + std::to_string(size) + "}");
            };
        }
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) +
                        ",\"board\":" + std::to_string(started) + "}");
        // A board library that did not start makes start() fail, after the ready line has reported
        // it.
        return started != 0;
    }

    void stop()
    {
        kvoClbrBoard_Cleanup();
        kvo::test::stopClientKernel();
        comm_.reset();
    }

    void queueCommand(std::string line) { commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line)); }

    // Commands run one at a time, each after what the previous one posted to the board window
    // (a tool or page change) has been handled, as a user's next gesture would.
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message == WM_DRIVER_COMMAND) {
            // A command line stands for the user's own hand.
            const kvo::OriginScope user(kvo::EventOrigin::User);
            // A line is moved to pending_ rather than run, so the ordering below applies to every
            // command.
            if (auto line = commands_.take())
                pending_.push_back(std::move(*line));
            // nextPosted_ keeps at most one WM_DRIVER_NEXT in flight; a failed post leaves it
            // false, so the next line that arrives tries again.
            if (!nextPosted_ && !pending_.empty())
                nextPosted_ = kvo::postMessage(hwnd(), WM_DRIVER_NEXT, 0, 0);
        } else if (message == WM_DRIVER_NEXT) {
            nextPosted_ = false;
            if (pending_.empty())
                return 0;
            const std::string line = std::move(pending_.front());
            pending_.pop_front();
            run(line);
            // Posting again, instead of looping, lets the messages this command produced be
            // handled before the next line runs.
            if (!pending_.empty())
                nextPosted_ = kvo::postMessage(hwnd(), WM_DRIVER_NEXT, 0, 0);
        }
        return 0;
    }

private:
    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // nullptr whenever the board window is not open or the module is absent.
    CDlgClbrBoard* window()
    {
        BoardModule* m = boardModule();
        return m ? m->window : nullptr;
    }

    // Prints a fingerprint of the board so two drivers can compare what they hold: a hash of every
    // page, each page's object count, the current page and the count of non-white pixels on
    // screen.
    void printBoard()
    {
        BoardModule* m = boardModule();
        if (!m)
            return error("no board");
        // FNV-1a, 64 bits: for each byte, xor it in and multiply by the prime; the start value is
        // the offset basis.
        uint64_t hash = 1469598103934665603ull;
        auto mix = [&](const uint8_t* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                hash = (hash ^ p[i]) * 1099511628211ull;
        };
        std::string pages;
        for (int p = 0; p < m->store.GetPageCount(); ++p) {
            const char* title = m->store.GetPageTitle(p);
            // A fixed kTitleField bytes are read from the title, so bytes after its terminator
            // enter the hash too.
            mix(reinterpret_cast<const uint8_t*>(title), kTitleField);
            for (int i = 0; i < m->store.GetBoardObjectCount(p); ++i) {
                const BoardObject* o = m->store.objectAt(p, i);
                // Objects are hashed in page order and then in their order on the page, so the
                // same objects in another order give a different hash.
                mix(o->data(), std::size_t(o->size()));
            }
            pages += (pages.empty() ? "" : ",") + std::to_string(m->store.GetBoardObjectCount(p));
        }
        // Stays -1 while the board window is closed; otherwise it counts pixels whose RGB is not
        // 0xFFFFFF, alpha ignored.
        long inked = -1;
        if (CDlgClbrBoard* w = window()) {
            const QImage shown = w->canvas()->renderPage();
            inked = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    inked += (shown.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
        printOutputLine("{\"event\":\"board\",\"hash\":\"" + hex32(hash) + "\",\"pages\":[" + pages +
                        "],\"page\":" + std::to_string(m->store.currentPage()) + ",\"inked\":" + std::to_string(inked) +
                        ",\"open\":" + (window() ? "1" : "0") + "}");
    }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        // Looked up once per command; the commands before the !w test work without a window, the
        // ones after it need one.
        CDlgClbrBoard* w = window();
        if (command == "connect") {
            std::string address, user;
            in >> address >> user;
            BvCKernel_Connect(1, address.c_str(), 0, 1, user.c_str());
        } else if (command == "owner") {
            int owner = 0;
            in >> owner;
            kvoClbrBoard_SetOwner(owner);
        } else if (command == "show") {
            kvoClbrBoard_CreateClbrBoard(0, 0, 0);
        } else if (command == "board") {
            printBoard();
        } else if (command == "quit") {
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!w) {
            error("the board window is not open");
        } else if (command == "page") {
            int n = 0;
            in >> n;
            // The box is cleared and the number typed as keystrokes, so the box's own handling of
            // input moves the page.
            w->pageBox()->setText(QString());
            QTest::keyClicks(w->pageBox(), QString::number(n));
        } else if (command == "tool") {
            int t = 0;
            in >> t;
            w->toolsHost()->SelectTool(t);
        } else if (command == "colour") {
            std::string rgb;
            in >> rgb;
            const uint32_t v = uint32_t(std::strtoul(rgb.c_str(), nullptr, 16));
            // The RRGGBB text has its red and blue bytes swapped before it reaches the palette:
            // "FF8000" gives 0x0080FF.
            w->palette()->SetCurrentColor((v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16, 1);
        } else if (command == "drag") {
            std::vector<QPoint> points;
            int x = 0, y = 0;
            // Pairs are read until one fails, so a lone trailing number is ignored.
            while (in >> x >> y)
                points.emplace_back(x, y);
            if (points.empty())
                return error("drag needs points");
            QWidget* view = w->canvas()->viewport();
            QTest::mousePress(view, Qt::LeftButton, {}, points.front());
            for (std::size_t i = 1; i < points.size(); ++i)
                QTest::mouseMove(view, points[i]);
            // Taken after the moves and just before the release, so the time excludes how long the
            // release takes to handle.
            const long long before = nowUs();
            QTest::mouseRelease(view, Qt::LeftButton, {}, points.back());
            printOutputLine("{\"event\":\"sent\",\"t\":" + std::to_string(before) + "}");
        } else if (command == "type") {
            std::string text;
            std::getline(in, text);
            // Only the single space after the command word is removed; any further leading spaces
            // are typed.
            if (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            if (!w->canvas()->textEditor() || !w->canvas()->textEditor()->isVisible())
                return error("no text box open");
            QTest::keyClicks(w->canvas()->textEditor(), QString::fromStdString(text));
        } else if (command == "picture") {
            int x = 0, y = 0, width = 0, height = 0;
            in >> x >> y >> width >> height;
            placePicture(*w, QPoint(x, y), width, height);
        } else if (command == "open" || command == "saveas") {
            // What the file dialog answers: the rest of the line.
            std::string path;
            std::getline(in >> std::ws, path);
            // The static hook answers the dialog with the path for this one command and is cleared
            // afterwards, so no later dialog receives it.
            CDlgClbrBoard::fileDialog = [path](bool, const std::string&) { return path; };
            w->command(command == "open" ? cmd::kOpen : cmd::kSaveAs);
            CDlgClbrBoard::fileDialog = nullptr;
            // ok is 1 when the board no longer counts as modified after the save.
            if (command == "saveas")
                printOutputLine(std::string("{\"event\":\"saved\",\"ok\":") + (boardModule()->boardModified() ? "0" : "1") +
                                "}");
        } else if (command == "push") {
            BoardModule* m = boardModule();
            BoardPush push(m->store, m->link);
            // Sends every bundle inside this one command, until sendNextBundle reports none
            // remain.
            while (push.sendNextBundle()) {
            }
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    // The state a finished screen capture leaves, then the press that places its picture.
    void placePicture(CDlgClbrBoard& w, QPoint at, int width, int height)
    {
        BoardModule* m = boardModule();
        // Width and height must each be from 1 to 2000 pixels.
        if (width <= 0 || height <= 0 || width > 2000 || height > 2000)
            return error("bad picture size");
        std::vector<uint32_t> rgb(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = uint32_t((x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | 0x40);
        const std::string name = m->pictures.makeName();
        m->pictures.create();
        if (!SaveScreenAreaAsBmp(m->pictures.pathOf(name), width, height, rgb.data()))
            return error("the picture could not be written");
        // Sets the same module state a finished screen capture leaves, so the click below places
        // the saved picture at the given point.
        m->capturedName = name;
        m->imagePending = true;
        QTest::mouseClick(w.canvas()->viewport(), Qt::LeftButton, {}, at);
    }

    Options options_;
    std::unique_ptr<ConnectionWindow> comm_;
    kvo::test::CommandQueue commands_;
    std::deque<std::string> pending_;
    bool nextPosted_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // A value means main exits with it before Qt starts.
    if (const auto status = kvo::test::readClientOptions(argc, argv, "board_driver", kHelp, options))
        return *status;
    QApplication app(argc, argv);
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver);
}
