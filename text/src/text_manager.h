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
// What one peer's lines may cost the user-interface thread to show, per second: a person's
// lines cost a few milliseconds each; a flood of long lines in every script costs more than the
// thread has. Records past the budget wait in the peer's backlog and are shown in the next
// seconds, so that the thread stays free for everything else and for the other peers' lines.
inline constexpr int64_t kShowBudgetMs = 150;
inline constexpr int64_t kShowWindowMs = 1000;
// What showing a line costs at least: the display lays it out and paints it after it was added,
// where the clock around the adding does not see it.
inline constexpr int64_t kShownLineFloorMs = 10;
// A peer's backlog holds what its budget shows within two or three seconds: about this many
// milliseconds of showing, as its recent lines cost on average, between kBacklogMinRecords and
// kBacklogRecords records. Past that the oldest go, and one line where they went says how many.
inline constexpr int64_t kBacklogCostMs = 2 * kShowBudgetMs;
inline constexpr std::size_t kBacklogMinRecords = 2;
inline constexpr std::size_t kBacklogRecords = 64;
// What one record of a peer may cost: the input box's 512 characters and a margin, the rest
// cut at a "…"; and a few line ends, the rest folded into spaces, so that one record never
// pushes a share of the history out of the display.
inline constexpr std::size_t kShownRecordUnits = 576;
inline constexpr int kShownRecordLineEnds = 16;
inline constexpr char16_t kCutMark = u'\u2026';

struct BoundedText {
    Utf16 text;
    bool cut = false;      // shortened at the end
    bool folded = false;   // line ends past the bound became spaces
};
// The text of a record as it is shown: never a surrogate pair split at the cut.
BoundedText boundRecordText(std::u16string_view text);

// The line shown where a peer's records were let go: "(37 lines from Alice were not shown)".
std::string notShownLine(long long count, const std::string& alias);

// What became of one peer's records (statistics, benchmarks and tests).
struct ShowStats {
    long long shown = 0;     // shown, at once or from the backlog
    long long held = 0;      // went through the backlog
    long long notShown = 0;  // let go from a full backlog, each counted in a "not shown" line
    long long bounded = 0;   // shown shortened or with folded line ends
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
    void setWakeUp(std::function<void(int64_t delayMs)> wakeUp) { wakeUp_ = std::move(wakeUp); }
    // Shows what the peers' backlogs hold within their budgets; asks to be woken again while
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
    void refreshAliases();
    bool insertSentence(intptr_t n, const std::string& userIniPath);

    std::string headerText(int slot) const;
    TextFormat headerFormat() const;
    const PeerAliasTable& aliasTable() const { return aliases_; }

    // The sound queue the display fills and the hub empties.
    std::deque<std::string>& soundQueue() { return sounds_; }
    void postToHub(unsigned message, intptr_t wParam, intptr_t lParam);

private:
    void show(const Utf16& text, const TextFormat& format);
    // Header, text and line end as one change of the view.
    void showLine(int slot, const Utf16& text, const TextFormat& format);
    void showPlainLine(const Utf16& text, TextFormat format);
    // Shows the slot's held records while its budget lasts; true when some still wait.
    bool showHeld(int slot);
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
    struct Held {
        TextFormat format;
        Utf16 text;
        bool bounded = false;
    };
    struct PeerShowing {
        int64_t windowStart = 0;
        int64_t spentMs = 0;
        int64_t lineCostMs = 1;       // what its recent lines cost on average
        long long notShownSince = 0;  // let go since its last shown line
        std::deque<Held> backlog;
        ShowStats stats;
    };
    PeerShowing peers_[SELF_SLOT]{};
};

} // namespace kvo::text
