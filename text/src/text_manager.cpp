/*
 * Builds the user's chat into records for the kernel and shows peers' records in the chat view,
 * paced by a shared per-window budget. dataArrived puts each decoded record into its slot's
 * backlog, which backlogRoom bounds and letGoOldest trims. showWaiting then prepares and shows
 * records, picking slots through nextToShow and charging each cost to spentMs_ and the peer's
 * spentMs. askToWake asks wakeUp_ for a later showBacklogs call while records wait. refreshAliases
 * rebuilds names_ and flushes any slot whose alias changed through endPeer.
 */
#include "text_manager.h"

#include "kvo/ini.h"
#include "text_convert.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace kvo::text {

// Header lines use wall-clock seconds, while costs use milliseconds of the monotonic steady clock,
// so a wall-clock change cannot make a cost negative.
TextManager::TextManager(TextKernelPort& kernel)
    : kernel_(kernel), clock_([] { return std::time(nullptr); }), costClock_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
}

intptr_t TextManager::handleMessage(unsigned message, intptr_t /*wParam*/, intptr_t lParam)
{
    switch (message) {
    case WM_TEXTMNGR_INSERT_SENTENCE:
        return 0; // needs the settings path: the library's window calls insertSentence
    case WM_TEXTMNGR_DATA_ARRIVED:
        dataArrived(static_cast<int>(lParam));
        return 1;
    case WM_TEXTMNGR_SEND_ENABLE:
        sendPermission_ = static_cast<int>(lParam);
        return 1;
    case WM_TEXTMNGR_PEERS_CHANGED:
    case WM_TEXTMNGR_SELF_INFO_CHANGED:
        // Either change can alter the alias table; refreshAliases ends every peer slot whose entry
        // differs.
        refreshAliases();
        return 1;
    default:
        return 1;
    }
}

void TextManager::show(const Utf16& text, const TextFormat& format)
{
    if (view_)
        view_->appendText(text, format);
}

void TextManager::showLine(const Utf16& name, const Utf16& text, const TextFormat& format)
{
    view_->beginLine();
    show(headerFor(name), headerFormat());
    show(text, format);
    endLine();
    view_->endLine();
}

int TextManager::sendTextRecord(const Utf16& text, const TextFormat& format, int32_t addressee, bool echo)
{
    TextRecord record{addressee, format, text};
    const auto bytes = encodeTextRecord(record);
    if (!bytes)
        return 0;
    // The echo happens only once the record has encoded, and before the kernel gets it, whatever
    // put then returns.
    if (echo && view_)
        showLine(names_[SELF_SLOT], text, format);
    return kernel_.put(bytes->data(), static_cast<int>(bytes->size()), &sendInfo_);
}

int TextManager::sendText(int addressee, std::string_view ansi, bool echo)
{
    // An absent view or an addressee outside 0..SELF_SLOT sends nothing and converts nothing.
    if (!view_ || addressee < 0 || addressee > SELF_SLOT)
        return 0;
    const auto text = ansiToUtf16(ansi);
    if (!text)
        return 0;
    return sendTextRecord(*text, view_->inputFormat(), addressee, echo);
}

int TextManager::showSystemLine(std::string_view ansi)
{
    if (!view_)
        return 0;
    const TextFormat format = view_->inputFormat();
    const auto text = ansiToUtf16(ansi);
    if (!text)
        return 0;
    showPlainLine(*text, format);
    return 1;
}

Utf16 TextManager::headerText(int slot) const
{
    return headerFor(slot >= 0 && slot <= SELF_SLOT ? names_[slot] : Utf16{});
}

Utf16 TextManager::headerFor(const Utf16& name) const
{
    const std::time_t now = clock_();
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    return name + u" says [ " + utf8ToUtf16(when) + u" ]";
}

TextFormat TextManager::headerFormat() const
{
    TextFormat format;
    format.setFaceName("Arial");
    format.color = kHeaderColor;
    format.pointSize = kHeaderPointSize;
    // Rounded as the font height of a point size always is: 9 pt on 96 ppi is 12 pixels.
    format.logFont.lfHeight = -((kHeaderPointSize * pixelsPerInch_ + 36) / 72);
    format.logFont.lfWeight = 400;
    return format;
}

