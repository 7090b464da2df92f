// text_driver: one kavuno client's peer kernel and text chat in a process of its own, for
// scenario tests, benchmarks and demonstrations. It plays the main program's part (starts the
// kernel and the chat library under a hub window), connects to peers when told and works the
// chat window as a user would: chooses a style in the font dialog, picks an emoticon, types a
// line and presses Enter. It prints as JSON lines every line the display completes, the notices
// the hub receives, and, on request, the display's last line piece by piece. For floods it puts
// hostile records straight into the kernel, and reports how long its user-interface thread was
// held at most and how much memory it holds. See --help.
#include "client_driver.h"
#include "command_queue.h"
#include "json_text.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/text_codec.h"
#include "kvo/testing/process_memory.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoText.h"
#include "program_input.h"
#include "text_box_dlg.h"
#include "text_convert.h"
#include "text_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using kvo::test::jsonText;
using kvo::test::printOutputLine;
using namespace kvo::text;

// Posted by queueCommand to the driver's own window; onMessage takes one queued line for each such
// message and runs it on the window's thread.
constexpr uint32_t WM_DRIVER_COMMAND = kvo::WM_USER + 1;
// Posted by floodSome to itself, so that a flood carries on over later turns of the event loop
// instead of in one call.
constexpr uint32_t WM_DRIVER_FLOOD = kvo::WM_USER + 2;
// A completed paragraph of the display that was reported already.
constexpr int kReportedBlock = 1;
// Records put per turn of the event loop while flooding, so that commands still get through.
constexpr int kFloodBatch = 50;
// The pace of a burst.
constexpr int kBurstGapMs = 5;
// How often the user-interface thread is sampled for how long it was held.
constexpr int kStallProbeMs = 5;
// The child of the driver's window that start() stores as hub_.manager; "rawtake off" hands
// arriving records back to it.
constexpr int kManagerWindowId = 600001;

const char* const kHelp =
    "text_driver: one kavuno client's peer kernel and text chat in a process of its own.\n"
    "Options:\n"
    "  --bind ADDR      local address of every socket (KAVUNO_BIND_ADDRESS), e.g. 127.0.0.2\n"
    "  --user ID        own user id and alias (default driver)\n"
    "  --home DIR       program folder (KAVUNO_HOME); its folders are made when missing\n"
    "Commands on stdin, one per line:\n"
    "  connect ADDRESS USERID   connect to a peer (connect mode 1)\n"
    "  peers                    the slots of the connected peers\n"
    "  show                     open the chat window (kvoText_CreateText)\n"
    "  font FACE POINTS COLOR [bold] [italic] [underline]   choose a style in the font dialog;\n"
    "                           '_' in FACE stands for a space, COLOR is RRGGBB\n"
    "  emoticon N               open the picker and click emoticon N\n"
    "  type TEXT                type the text into the input box and press Enter\n"
    "  whisper SLOT TEXT        kvoText_SendMessage to one slot, with echo\n"
    "  inspect                  the display's last line, piece by piece\n"
    "  grab FILE                a picture of the chat window (PNG)\n"
    "  rawput TEXT              a chat record put straight into the kernel (no text library)\n"
    "  rawtake on|off           take arriving chat records here instead of in the library\n"
    "  flood KIND COUNT         put COUNT records straight into the kernel, back to back; KIND is\n"
    "                           random (4,020 bytes of random UTF-16), marks (one letter and\n"
    "                           2,010 U+0301), bidi (nested direction controls), plain (2,011\n"
    "                           letters) or burst (ordinary lines of 2,000 letters and a number,\n"
    "                           5 ms apart, as a person pasting a text)\n"
    "  lines all|none|containing TEXT   which completed lines are reported (all at start)\n"
    "  health [reset]           the longest stretch the user-interface thread was held since the\n"
    "                           last reset, resident memory now and at its peak, and what became\n"
    "                           of the peers' lines (shown, held back, not shown, shortened)\n"
    "  quit\n"
    "Output, one JSON object per line: ready, notice (name, wParam, lParam), enter (t) when Enter\n"
    "goes down, line (t, text) for each line the display completes, put (t) and arrived (t,\n"
    "slot, length) for the raw path, flooded (t, count), health (longest_ms, lines, rss_kb,\n"
    "peak_kb, shown, held, not_shown, bounded), peers, inspect (pieces), grabbed, error; t is the monotonic clock in microseconds.";

