// wescort_driver: one kavuno client's peer kernel and web escort in a process of its own, for
// scenario tests and demonstrations. It plays the main program's part (starts the kernel and the
// library under a hub window), connects to peers when told, works the "Web Escort" window as a
// user would, and prints as JSON lines every navigation the browser asks for or refuses and
// every document it finished. See --help.
#include "client_driver.h"
#include "command_queue.h"
#include "escort_overlay.h"
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoWescort.h"
#include "program_input.h"
#include "kvo/drawing/tool_messages.h"
#include "kvo/browser_engine_switches.h"
#include "kvo/drawing/tool_panels.h"
#include "web_escort_dialog.h"
#include "wescort_library.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <sstream>
#include <string>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;

// Posted to the driver's own window by queueCommand; onMessage runs one queued line per message.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;

const char* const kHelp =
    "wescort_driver: one kavuno client's peer kernel and web escort in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id (default driver)\n"
    "  --home DIR       program folder (KAVUNO_HOME)\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  controller 0|1           this member leads (kvoWescort_SetCtrlMngr)\n"
    "  open                     open the Web Escort window (kvoWescort_CreateWebescort)\n"
    "  type URL                 type an address into the URL box and press Enter\n"
    "  click FRAME TEXT         click the link whose text is TEXT in the named frame ('-': the page)\n"
    "  drawmode                 press the Draw Mode button\n"
    "  tool N                   choose drawing tool N (2 pen, 4 line, 6 rectangle...)\n"
    "  stroke X1 Y1 X2 Y2       drag on the overlay from one point to another\n"
    "  pixel X Y                the overlay's colour at a point\n"
    "  status                   the window's state: top page, frames, URL box, Draw Mode\n"
    "  screenshot FILE          the window as a PNG file\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name), browse (kind: navigate, refused or\n"
    "loaded; frame; url), status, pixel, error.";

using Options = kvo::test::ClientOptions;

// Lists every frame's name and address, through the page's own script.
const char* const kFrameListScript = R"((function () {
  var out = [];
  function walk(w) {
    for (var i = 0; i < w.frames.length; i++) {
      try { out.push({name: w.frames[i].name, url: w.frames[i].location.href}); walk(w.frames[i]); } catch (e) {}
    }
  }
  walk(window);
  return JSON.stringify({top: location.href, frames: out});
})())";

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // The observer is set first so every navigation from startup on is printed. The notice window
    // takes the kernel's notices. The window factory and UI parent are set before startup so the
    // library makes the linked-in WebEscortDialog that window() looks for. Only a failed start of
    // the escort returns false after ready.
    bool start()
    {
        kvo::wescort::wescortModule().observer = [](const std::string& kind, const std::string& frame,
                                                    const std::string& url) {
            printOutputLine("{\"event\":\"browse\",\"kind\":" + jsonText(kind) + ",\"frame\":" + jsonText(frame) +
                            ",\"url\":" + jsonText(url) + "}");
        };
        comm_ = std::make_unique<kvo::test::NoticeWindow>(hwnd());
        if (!kvo::test::startClientKernel(hwnd(), options_, comm_->hwnd()))
            return false;
        // The window is linked in, so the driver can look into it (the program loads it).
        kvo::wescort::setEscortWindowFactory(kvo::wescort::makeWebEscortDialog);
        kvoWescort_SetUIParenthWnd(hwnd());
        const int started = kvoWescort_Startup(hwnd());
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"wescort\":" +
                        std::to_string(started) + "}");
        return started != 0;
    }

    // Undoes start in reverse: the library, then the kernel, and the notice window last.
    void stop()
    {
        kvoWescort_Cleanup();
        kvo::test::stopClientKernel();
        comm_.reset();
    }

    void queueCommand(std::string line) { commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line)); }

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        if (message != WM_DRIVER_COMMAND)
            return 0;
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        if (const auto line = commands_.take())
            run(*line);
        return 0;
    }