void TextManager::showHeaderLine(int slot) { show(headerText(slot), headerFormat()); }

void TextManager::endLine()
{
    TextFormat format = view_ ? view_->inputFormat() : TextFormat{};
    format.color = kSystemLineColor;
    show(u"\r\n", format);
}

BoundedText boundRecordText(std::u16string_view text)
{
    BoundedText bounded;
    if (text.size() <= kShownRecordUnits) {
        bounded.text.assign(text);
        return bounded;
    }
    std::size_t keep = kShownRecordUnits;
    // Never half a surrogate pair before the mark.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
        --keep;
    // Example: a 600-unit text whose unit 575 is a high surrogate keeps 575 units plus the mark,
    // 576 in all; otherwise it keeps 576 plus the mark.
    bounded.text.reserve(keep + 1);
    bounded.text.assign(text.substr(0, keep));
    bounded.text.push_back(kCutMark);
    bounded.cut = true;
    return bounded;
}

Utf16 oneLineName(std::u16string_view name)
{
    Utf16 out(name);
    for (char16_t& unit : out) {
        // C0 and C1 controls (line feed, carriage return, next line among them), the line and
        // paragraph separators, and the two marks the display takes for the edges of a frame.
        const bool breaks = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
                            unit == 0xFDD0 || unit == 0xFDD1;
        if (breaks)
            unit = u' ';
    }
    return out;
}

Utf16 notShownLine(long long count, const Utf16& name)
{
    // A count of 1 takes the singular wording; any other count, 0 included, takes the plural.
    return u"(" + utf8ToUtf16(std::to_string(count)) + (count == 1 ? u" line from " : u" lines from ") + name +
           (count == 1 ? u" was not shown)" : u" were not shown)");
}

ShowStats TextManager::showStats() const
{
    ShowStats all;
    for (const PeerShowing& peer : peers_) {
        all.shown += peer.stats.shown;
        all.held += peer.stats.held;
        all.notShown += peer.stats.notShown;
        all.bounded += peer.stats.bounded;
    }
    return all;
}

void TextManager::showPlainLine(const Utf16& text, TextFormat format)
{
    format.color = kSystemLineColor;
    view_->beginLine();
    show(text, format);
    endLine();
    view_->endLine();
}

void TextManager::showOldest(int slot)
{
    PeerShowing& peer = peers_[slot];
    const int64_t start = costClock_();
    // Records dropped before this one are reported ahead of it, and the count is cleared so the
    // line appears once.
    if (peer.notShownSince > 0) {
        showPlainLine(notShownLine(peer.notShownSince, peer.notShownName), view_->inputFormat());
        peer.notShownSince = 0;
    }
    const Held held = std::move(peer.backlog.front());
    peer.backlog.pop_front();
    showLine(held.sender, held.text, held.format);
    // The floor covers layout and painting after the clock stops; it also keeps lineCostMs from
    // falling below kShownLineFloorMs.
    const int64_t cost = std::max<int64_t>(kShownLineFloorMs, costClock_() - start);
    spentMs_ += cost;
    peer.spentMs += cost;
    // Three parts old to one part new, rounded: from 10 ms, a 30 ms line gives (30 + 30 + 2) / 4 =
    // 15.
    peer.lineCostMs = (peer.lineCostMs * 3 + cost + 2) / 4;
    ++peer.stats.shown;
    peer.stats.bounded += held.bounded ? 1 : 0;
}

bool TextManager::prepareOldest(int slot)
{
    PeerShowing& peer = peers_[slot];
    const Held& held = peer.backlog.front();
    const int64_t start = costClock_();
    const bool ready =
        view_->prepareText(headerFor(held.sender), headerFormat()) && view_->prepareText(held.text, held.format);
    if (!ready) {
        // Each unfinished step costs at least 1 ms, so a run of fast steps still uses up the
        // budget; a call that finishes preparing charges nothing here.
        const int64_t cost = std::max<int64_t>(1, costClock_() - start);
        spentMs_ += cost;
        peer.spentMs += cost;
    }
    return ready;
}