// The steady clock, so every t in the output can be compared with the others from this process and
// never jumps with the wall clock.
long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string utf8(const QString& text) { return text.toStdString(); }

// The document's object character shows up as [picture].
std::string shownText(QString text)
{
    // Qt marks an inline picture with U+FFFC; it is replaced before the text goes into JSON.
    text.replace(QChar::ObjectReplacementCharacter, QStringLiteral("[picture]"));
    return utf8(text);
}

// The text of the n-th record of a flood of one kind, at most what a record carries.
Utf16 floodText(const std::string& kind, std::mt19937& random, int n)
{
    Utf16 text;
    // A "burst N " prefix, then 2,000 letters in which every eighth is a space (i % 8 == 7), so
    // the first eight are "abcdefg ".
    if (kind == "burst") {
        text = kvo::text::utf8ToUtf16("burst " + std::to_string(n) + " ");
        for (std::size_t i = 0; i < 2000; ++i)
            text.push_back(i % 8 == 7 ? u' ' : static_cast<char16_t>(u'a' + i % 26));
    } else if (kind == "random") {
        // 2,010 code units of any 16-bit value, surrogate halves included, which is the 4,020
        // bytes the help names.
        for (std::size_t i = 0; i < 2010; ++i)
            text.push_back(static_cast<char16_t>(random() & 0xFFFF));
    } else if (kind == "marks") {
        // One base letter and 2,010 combining acute accents on it, 2,011 units in all.
        text = u"a" + Utf16(2010, u'\u0301');
    } else if (kind == "bidi") {
        // Embeddings, overrides and isolates opened far past any depth a bidi engine keeps,
        // never closed, between letters of both directions.
        const char16_t controls[] = {u'\u202A', u'\u202B', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068'};
        // Each step adds a control and a letter, so the text stops at exactly 2,010 units; the
        // controls cycle through the seven above, and odd steps add alef where even ones add 'a'.
        for (std::size_t i = 0; text.size() < 2010; ++i) {
            text.push_back(controls[i % std::size(controls)]);
            text.push_back(i % 2 ? u'\u05D0' : u'a');
        }
    } else {
        // The plain kind, also used for any kind name not listed above: 2,011 letters a to z over
        // and over.
        for (std::size_t i = 0; i < 2011; ++i)
            text.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    return text;
}

std::string colourHex(const QColor& c)
{
    // Six hex digits and the terminator; each colour component is 0 to 255, so it takes two
    // digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red(), c.green(), c.blue());
    return hex;
}

// What the hub receives from the library.
class HubWindow : public kvo::HiddenWindow {
public:
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Only these messages are printed; any other message is returned 0 without output.
        const char* name = message == WM_COMMMNGR_REQUEST_ANSWERED ? "COMMMNGR_REQUEST_ANSWERED"
                           : message == WM_COMMMNGR_REQUEST_CLOSED ? "COMMMNGR_REQUEST_CLOSED"
                           : message == WM_COMMMNGR_PEERS_CHANGED  ? "COMMMNGR_PEERS_CHANGED"
                           : message == WM_HUB_PLAY_TEXT_SOUND     ? "HUB_PLAY_TEXT_SOUND"
                           : message == WM_HUB_TEXT_PRIVATE_CHANGED ? "HUB_TEXT_PRIVATE_CHANGED"
                           : message == WM_HUB_OPEN_LINK           ? "HUB_OPEN_LINK"
                           : message == WM_HUB_TALK_STATE          ? "HUB_TALK_STATE"
                           : message == WM_HUB_TEXT_HIDDEN         ? "HUB_TEXT_HIDDEN"
                           : message == WM_HUB_LEAVE_ROOM          ? "HUB_LEAVE_ROOM"
                                                                   : nullptr;
        if (name)
            printOutputLine(std::string("{\"event\":\"notice\",\"name\":\"") + name + "\",\"wParam\":" +
                            std::to_string(wParam) + ",\"lParam\":" + std::to_string(lParam) + "}");
        return 0;
    }
    // Set in Driver::start; also the window that arriving records are sent back to after "rawtake
    // off".
    KvoHWnd manager = 0;
};

// Takes arriving chat records in place of the library while the raw path is measured.
class RawTaker : public kvo::HiddenWindow {
public:
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message != WM_TEXTMNGR_DATA_ARRIVED)
            return 0;
        // Only the length is reported, and the record's bytes are dropped; lParam carries the slot
        // the record came from.
        std::vector<uint8_t> buffer(kTextRecordMaxSize);
        unsigned length = 0;
        int privateFlag = 0;
        BvCKernel_GetRcvTextData(static_cast<int>(lParam), buffer.data(), &length, &privateFlag);
        printOutputLine("{\"event\":\"arrived\",\"t\":" + std::to_string(nowUs()) + ",\"slot\":" + std::to_string(lParam) +
                        ",\"length\":" + std::to_string(length) + "}");
        return 0;
    }
};

