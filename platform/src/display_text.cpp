#include "kvo/display_text.h"

#include <QChar>

#include <vector>

namespace kvo {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';
constexpr char16_t kObject = u'\uFFFC';
constexpr char16_t kPopEmbedding = u'\u202C';
constexpr char16_t kPopIsolate = u'\u2069';

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// LRE, RLE, LRO, RLO open an embedding; LRI, RLI, FSI an isolate.
bool opensEmbedding(char32_t c) { return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E; }
bool opensIsolate(char32_t c) { return c >= 0x2066 && c <= 0x2068; }

bool isCombiningMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

void append(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

} // namespace

std::u16string displayableText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // The closers of the embeddings and isolates open now, innermost last.
    std::vector<char16_t> open;
    int marks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i]) || c == kObject) {
            c = kReplacement;
        }
        if (isCombiningMark(c)) {
            if (++marks > kMaxCombiningMarks)
                continue;
        } else {
            marks = 0;
        }
        if (opensEmbedding(c) || opensIsolate(c)) {
            if (open.size() >= static_cast<std::size_t>(kMaxDirectionDepth))
                continue;
            open.push_back(opensIsolate(c) ? kPopIsolate : kPopEmbedding);
        } else if (c == kPopEmbedding || c == kPopIsolate) {
            // An isolate's closer also closes the embeddings opened inside it.
            if (c == kPopEmbedding && (open.empty() || open.back() != kPopEmbedding))
                continue;
            if (c == kPopIsolate) {
                std::size_t at = open.size();
                while (at > 0 && open[at - 1] != kPopIsolate)
                    --at;
                if (at == 0)
                    continue;
                open.resize(at - 1);
                append(out, c);
                continue;
            }
            open.pop_back();
        } else if (c == u'\n' || c == u'\r' || c == 0x2029) {
            // A paragraph ends every embedding and isolate: the next starts with none open.
            open.clear();
        }
        append(out, c);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        out.push_back(*it);
    return out;
}

QString displayableText(const QString& text)
{
    const std::u16string shown = displayableText(std::u16string_view(reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())));
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
}

} // namespace kvo
