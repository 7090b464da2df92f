/*
 * Splits a reply payload into text fields and reads numbers and bracketed reasons from them. Parse
 * rebuilds the list from scratch on each call, and every reader works only on the fields it left,
 * so they all see the last parsed frame.
 */
#include "kvo/reply_field_list.h"

#include <algorithm>
#include <climits>

namespace {

// Once a value reaches a tenth of this bound it sticks at 2^62, so value * 10 + digit never
// overflows a long long.
constexpr long long kSaturation = 1LL << 62;

} // namespace

CReplyFieldList::CReplyFieldList() { Reset(); }

void CReplyFieldList::Reset()
{
    fields_.assign(1, std::string());
}

void CReplyFieldList::Parse(const ServerFrame& frame)
{
    Reset();
    // A length above 4096 is cut to the payload size, so the loop stays inside the buffer.
    const std::size_t length = std::min<std::size_t>(frame.length, sizeof frame.payload);
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t byte = frame.payload[i];
        if (byte == kvo::server::FIELD_END)
            break;
        // A separator always opens a new field, so the payload A, SEP, 1, 2, SEP, END gives three
        // fields: "A", "12" and an empty one.
        if (byte == kvo::server::FIELD_SEP)
            fields_.emplace_back();
        else if (byte != 0)
            fields_.back().push_back(static_cast<char>(byte));
    }
}

std::string_view CReplyFieldList::Field(std::size_t i) const
{
    return i < fields_.size() ? std::string_view(fields_[i]) : std::string_view();
}

long long CReplyFieldList::ReadWideNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value >= kSaturation / 10 ? kSaturation : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int CReplyFieldList::ReadNumber(std::string_view text)
{
    return static_cast<int>(std::clamp<long long>(ReadWideNumber(text), INT_MIN, INT_MAX));
}

int CReplyFieldList::Number(std::size_t i) const { return ReadNumber(Field(i)); }

long long CReplyFieldList::WideNumber(std::size_t i) const { return ReadWideNumber(Field(i)); }

std::string CReplyFieldList::ExtractBracedText(bool braced) const
{
    std::string joined;
    for (const std::string& field : fields_)
        joined += field;
    if (!braced)
        return joined;
    auto between = [&joined](char open, char close) {
        std::string out;
        bool collecting = false;
        for (char c : joined) {
            // A close character before any open ends the scan with nothing collected, as does a
            // text without the open character; either way the empty result sends the caller to the
            // parentheses.
            if (c == open)
                collecting = true;
            else if (c == close)
                break;
            else if (collecting)
                out.push_back(c);
        }
        return out;
    };
    std::string text = between('{', '}');
    return text.empty() ? between('(', ')') : text;
}