using Options = kvo::test::ClientOptions;

class Driver : public kvo::HiddenWindow {
public:
    explicit Driver(const Options& options) : options_(options) {}

    // The kernel starts first, given both the driver's window and the hub's, then the text
    // library, its parent window and the manager lookup; "ready" is printed even when the library
    // failed, with its result in "text", and start() returns false then.
    bool start()
    {
        if (!kvo::test::startClientKernel(hwnd(), options_, hub_.hwnd()))
            return false;
        const int started = kvoText_Startup(hwnd());
        kvoText_SetUIParenthWnd(hub_.hwnd());
        hub_.manager = kvo::findChildWindow(hwnd(), kManagerWindowId);
        startStallProbe();
        // The own alias was set before the library started: the manager reads it once now.
        kvo::postMessage(hub_.manager, WM_TEXTMNGR_SELF_INFO_CHANGED, 0, 0);
        printOutputLine("{\"event\":\"ready\",\"user\":" + jsonText(options_.user) + ",\"text\":" +
                        std::to_string(started) + "}");
        return started != 0;
    }

    void stop()
    {
        kvoText_Cleanup();
        kvo::test::stopClientKernel();
    }

    // Each line put also posts one WM_DRIVER_COMMAND to this window.
    void queueCommand(std::string line) { commands_.put(hwnd(), WM_DRIVER_COMMAND, std::move(line)); }

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        // Flood messages are handled first and never run a command line.
        if (message == WM_DRIVER_FLOOD)
            floodSome();
        if (message != WM_DRIVER_COMMAND)
            return 0;
        // A command line stands for the user's own hand.
        const kvo::OriginScope user(kvo::EventOrigin::User);
        // Nothing is run when take() finds no line.
        if (const auto line = commands_.take())
            run(*line);
        return 0;
    }

    // Samples the event loop: a probe that comes late says how long the thread was held.
    void startStallProbe()
    {
        // A precise timer, so that a late probe shows a held thread rather than the timer being
        // coalesced.
        probe_.setTimerType(Qt::PreciseTimer);
        probe_.setInterval(kStallProbeMs);
        QObject::connect(&probe_, &QTimer::timeout, [this] {
            // restart() gives the milliseconds since the last timeout, interval included: an idle
            // loop reads about 5, and a probe held behind 120 ms of work records about 120.
            longestMs_ = std::max(longestMs_, sinceProbe_.restart());
        });
        sinceProbe_.start();
        probe_.start();
    }