int TextManager::nextToShow() const
{
    int best = -1;
    for (int i = 1; i <= SELF_SLOT; ++i) {
        // Starts at the slot after lastServed_ and wraps, visiting each peer slot once; strict <
        // keeps the first of equal spends, so ties go round-robin. The initial lastServed_ makes
        // the first scan start at slot 0.
        const int slot = (lastServed_ + i) % SELF_SLOT;
        if (!peers_[slot].backlog.empty() && (best < 0 || peers_[slot].spentMs < peers_[best].spentMs))
            best = slot;
    }
    return best;
}

bool TextManager::showWaiting()
{
    const int64_t turnStart = costClock_();
    for (;;) {
        const int64_t now = costClock_();
        // A new window opens after kShowWindowMs, or when the clock reads earlier than its start;
        // every peer's share resets with it.
        if (now - windowStart_ >= kShowWindowMs || now < windowStart_) {
            windowStart_ = now;
            spentMs_ = 0;
            for (PeerShowing& peer : peers_)
                peer.spentMs = 0;
        }
        const int slot = nextToShow();
        if (slot < 0)
            return false;
        // Checked only after a waiting slot is found, so true here means records wait for a later
        // window.
        if (spentMs_ >= kShowBudgetMs)
            return true;
        const bool ready = prepareOldest(slot);
        if (ready)
            showOldest(slot);
        lastServed_ = slot;
        // Only an unfinished preparation ends a turn early; resumeSoon_ makes askToWake ask for
        // the next turn at once instead of at the window's end.
        if (!ready && costClock_() - turnStart >= kPrepareTurnMs) {
            resumeSoon_ = true;
            return true;
        }
    }
}

std::size_t TextManager::backlogRoom(int slot) const
{
    const int64_t waiting = std::max<int64_t>(
        1, std::count_if(std::begin(peers_), std::end(peers_), [](const PeerShowing& p) { return !p.backlog.empty(); }));
    // Example: lineCostMs 10 with two backlogs waiting gives 300 / 20 = 15 records; a peer
    // averaging 200 ms alone gives 1, raised to kBacklogMinRecords. waiting is at least 1 and
    // lineCostMs at least the floor, so the divisor is never 0.
    return static_cast<std::size_t>(std::clamp<int64_t>(kBacklogCostMs / (peers_[slot].lineCostMs * waiting),
                                                        kBacklogMinRecords, kBacklogRecords));
}

void TextManager::letGoOldest(PeerShowing& peer, std::size_t keep)
{
    while (peer.backlog.size() > keep) {
        peer.notShownName = peer.backlog.front().sender;
        peer.backlog.pop_front();
        ++peer.notShownSince;
        ++peer.stats.notShown;
    }
}

void TextManager::askToWake()
{
    const bool waiting =
        std::any_of(std::begin(peers_), std::end(peers_), [](const PeerShowing& p) { return !p.backlog.empty(); });
    // A resumed turn asks to wake now; otherwise at the end of the current budget window.
    const int64_t next = resumeSoon_ ? costClock_() : windowStart_ + kShowWindowMs;
    const bool soon = std::exchange(resumeSoon_, false);
    // Nothing is asked when no backlog waits, no wake-up seam is set, or a pending wake-up comes
    // no later.
    if (!waiting || !wakeUp_ || (wakeAt_ >= 0 && wakeAt_ <= next))
        return;
    wakeAt_ = next;
    soonWake_ = soon;
    wakeUp_(std::max<int64_t>(0, next - costClock_()));
}

void TextManager::showBacklogs()
{
    // This call is the pending wake-up, so its record is cleared before askToWake may set a new
    // one.
    wakeAt_ = -1;
    soonWake_ = false;
    if (!view_) {
        for (PeerShowing& peer : peers_)
            peer.backlog.clear();
        return;
    }
    showWaiting();
    askToWake();
}

