#include "text_manager.h"

#include "kvo/ini.h"
#include "text_convert.h"

#include "kvo/debug.h"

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
    TextFormat format = view_->inputFormat();
    format.color = kSystemLineColor;
    const auto text = ansiToUtf16(ansi);
    if (!text)
        return 0;
    view_->beginLine();
    show(*text, format);
    endLine();
    view_->endLine();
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
    if (view_) {
        ShowCost& cost = shown_[slot];
        const int64_t now = costClock_();
        if (now - cost.windowStart >= kShowWindowMs || now < cost.windowStart) {
            if (cost.dropped > 0)
                kvo::debugOutput("text: %lld lines of slot %d dropped past their budget", cost.dropped, slot);
            cost = ShowCost{now, 0, 0, 0};
        }
        if (cost.spentMs >= kShowBudgetMs && cost.lines >= kShowFreeLines) {
            ++cost.dropped;
        } else if (const auto record = decodeTextRecord(std::span(buffer.data(), length))) {
            showLine(slot, record->text, record->format);
            cost.spentMs += costClock_() - now;
            ++cost.lines;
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