private:
    // The first top-level CTextBoxDlg; nullptr until "show" has made one.
    CTextBoxDlg* chat()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = dynamic_cast<CTextBoxDlg*>(w))
                return c;
        return nullptr;
    }

    void error(const std::string& what) { printOutputLine("{\"event\":\"error\",\"what\":" + jsonText(what) + "}"); }

    // Every paragraph the display completes is reported once, also while the oldest ones are
    // let go: each is marked when reported, and the new ones are those after the last mark.
    void watchDisplay(CTextBoxDlg* c)
    {
        QTextDocument* document = c->display()->document();
        // The last paragraph is the one being written: it is reported once a line end follows it.
        for (QTextBlock b = document->firstBlock(); b.isValid() && b != document->lastBlock(); b = b.next())
            b.setUserState(kReportedBlock);
        // The handler belongs to the chat window as context, so it is disconnected when that
        // window is destroyed.
        QObject::connect(document, &QTextDocument::contentsChanged, c, [this, document] {
            std::vector<QTextBlock> completed;
            // Walks back from the paragraph before the one being written until it meets a marked
            // one. With A marked and B, C, D after it (D last), it collects C and B, and the
            // reverse loop reports B and then C.
            for (QTextBlock b = document->lastBlock().previous(); b.isValid() && b.userState() != kReportedBlock;
                 b = b.previous())
                completed.push_back(b);
            for (auto it = completed.rbegin(); it != completed.rend(); ++it) {
                it->setUserState(kReportedBlock);
                const QString text = it->text();
                // Counts every completed paragraph, including the empty ones and those the filter
                // hides.
                ++lines_;
                if (text.isEmpty() || lineFilter_ == LineFilter::None ||
                    (lineFilter_ == LineFilter::Containing && !text.contains(lineMarker_)))
                    continue;
                printOutputLine("{\"event\":\"line\",\"t\":" + std::to_string(nowUs()) + ",\"text\":" +
                                jsonText(shownText(text), true) + "}");
            }
        });
    }

    void floodSome()
    {
        SelectiveSendInfo everybody{};
        const bool burst = floodKind_ == "burst";
        // A burst puts one record per call and the other kinds up to kFloodBatch; the index passed
        // to floodText is the record's 0-based place in the whole flood.
        for (int n = 0; n < (burst ? 1 : kFloodBatch) && floodLeft_ > 0; ++n, --floodLeft_) {
            TextFormat format;
            format.pointSize = 9;
            const auto record =
                encodeTextRecord({SELF_SLOT, format, floodText(floodKind_, floodRandom_, floodCount_ - floodLeft_)});
            // A record the encoder refuses is skipped but still counted as put.
            if (record)
                BvCKernel_PutCapTextData(record->data(), static_cast<int>(record->size()), &everybody);
        }
        const KvoHWnd self = hwnd();
        // A burst waits kBurstGapMs on a timer, the others post at once, and the messages between
        // batches let queued commands run; the flood ends by printing "flooded". The timer
        // captures the window handle, not this.
        if (floodLeft_ > 0 && burst)
            QTimer::singleShot(kBurstGapMs, Qt::PreciseTimer, [self] { kvo::postMessage(self, WM_DRIVER_FLOOD, 0, 0); });
        else if (floodLeft_ > 0)
            kvo::postMessage(hwnd(), WM_DRIVER_FLOOD, 0, 0);
        else
            printOutputLine("{\"event\":\"flooded\",\"t\":" + std::to_string(nowUs()) + ",\"count\":" +
                            std::to_string(floodCount_) + "}");
    }

    // Press and release are both delivered synchronously; typed characters go with key 0 and their
    // text.
    void key(QWidget* to, int k, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(to, &release);
    }

    void inspect(CTextBoxDlg* c)
    {
        // Trailing empty paragraphs, among them the one still being written, are skipped, so the
        // last line that has text is inspected.
        QTextDocument* document = c->display()->document();
        QTextBlock block = document->lastBlock();
        while (block.isValid() && block.text().isEmpty())
            block = block.previous();
        std::string pieces;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (!pieces.empty())
                pieces += ',';
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                // A picture name missing from the document's resources gives a null image,
                // reported as 0 by 0.
                const QImage picture =
                    document->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
                pieces += "{\"picture\":" + jsonText(utf8(image.name())) + ",\"width\":" +
                          std::to_string(picture.width()) + ",\"height\":" + std::to_string(picture.height()) + "}";
                continue;
            }
            // The family is the first in the list, or empty; the point size is cut to a whole
            // number; bold means a weight of at least QFont::Bold.
            pieces += "{\"text\":" + jsonText(shownText(fragment.text()), true) + ",\"family\":" +
                      jsonText(utf8(f.fontFamilies().toStringList().value(0))) + ",\"points\":" +
                      std::to_string(static_cast<int>(f.fontPointSize())) + ",\"bold\":" +
                      (f.fontWeight() >= QFont::Bold ? "1" : "0") + ",\"color\":\"" +
                      colourHex(f.foreground().color()) + "\"}";
        }
        printOutputLine("{\"event\":\"inspect\",\"pieces\":[" + pieces + "]}");
    }

    void run(const std::string& line)
    {
        // The first word is the command, and rest is the remainder of the line with its leading
        // whitespace skipped.
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string rest;
        std::getline(in >> std::ws, rest);
        // Looked up before the command runs, so for "show" it is the window from before.
        CTextBoxDlg* c = chat();
        if (command == "connect") {
            std::istringstream args(rest);
            std::string address, user;
            args >> address >> user;
            BvCKernel_Connect(1, address.c_str(), 0, 1, user.c_str());
        } else if (command == "peers") {
            PeerAliasTable table{};
            BvCKernel_GetRemoteClientAlias(&table);
            std::string list;
            // Empty slots are skipped; strnlen keeps an alias that fills its field without a
            // terminator inside that field.
            for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
                const char* alias = table.entry[slot].alias;
                if (!alias[0])
                    continue;
                list += (list.empty() ? "" : ",") + std::string("{\"slot\":") + std::to_string(slot) +
                        ",\"alias\":" + jsonText(std::string(alias, strnlen(alias, sizeof table.entry[slot].alias))) + "}";
            }
            printOutputLine("{\"event\":\"peers\",\"peers\":[" + list + "]}");
        } else if (command == "show") {
            kvoText_CreateText();
            // Only a window not yet watched is hooked, so a repeated "show" does not report each
            // line twice.
            if (CTextBoxDlg* created = chat(); created && created != watched_) {
                watched_ = created;
                watchDisplay(created);
            }
            printOutputLine("{\"event\":\"shown\"}");
        } else if (!c && (command == "font" || command == "emoticon" || command == "type" || command == "inspect" ||
                          command == "grab")) {
            error("no chat window: " + command);
        } else if (command == "font") {
            std::istringstream args(rest);
            std::string face, colour, effect;
            // Stays 9 when the size is missing.
            int points = 9;
            args >> face >> points >> colour;
            FontChoice choice;
            choice.font.setFamily(QString::fromStdString(face).replace(u'_', u' '));
            choice.pointSizeTenths = points * 10;
            // RRGGBB is stored with red in the low byte: "ff8000" gives 0xFF8000 and becomes
            // 0x0080FF.
            const unsigned long rgb = std::strtoul(colour.c_str(), nullptr, 16);
            choice.color = static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
            // Effects only add, and unknown words are ignored.
            while (args >> effect) {
                choice.font.setBold(choice.font.bold() || effect == "bold");
                choice.font.setItalic(choice.font.italic() || effect == "italic");
                choice.font.setUnderline(choice.font.underline() || effect == "underline");
            }
            // The font dialog answers with the choice, as the user would.
            c->input()->fontDialog = [choice](const FontChoice&) { return std::optional<FontChoice>(choice); };
            // The replaced fontDialog stays installed, so later font dialogs in this window give
            // the same choice.
            c->onToolbar(0, {});
        } else if (command == "emoticon") {
            const int n = std::atoi(rest.c_str());
            // The point, 40 pixels from the left and 30 above the bottom of the window, is passed
            // to the toolbar action, which is expected to open the picker.
            c->onToolbar(1, c->mapToGlobal(QPoint(40, c->height() - 30)));
            CEmoticonPickerDlg* picker = c->picker();
            // Checked against the picker's own cell layout, so N counts from 0.
            if (!picker || n < 0 || n >= static_cast<int>(picker->layout().cells.size()))
                return error("no emoticon " + rest);
            const QPoint at = picker->layout().cells[static_cast<std::size_t>(n)].center();
            // Only a release is sent; this is taken as the click on the cell.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(picker->mapToGlobal(at)), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(picker, &release);
        } else if (command == "type") {
            CTextInputEdit* input = c->input();
            input->setFocus();
            const QString text = QString::fromStdString(rest);
            // Each UTF-16 unit goes as its own key event, so a character outside the BMP arrives
            // as two surrogate halves.
            for (QChar ch : text)
                key(input, 0, QString(ch));
            // Printed before Return is sent, so t is when Enter goes down, not when the line was
            // handled.
            printOutputLine("{\"event\":\"enter\",\"t\":" + std::to_string(nowUs()) + "}");
            key(input, Qt::Key_Return);
        } else if (command == "whisper") {
            std::istringstream args(rest);
            int slot = -1;
            args >> slot;
            std::string text;
            std::getline(args >> std::ws, text);
            // The length passed is the byte count after conversion; the last argument, 1, asks for
            // the echo the help describes.
            const std::string ansi = kvo::toAnsi(text);
            const int result = kvoText_SendMessage(slot, ansi.c_str(), static_cast<int>(ansi.size()), 1);
            printOutputLine("{\"event\":\"whispered\",\"result\":" + std::to_string(result) + "}");
        } else if (command == "inspect") {
            inspect(c);
        } else if (command == "grab") {
            // Pending paint events are handled first, so the picture shows the latest state.
            QApplication::processEvents();
            const bool saved = c->grab().save(QString::fromStdString(rest));
            printOutputLine(std::string("{\"event\":\"grabbed\",\"saved\":") + (saved ? "1" : "0") + "}");
        } else if (command == "rawput") {
            TextFormat format;
            format.pointSize = 9;
            const auto record = encodeTextRecord({SELF_SLOT, format, utf8ToUtf16(rest)});
            SelectiveSendInfo everybody{};
            // Printed before the put, so t comes before the matching "arrived".
            printOutputLine("{\"event\":\"put\",\"t\":" + std::to_string(nowUs()) + "}");
            if (record)
                BvCKernel_PutCapTextData(record->data(), static_cast<int>(record->size()), &everybody);
        } else if (command == "rawtake") {
            // Any argument other than "on" hands the records back to the manager.
            BvCKernel_SetTextMngrhWnd(rest == "on" ? raw_.hwnd() : hub_.manager);
            printOutputLine("{\"event\":\"rawtake\",\"on\":" + std::string(rest == "on" ? "1" : "0") + "}");
        } else if (command == "flood") {
            std::istringstream args(rest);
            args >> floodKind_ >> floodCount_;
            // A negative count becomes 0, and floodSome then prints "flooded" at once with the
            // count as given. The fixed seed makes random floods put the same text on every run.
            floodLeft_ = std::max(0, floodCount_);
            floodRandom_.seed(43);
            floodSome();
        } else if (command == "lines") {
            std::istringstream args(rest);
            std::string mode;
            args >> mode;
            // rest is reused as the marker; it is kept for the other modes but only "containing"
            // reads it.
            std::getline(args >> std::ws, rest);
            // An unknown mode counts as "all".
            lineFilter_ = mode == "none" ? LineFilter::None : mode == "containing" ? LineFilter::Containing : LineFilter::All;
            lineMarker_ = QString::fromStdString(rest);
        } else if (command == "health") {
            const auto [rss, peak] = kvo::test::processMemory(::getpid());
            // All zero when there is no chat window or it has no manager.
            const ShowStats shown = c && c->manager() ? c->manager()->showStats() : ShowStats{};
            printOutputLine("{\"event\":\"health\",\"longest_ms\":" + std::to_string(longestMs_) + ",\"lines\":" +
                            std::to_string(lines_) + ",\"rss_kb\":" + std::to_string(rss) + ",\"peak_kb\":" +
                            std::to_string(peak) + ",\"shown\":" + std::to_string(shown.shown) + ",\"held\":" +
                            std::to_string(shown.held) + ",\"not_shown\":" + std::to_string(shown.notShown) +
                            ",\"bounded\":" + std::to_string(shown.bounded) + "}");
            // Reset after printing, so the reported value covers everything up to this command.
            if (rest == "reset")
                longestMs_ = 0;
        } else if (command == "quit") {
            // The library and kernel are stopped before the loop is asked to end.
            stop();
            printOutputLine("{\"event\":\"quit\"}");
            QCoreApplication::quit();
        } else if (!command.empty()) {
            error("unknown command " + command);
        }
    }

    Options options_;
    HubWindow hub_;
    RawTaker raw_;
    // The chat window whose display is hooked, so a window that "show" makes again is hooked only
    // once.
    CTextBoxDlg* watched_ = nullptr;
    enum class LineFilter { All, None, Containing };
    LineFilter lineFilter_ = LineFilter::All;
    QString lineMarker_;
    // All completed paragraphs since start, whatever the filter; reported by "health".
    long long lines_ = 0;
    std::string floodKind_;
    int floodCount_ = 0;
    // What remains of the current flood; 0 when none is running.
    int floodLeft_ = 0;
    // Default-seeded until a flood command seeds it.
    std::mt19937 floodRandom_;
    QTimer probe_;
    QElapsedTimer sinceProbe_;
    // The longest gap the probe measured since start or the last "health reset".
    long long longestMs_ = 0;
    kvo::test::CommandQueue commands_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // A returned status, for example after --help, ends the program with that status before any
    // window exists.
    if (const auto status = kvo::test::readClientOptions(argc, argv, "text_driver", kHelp, options))
        return *status;
    // The main program makes its folders; the driver stands in for it.
    if (!options.home.empty())
        for (const char* folder : {"system/config", "system/voice", "system/image", "user/presentation", "user/captext"})
            std::filesystem::create_directories(std::filesystem::path(options.home) / folder);
    // The application is made after the folders; runClientDriver drives the event loop for the
    // driver.
    QApplication app(argc, argv);
    Driver driver(options);
    return kvo::test::runClientDriver(app, driver);
}