void TextManager::endPeer(int slot)
{
    PeerShowing& peer = peers_[slot];
    if (view_) {
        // Its last words show; what waited before them is counted where it went.
        letGoOldest(peer, kBacklogMinRecords);
        while (!peer.backlog.empty())
            showOldest(slot);
        if (peer.notShownSince > 0) // let go while there was no chat window
            showPlainLine(notShownLine(peer.notShownSince, peer.notShownName), view_->inputFormat());
    }
    const ShowStats stats = peer.stats;
    peer = PeerShowing{};
    peer.stats = stats;
}

void TextManager::dataArrived(int slot)
{
    if (slot < 0 || slot >= SELF_SLOT)
        return;
    // The kernel writes into a zeroed buffer of the largest record size; a reported length at or
    // past that size is dropped, as the decoder would drop it.
    std::vector<uint8_t> buffer(kTextRecordMaxSize, 0);
    unsigned length = 0;
    int privateFlag = 0;
    kernel_.take(slot, buffer.data(), &length, &privateFlag);
    if (length >= kTextRecordMaxSize)
        return;
    if (!view_) {
        // Without a view the record is taken from the kernel but not decoded, and whatever the
        // slot held goes, uncounted.
        peers_[slot].backlog.clear();
    } else if (const auto record = decodeTextRecord(std::span(buffer.data(), length))) {
        // Every record joins the backlog: shown at once while the budget lasts and nothing else
        // waits, in turn with the others' otherwise.
        PeerShowing& peer = peers_[slot];
        // Text is cut to kShownRecordUnits before it is held, so each held record carries at most
        // that many units plus the mark.
        BoundedText bounded = boundRecordText(record->text);
        peer.backlog.push_back({names_[slot], record->format, std::move(bounded.text), bounded.cut});
        // Trimmed after the push, and backlogRoom is at least kBacklogMinRecords, so the newest
        // record always stays.
        letGoOldest(peer, backlogRoom(slot));
        // Records that arrive together come in one turn of the event loop: once a turn of
        // preparing has ended, they wait for the next, which comes at once (unless it never came).
        if (!soonWake_ || costClock_() - wakeAt_ >= kShowWindowMs)
            showWaiting();
        // In order, so the new record still waits whenever any of its peer's does.
        if (!peer.backlog.empty())
            ++peer.stats.held;
        askToWake();
    }
    // Checked for every announced record, decoded or not, so the hub hears each change of the flag
    // once.
    if (privateFlag != lastPrivateFlag_) {
        postToHub(WM_HUB_TEXT_PRIVATE_CHANGED, 0, slot);
        lastPrivateFlag_ = privateFlag;
    }
}

void TextManager::refreshAliases()
{
    PeerAliasTable table{};
    kernel_.aliases(&table);
    for (auto& entry : table.entry)
        entry.alias[sizeof(entry.alias) - 1] = 0;
    for (int slot = 0; slot <= SELF_SLOT; ++slot) {
        const AliasEntry& was = aliases_.entry[slot];
        const AliasEntry& now = table.entry[slot];
        // The user's own entry only renames; a peer slot whose validity or alias changed is ended
        // under its old name before names_ takes the new one.
        if (slot < SELF_SLOT && (was.valid != now.valid || std::strcmp(was.alias, now.alias) != 0))
            endPeer(slot);
        names_[slot] = oneLineName(ansiToUtf16(now.alias).value_or(Utf16{}));
    }
    aliases_ = table;
}

bool TextManager::insertSentence(intptr_t n, const std::string& userIniPath)
{
    // Sentence keys 0 through 10 only; with no view there is no input box to fill.
    if (n < 0 || n > 10 || !view_)
        return false;
    const std::string value = getProfileString("Sentence Short Key", "Value_" + std::to_string(n), "", userIniPath);
    // Empty means absent, and a value longer than 4095 characters is refused.
    if (value.empty() || value.size() > 4095)
        return false;
    view_->insertIntoInput(value);
    return true;
}

void TextManager::postToHub(unsigned message, intptr_t wParam, intptr_t lParam)
{
    if (hub_ && post_)
        post_(hub_, message, wParam, lParam);
}

} // namespace kvo::text
