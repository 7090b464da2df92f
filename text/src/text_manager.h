#pragma once
// The text manager: every chat line that leaves this user is built into a record here and
// handed to the peer kernel, and every record the kernel announces is pulled and shown under a
// header line naming its sender and the time. Its collaborators are ports so that a test can
// drive it without a kernel or a window. Owner: the user-interface thread.
#include "kvo/peer_messages.h"
#include "kvo/peer_records.h"
#include "kvo/text_messages.h"
#include "kvo/window_handle.h"
#include "text_records.h"

#include <ctime>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kvo::text {

inline constexpr unsigned WM_TEXTMNGR_INSERT_SENTENCE = 0x8259;

inline constexpr uint32_t kSystemLineColor = 0x330000;
inline constexpr uint32_t kHeaderColor = 0x333333;
inline constexpr int32_t kHeaderPointSize = 9;
// What showing the peers' lines may cost the user-interface thread, per second, all peers
// together: a person's lines cost a few milliseconds each; a flood of long lines in every
// script costs more than the thread has, and so do many flooders at once. Records past the
// budget wait in their peer's backlog and are shown in the next seconds, the peers served in
// turn (the one that used least of this second first), so that the thread stays free for
// everything else and no peer's lines wait behind another's flood.
inline constexpr int64_t kShowBudgetMs = 150;
inline constexpr int64_t kShowWindowMs = 1000;
// What showing a line costs at least: the display lays it out and paints it after it was added,
// where the clock around the adding does not see it. It is also a divisor: a peer's average line
// cost starts at it and never drops below it, and the backlog's share is divided by that cost,
// so it must stay above 0.
inline constexpr int64_t kShownLineFloorMs = 10;
// A turn of the event loop that prepares a line (see prepareOldest) ends once it has spent this
// long, and the next comes at once: the first lines in new scripts hold the thread in short
// turns, with whatever else waits between them.
inline constexpr int64_t kPrepareTurnMs = 50;
// The backlogs together hold what the budget shows within two or three seconds: about this
// many milliseconds of showing, shared by the peers whose records wait, each peer's share as
// its recent lines cost on average, between kBacklogMinRecords and kBacklogRecords records.
// Past that the oldest go, and one line where they went says how many.
inline constexpr int64_t kBacklogCostMs = 2 * kShowBudgetMs;
inline constexpr std::size_t kBacklogMinRecords = 2;
inline constexpr std::size_t kBacklogRecords = 64;
static_assert(kShownLineFloorMs > 0, "a line's cost divides the backlog's share: it cannot be 0");
// What one record of a peer may show: the input box's 512 characters and a margin, the rest
// cut at a "…". Its line ends are shown as sent: the display's history is bounded by lines
// and code units, so a record full of them costs no more of it than any other of its length.
inline constexpr std::size_t kShownRecordUnits = 576;
inline constexpr char16_t kCutMark = u'\u2026';

struct BoundedText {
    Utf16 text;
    bool cut = false; // shortened at the end
};
// The text of a record as it is shown: never a surrogate pair split at the cut.
BoundedText boundRecordText(std::u16string_view text);

// A peer's name as it is shown: on one line, each line end, paragraph or line separator and
// other control character a space, so that no name can begin a line of its own.
Utf16 oneLineName(std::u16string_view name);

// The line shown where a peer's records were let go: "(37 lines from Alice were not shown)".
Utf16 notShownLine(long long count, const Utf16& name);

// What became of one slot's records (statistics, benchmarks and tests).
struct ShowStats {
    long long shown = 0;     // shown, at once or from the backlog
    long long held = 0;      // went through the backlog
    long long notShown = 0;  // let go from a full backlog, or when the peer left, each counted in a "not shown" line
    long long bounded = 0;   // shown shortened
};

class TextKernelPort {
public:
    virtual ~TextKernelPort() = default;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    virtual int put(const void* data, int length, const SelectiveSendInfo* sendInfo) = 0;
    virtual int take(int slot, void* buffer, unsigned* length, int* privateFlag) = 0;
    virtual int aliases(PeerAliasTable* table) = 0;
};

// The peer kernel's exports, or the port a test put in their place (nullptr restores them).
TextKernelPort& peerKernelPort();
void overridePeerKernelPort(TextKernelPort* port);

// The chat window as the manager sees it.
class ChatView {
public:
    virtual ~ChatView() = default;
    // Shows a piece of text in a style (the display resolves its tags).
    virtual void appendText(const Utf16& text, const TextFormat& format) = 0;
    // The input box's current style; all zero when it has no window.
    virtual TextFormat inputFormat() const = 0;
    // Replaces the input box's selection and gives it the focus.
    virtual void insertIntoInput(std::string_view ansi) = 0;
    // Around the pieces of one line (header, text, line end): the view may show them as one
    // change. Pairs nest.
    virtual void beginLine() {}
    virtual void endLine() {}
    // Before a peer's piece of text shows: does the next step, if any, of what showing it in the
    // style costs only once (a view that has never shown a script in a style loads its fonts),
    // each step small, so that a line in many scripts new to the view is prepared over several
    // turns rather than at once. True when nothing is left: the text shows at its ordinary cost.
    virtual bool prepareText(const Utf16& /*text*/, const TextFormat& /*format*/) { return true; }
};

// Posts a notice to the hub window.
using HubPoster = std::function<void(KvoHWnd hub, unsigned message, intptr_t wParam, intptr_t lParam)>;

class TextManager {
public:
    explicit TextManager(TextKernelPort& kernel);