private:
    // Null when there is no manager or its window is not a WebEscortDialog, as before "open".
    static kvo::wescort::WebEscortDialog* window()
    {
        kvo::wescort::CWescortMngrWnd* manager = kvo::wescort::wescortManager();
        return manager ? dynamic_cast<kvo::wescort::WebEscortDialog*>(manager->window()) : nullptr;
    }

    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // The event carries both local and global positions. LeftButton is always the button that
    // changed, and buttons gives what is held after it. sendEvent delivers the event at once, so
    // the stroke is done when run returns.
    static void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // The script runs asynchronously, so the status line is printed later from the callback,
    // possibly after output of later commands. The script's JSON is parsed into an object, and the
    // window's own fields are added to it even if the parse gave nothing. Frames whose address the
    // page cannot read are skipped by the script.
    void status(kvo::wescort::WebEscortDialog* w)
    {
        w->view()->page()->runJavaScript(QString::fromLatin1(kFrameListScript), [w](const QVariant& result) {
            QJsonObject o = QJsonDocument::fromJson(result.toString().toUtf8()).object();
            o["event"] = "status";
            o["urlBox"] = w->urlBox()->text();
            o["urlBoxEnabled"] = w->urlBox()->isEnabled();
            o["drawMode"] = w->hasOverlay();
            o["drawModeEnabled"] = w->drawModeButton()->isEnabled();
            o["objects"] = kvo::wescort::wescortModule().store.GetBoardObjectCount(0);
            o["listSize"] = int(w->navigationList().size());
            printOutputLine(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
        });
    }

    // The window is looked up once per line. Commands that act on it fail with one error when it
    // is not open, before any of their words are read.
    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        kvo::wescort::WebEscortDialog* w = window();
        const bool needsWindow = command == "type" || command == "click" || command == "drawmode" ||
                                 command == "stroke" || command == "pixel" || command == "tool" || command == "status" ||
                                 command == "screenshot";
        if (needsWindow && !w)
            return error("the Web Escort window is not open");
        if (command == "connect") {
            std::string address, user;
            in >> address >> user;
            BvCKernel_Connect(1, address.c_str(), 0, 1, user.c_str());
        } else if (command == "controller") {
            int on = 0;
            in >> on;
            // A missing or non-numeric word leaves on at 0.
            kvoWescort_SetCtrlMngr(on);
        } else if (command == "open") {
            kvoWescort_CreateWebescort();
        } else if (command == "type") {
            std::string url;
            in >> url;
            // A disabled box is refused, as a user could not type into it. Only the URL's first
            // word is taken.
            if (!w->urlBox()->isEnabled())
                return error("the URL box is disabled");
            w->urlBox()->setText(QString::fromStdString(url));
            // Emitted as the box itself would on Enter, so the window navigates as it does for a
            // typed address.
            emit w->urlBox()->returnPressed();
        } else if (command == "click") {
            std::string frame, text;
            in >> frame;
            // The text is the rest of the line, so a link text may hold spaces. Frame and text go
            // into the script as a JSON array, so quotes in them are escaped. "-" means the top
            // page; otherwise the first frame with that name, searched depth first, is used. The
            // first link whose text matches exactly is clicked. If nothing matches, nothing
            // happens and nothing is printed.
            std::getline(in >> std::ws, text);
            const QString args = QString::fromUtf8(
                QJsonDocument(QJsonArray{QString::fromStdString(frame), QString::fromStdString(text)}).toJson(QJsonDocument::Compact));
            w->view()->page()->runJavaScript(QStringLiteral(R"((function (a) {
  function find(win) {
    if (a[0] === "-") return win;
    for (var i = 0; i < win.frames.length; i++) {
      try { if (win.frames[i].name === a[0]) return win.frames[i]; var f = find(win.frames[i]); if (f) return f; } catch (e) {}
    }
    return null;
  }
  var f = find(window);
  if (!f) return;
  var links = f.document.getElementsByTagName("a");
  for (var i = 0; i < links.length; i++) if (links[i].textContent === a[1]) { links[i].click(); return; }
})(%1))")
                                                 .arg(args));
        } else if (command == "drawmode") {
            if (!w->drawModeButton()->isEnabled())
                return error("the Draw Mode button is disabled");
            w->drawModeButton()->click();
        } else if (command == "tool") {
            // Tool 2, the pen, when no number follows.
            int tool = 2;
            in >> tool;
            if (!w->toolsHost())
                return error("no tools");
            // The bar posts its choice; the window takes it now, before the next command.
            w->toolsHost()->SelectTool(tool);
            // The panel message is delivered directly, so the next stroke uses the chosen tool.
            w->onPanelMessage(kvo::drawing::WM_DRAWDLG_TOOL_SELECTED, tool);
        } else if (command == "stroke") {
            // Press, ten moves, release. For example, from 0,0 to 100,50 the moves go to 10,5,
            // then 20,10, and so on up to 100,50, with integer division rounding each step down.
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            in >> x1 >> y1 >> x2 >> y2;
            QWidget* overlay = w->overlay();
            if (!overlay)
                return error("not in Draw Mode");
            mouse(overlay, QEvent::MouseButtonPress, {x1, y1}, Qt::LeftButton);
            for (int i = 1; i <= 10; ++i)
                mouse(overlay, QEvent::MouseMove, {x1 + (x2 - x1) * i / 10, y1 + (y2 - y1) * i / 10}, Qt::LeftButton);
            mouse(overlay, QEvent::MouseButtonRelease, {x2, y2}, Qt::NoButton);
        } else if (command == "pixel") {
            int x = 0, y = 0;
            in >> x >> y;
            QWidget* overlay = w->overlay();
            // A 1x1 grab at the point. Without an overlay, the reply is overlay 0 with every
            // channel 0.
            const QImage image = overlay ? overlay->grab(QRect(x, y, 1, 1)).toImage() : QImage();
            const QColor c = image.isNull() ? QColor(0, 0, 0, 0) : image.pixelColor(0, 0);
            printOutputLine("{\"event\":\"pixel\",\"overlay\":" + std::to_string(overlay ? 1 : 0) + ",\"r\":" +
                            std::to_string(c.red()) + ",\"g\":" + std::to_string(c.green()) + ",\"b\":" +
                            std::to_string(c.blue()) + ",\"a\":" + std::to_string(c.alpha()) + "}");
        } else if (command == "status") {
            status(w);
        } else if (command == "screenshot") {
            std::string file;
            in >> file;
            // The screenshot line is printed after the save call either way.
            w->grab().save(QString::fromStdString(file));
            printOutputLine("{\"event\":\"screenshot\",\"file\":" + jsonText(file) + "}");
        } else if (command == "quit") {
            // The library and kernel stop before the event loop is left.
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    Options options_;
    std::unique_ptr<kvo::test::NoticeWindow> comm_;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // No extra handler, so only the shared options are accepted.
    if (const auto status = kvo::test::readClientOptions(argc, argv, "wescort_driver", kHelp, options))
        return *status;
    // The browser's own sandbox cannot start as root; the scenarios run its pages from loopback.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Without a display there is no OpenGL: the page is composed in software, so that pictures
    // of the window show it.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string(platform) == "offscreen")
        setenv("QT_QUICK_BACKEND", "software", 0);

    // The engine takes the program's switches, as the program hands them.
    kvo::wescort::ProgramArguments arguments(argc, argv);
    // ProgramArguments gives the application its count and values, including the switches the
    // browser engine takes, in the same way the program hands them.
    QApplication app(arguments.count(), arguments.values());
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver);
}
