#include "text_manager.h"

#include "kvo/ini.h"
#include "text_convert.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace kvo::text {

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

void TextManager::showLine(int slot, const Utf16& text, const TextFormat& format)
{
    view_->beginLine();
    showHeaderLine(slot);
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
    if (echo && view_)
        showLine(SELF_SLOT, text, format);
    return kernel_.put(bytes->data(), static_cast<int>(bytes->size()), &sendInfo_);
}

int TextManager::sendText(int addressee, std::string_view ansi, bool echo)
{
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

std::string TextManager::headerText(int slot) const
{
    std::string alias;
    if (slot >= 0 && slot <= SELF_SLOT) {
        const char* a = aliases_.entry[slot].alias;
        alias.assign(a, strnlen(a, sizeof(aliases_.entry[slot].alias)));
    }
    const std::time_t now = clock_();
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    return alias + " says [ " + when + " ]";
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

void TextManager::showHeaderLine(int slot)
{
    if (const auto text = ansiToUtf16(headerText(slot)))
        show(*text, headerFormat());
}

void TextManager::endLine()
{
    TextFormat format = view_ ? view_->inputFormat() : TextFormat{};
    format.color = kSystemLineColor;
    show(u"\r\n", format);
}

BoundedText boundRecordText(std::u16string_view text)
{
    BoundedText bounded;
    Utf16& out = bounded.text;
    out.reserve(std::min(text.size(), kShownRecordUnits + 1));
    int lineEnds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (out.size() >= kShownRecordUnits) {
            // Never half a surrogate pair before the mark.
            if (out.size() > 0 && out.back() >= 0xD800 && out.back() <= 0xDBFF)
                out.pop_back();
            out.push_back(kCutMark);
            bounded.cut = true;
            break;
        }
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            const bool pair = unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
            if (++lineEnds > kShownRecordLineEnds) {
                out.push_back(u' ');
                bounded.folded = true;
            } else {
                out.push_back(unit);
                if (pair)
                    out.push_back(u'\n');
            }
            i += pair ? 1 : 0;
            continue;
        }
        out.push_back(unit);
    }
    return bounded;
}

std::string notShownLine(long long count, const std::string& alias)
{
    return "(" + std::to_string(count) + (count == 1 ? " line from " : " lines from ") + alias +
           (count == 1 ? " was not shown)" : " were not shown)");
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

bool TextManager::showHeld(int slot)
{
    PeerShowing& peer = peers_[slot];
    while (!peer.backlog.empty()) {
        const int64_t now = costClock_();
        if (now - peer.windowStart >= kShowWindowMs || now < peer.windowStart) {
            peer.windowStart = now;
            peer.spentMs = 0;
        }
        if (peer.spentMs >= kShowBudgetMs)
            return true;
        if (peer.notShownSince > 0) {
            std::string alias;
            const char* a = aliases_.entry[slot].alias;
            alias.assign(a, strnlen(a, sizeof(aliases_.entry[slot].alias)));
            if (const auto line = ansiToUtf16(notShownLine(peer.notShownSince, alias)))
                showPlainLine(*line, view_->inputFormat());
            peer.notShownSince = 0;
        }
        const Held held = std::move(peer.backlog.front());
        peer.backlog.pop_front();
        showLine(slot, held.text, held.format);
        const int64_t cost = std::max<int64_t>(kShownLineFloorMs, costClock_() - now);
        peer.spentMs += cost;
        peer.lineCostMs = std::max<int64_t>(1, (peer.lineCostMs * 3 + cost + 2) / 4);
        ++peer.stats.shown;
        peer.stats.bounded += held.bounded ? 1 : 0;
    }
    return false;
}

void TextManager::askToWake()
{
    int64_t next = -1;
    for (const PeerShowing& peer : peers_)
        if (!peer.backlog.empty()) {
            const int64_t at = peer.windowStart + kShowWindowMs;
            next = next < 0 ? at : std::min(next, at);
        }
    if (next < 0 || !wakeUp_ || (wakeAt_ >= 0 && wakeAt_ <= next))
        return;
    wakeAt_ = next;
    wakeUp_(std::max<int64_t>(0, next - costClock_()));
}

void TextManager::showBacklogs()
{
    wakeAt_ = -1;
    if (!view_) {
        for (PeerShowing& peer : peers_)
            peer.backlog.clear();
        return;
    }
    for (int slot = 0; slot < SELF_SLOT; ++slot)
        showHeld(slot);
    askToWake();
}

void TextManager::dataArrived(int slot)
{
    if (slot < 0 || slot >= SELF_SLOT)
        return;
    std::vector<uint8_t> buffer(kTextRecordMaxSize, 0);
    unsigned length = 0;
    int privateFlag = 0;
    kernel_.take(slot, buffer.data(), &length, &privateFlag);
    if (length >= kTextRecordMaxSize)
        return;
    if (!view_) {
        peers_[slot].backlog.clear();
    } else if (const auto record = decodeTextRecord(std::span(buffer.data(), length))) {
        // Every record joins the backlog: shown at once while the budget lasts, in order after
        // those still waiting otherwise.
        PeerShowing& peer = peers_[slot];
        BoundedText bounded = boundRecordText(record->text);
        peer.backlog.push_back({record->format, std::move(bounded.text), bounded.cut || bounded.folded});
        const std::size_t room = static_cast<std::size_t>(
            std::clamp<int64_t>(kBacklogCostMs / peer.lineCostMs, kBacklogMinRecords, kBacklogRecords));
        while (peer.backlog.size() > room) {
            peer.backlog.pop_front();
            ++peer.notShownSince;
            ++peer.stats.notShown;
        }
        // In order, so the new record still waits whenever any does.
        if (showHeld(slot)) {
            ++peer.stats.held;
            askToWake();
        }
    }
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
    aliases_ = table;
}

bool TextManager::insertSentence(intptr_t n, const std::string& userIniPath)
{
    if (n < 0 || n > 10 || !view_)
        return false;
    const std::string value = getProfileString("Sentence Short Key", "Value_" + std::to_string(n), "", userIniPath);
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