    void setChatView(ChatView* view) { view_ = view; }
    ChatView* chatView() const { return view_; }
    void setHub(KvoHWnd hub) { hub_ = hub; }
    KvoHWnd hub() const { return hub_; }
    void setHubPoster(HubPoster poster) { post_ = std::move(poster); }
    void setSendInfo(const SelectiveSendInfo& info) { sendInfo_ = info; }
    // Seams: the local time of header lines and the screen's vertical pixels per inch.
    void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
    void setPixelsPerInch(int ppi) { pixelsPerInch_ = ppi; }
    // Seam: a monotonic clock in milliseconds, which times what showing costs.
    void setCostClock(std::function<int64_t()> clock) { costClock_ = std::move(clock); }
    // Seam: asks to have showBacklogs called in delayMs, replacing any earlier request (the
    // library's window starts a timer).
    void setWakeUp(std::function<void(int64_t delayMs)> wakeUp)
    {
        wakeUp_ = std::move(wakeUp);
        soonWake_ = false;
    }
    // Shows what the peers' backlogs hold within the budget; asks to be woken again while
    // records wait.
    void showBacklogs();
    ShowStats showStats(int slot) const { return slot >= 0 && slot < SELF_SLOT ? peers_[slot].stats : ShowStats{}; }
    // Of every peer together.
    ShowStats showStats() const;
    std::size_t heldRecords(int slot) const { return slot >= 0 && slot < SELF_SLOT ? peers_[slot].backlog.size() : 0; }

    // The window's message handler; the answer of the message.
    intptr_t handleMessage(unsigned message, intptr_t wParam, intptr_t lParam);

    // Echoes (header, text, line end) when asked and a chat window exists, then sends. A text
    // that cannot fit a record is neither shown nor sent: the echo would claim a line went out.
    int sendTextRecord(const Utf16& text, const TextFormat& format, int32_t addressee, bool echo);
    // Addressees 0..8 (one slot) and SELF_SLOT (every selected slot) only.
    int sendText(int addressee, std::string_view ansi, bool echo);
    int showSystemLine(std::string_view ansi);
    void showHeaderLine(int slot);
    void endLine();
    void dataArrived(int slot);
    // Takes the kernel's alias table. A slot whose entry changed has changed hands: what its
    // last peer left waiting ends with that peer, under its name (endPeer).
    void refreshAliases();
    bool insertSentence(intptr_t n, const std::string& userIniPath);

    // "Alice says [ 2026-03-04 05:06:07 ]" with the slot's name, its time now.
    Utf16 headerText(int slot) const;
    TextFormat headerFormat() const;
    const PeerAliasTable& aliasTable() const { return aliases_; }

    // The sound queue the display fills and the hub empties.
    std::deque<std::string>& soundQueue() { return sounds_; }
    void postToHub(unsigned message, intptr_t wParam, intptr_t lParam);

private:
    struct Held {
        Utf16 sender; // the peer's name when the record arrived
        TextFormat format;
        Utf16 text;
        bool bounded = false;
    };
    void show(const Utf16& text, const TextFormat& format);
    Utf16 headerFor(const Utf16& name) const;
    // Header, text and line end as one change of the view.
    void showLine(const Utf16& name, const Utf16& text, const TextFormat& format);
    void showPlainLine(const Utf16& text, TextFormat format);
    // Shows the slot's oldest held record, after the line saying what went before it; what
    // that cost, at least kShownLineFloorMs, is charged to the budget.
    void showOldest(int slot);
    // Does the next step of preparing the slot's oldest held record (its header and text), what
    // that cost charged to the budget, at least a millisecond a step; true when it is ready to
    // show. The first line in scripts new to the view costs far more than the others: a step at
    // a time, the budget and the turns between the peers bound it as they bound showing.
    bool prepareOldest(int slot);
    // Shows held records while the budget lasts, the peers in turn; true when some still wait.
    bool showWaiting();
    // The slot whose record is shown next: of those with records waiting, the one that used
    // least of this window, the slots after the last one served first among equals; -1 none.
    int nextToShow() const;
    // Lets the oldest held records go down to keep, counted for the line that says so.
    struct PeerShowing;
    static void letGoOldest(PeerShowing& peer, std::size_t keep);
    // How many records the slot's backlog may hold now.
    std::size_t backlogRoom(int slot) const;
    // The slot's peer left: its newest held records are shown, the older ones counted in one
    // line under its name, and the slot starts afresh for the next peer.
    void endPeer(int slot);
    void askToWake();

    TextKernelPort& kernel_;
    ChatView* view_ = nullptr;
    KvoHWnd hub_ = 0;
    HubPoster post_;
    SelectiveSendInfo sendInfo_{};
    PeerAliasTable aliases_{};
    std::deque<std::string> sounds_;
    std::function<std::time_t()> clock_;
    int pixelsPerInch_ = 96;
    int sendPermission_ = 0;
    int lastPrivateFlag_ = 0;
    std::function<int64_t()> costClock_;
    std::function<void(int64_t)> wakeUp_;
    int64_t wakeAt_ = -1;  // when the pending wake-up comes; -1 none
    bool resumeSoon_ = false; // a turn ended while preparing: the next wake-up comes at once
    bool soonWake_ = false;   // the pending wake-up is such a one
    // The budget's window, shared by every peer.
    int64_t windowStart_ = 0;
    int64_t spentMs_ = 0;
    int lastServed_ = SELF_SLOT - 1;
    // The names shown for the slots (entry SELF_SLOT the user), one line each.
    Utf16 names_[SELF_SLOT + 1];
    struct PeerShowing {
        int64_t spentMs = 0;          // its share of the current window
        int64_t lineCostMs = kShownLineFloorMs; // what its recent lines cost on average
        long long notShownSince = 0;  // let go since its last shown line
        Utf16 notShownName;           // whose they were
        std::deque<Held> backlog;
        ShowStats stats;
    };
    PeerShowing peers_[SELF_SLOT]{};
};

} // namespace kvo::text
