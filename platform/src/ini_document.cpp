/*
 * Parses profile text into a list of lines, each tagged as a section header, a key or other text,
 * and edits that list in place so that serialize writes untouched lines back as read, apart from
 * line ends and byte order marks. Every lookup and edit goes through sectionBody, which finds the
 * first header with a matching name and the lines up to the next header; value, keys, set and
 * removeSection all work on that range. The file also checks names and values before they are
 * written, and turns fixed-size binary records into hex text with a checksum and back.
 */
#include "ini_document.h"

#include "kvo/text_util.h"

#include <cstdint>
#include <cstring>

namespace kvo::detail {
namespace {

// Returns the value of one hex digit in either case, or -1 for any other character, which makes
// decodeRecord refuse the whole text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

IniDocument IniDocument::parse(std::string_view text)
{
    IniDocument doc;
    // Every mark goes, not just one: a second one left in front of the first line would hide
    // that line's section, and keys written to it later would land in a copy of it that reads
    // never see. One mark is written back.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
        doc.byteOrderMark_ = true;
    }
    // Only the first line decides the line end that serialize writes after every line, so a file
    // whose first line ends in a bare line feed is rewritten with bare line feeds throughout.
    bool first = true;
    // A last line without a line feed is still read, while a trailing line feed adds no empty
    // line, since the loop stops once text is empty; serialize then ends every line, the last one
    // included.
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view raw = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Every carriage return before the line feed belongs to the line end: one kept in the
        // text would be read as part of the line now, but as its end once the file is rewritten.
        if (!raw.empty() && raw.back() == '\r') {
            while (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            if (first)
                doc.crlf_ = true;
        }
        first = false;
        Line line;
        line.text = std::string(raw);
        const std::string_view trimmed = trimText(raw, kSpaceAndTab);
        // A header ends at its first ']', so "[ Main ] ; note" is named "Main"; a line starting
        // with '[' that has no ']' stays Other and is kept only as text.
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                line.kind = Kind::Section;
                line.name = std::string(trimText(trimmed.substr(1, close - 1), kSpaceAndTab));
            }
        } else if (!trimmed.empty() && trimmed.front() != ';') {
            // The name ends at the first '=', so "a=b=c" is the key "a" with the value "b=c"; a
            // non-comment line with no '=' stays Other.
            const size_t eq = trimmed.find('=');
            if (eq != std::string_view::npos) {
                line.kind = Kind::Key;
                line.name = std::string(trimText(trimmed.substr(0, eq), kSpaceAndTab));
                line.value = std::string(trimText(trimmed.substr(eq + 1), kSpaceAndTab));
            }
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

std::string IniDocument::serialize() const
{
    const std::string_view end = crlf_ ? "\r\n" : "\n";
    std::string out = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
    for (const Line& line : lines_) {
        out += line.text;
        out += end;
    }
    return out;
}

std::optional<std::pair<size_t, size_t>> IniDocument::sectionBody(std::string_view section) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !equalsNoCase(lines_[i].name, section))
            continue;
        // The body ends at the next header of any name, so a later copy of the same section is
        // never reached through this lookup.
        size_t end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section)
            ++end;
        return std::pair{i + 1, end};
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const auto body = sectionBody(section);
    if (!body)
        return std::nullopt;
    for (size_t i = body->first; i < body->second; ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Key || !equalsNoCase(line.name, key))
            continue;
        std::string_view v = line.value;
        // Quotes go only when the same quote character is at both ends: 'x' gives x, while "x' and
        // a lone quote are kept as they are.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const
{
    std::vector<std::string> result;
    if (const auto body = sectionBody(section))
        for (size_t i = body->first; i < body->second; ++i)
            if (lines_[i].kind == Kind::Key)
                result.push_back(lines_[i].name);
    return result;
}

bool IniDocument::set(std::string_view section, std::string_view key, std::optional<std::string_view> value)
{
    Line line;
    if (value) {
        line.kind = Kind::Key;
        line.name = std::string(trimText(key, kSpaceAndTab));
        line.value = std::string(trimText(*value, kSpaceAndTab));
        // The text keeps the value as given, blanks included, while value is trimmed; so "k = v"
        // on file against a new "k= v" compares unequal below, and the line is replaced.
        line.text = line.name + "=" + std::string(*value);
    }
    const auto body = sectionBody(section);
    if (!body) {
        if (!value)
            return false;
        Line header;
        header.kind = Kind::Section;
        header.name = std::string(trimText(section, kSpaceAndTab));
        header.text = "[" + header.name + "]";
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(line));
        return true;
    }
    // A new key goes right after the body's last key line, or at the start of the body when it has
    // none, so comments and blank lines after the last key stay in front of the next header.
    size_t insertAt = body->first;
    for (size_t i = body->first; i < body->second; ++i) {
        if (lines_[i].kind != Kind::Key)
            continue;
        if (equalsNoCase(lines_[i].name, key)) {
            if (!value) {
                // Only this first matching line is erased.
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
            // An identical text returns false, so the caller sees the document as unchanged.
            if (lines_[i].text == line.text)
                return false;
            lines_[i] = std::move(line);
            return true;
        }
        insertAt = i + 1;
    }
    if (!value)
        return false;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    return true;
}

bool IniDocument::removeSection(std::string_view section)
{
    // A file may hold the section more than once; a copy left behind would be read in its
    // place once the first is gone.
    bool removed = false;
    // The body is searched again on each pass because each erase shifts the indices; body->first -
    // 1 is the header line itself.
    while (const auto body = sectionBody(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(body->first - 1),
                     lines_.begin() + static_cast<std::ptrdiff_t>(body->second));
        removed = true;
    }
    return removed;
}

bool validSectionName(std::string_view name)
{
    // ']' is refused because parse would end the name there.
    return !trimText(name, kSpaceAndTab).empty() && name.find_first_of("\r\n]") == std::string_view::npos;
}

bool validKeyName(std::string_view name)
{
    const std::string_view trimmed = trimText(name, kSpaceAndTab);
    // A leading '[' or ';' would make parse read the line as a header or a comment, and an '='
    // would split the name.
    return !trimmed.empty() && trimmed.front() != '[' && trimmed.front() != ';' &&
           name.find_first_of("\r\n=") == std::string_view::npos;
}

bool validValue(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos;
}

std::string encodeRecord(const void* data, size_t size)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string text;
    text.reserve(size * 2 + 2);
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        // The sum wraps at 256: the bytes 0x12 and 0xF0 give "12F0", then their sum 0x102 gives
        // "02", so the text is "12F002".
        sum = static_cast<uint8_t>(sum + bytes[i]);
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += kHex[sum >> 4];
    text += kHex[sum & 0x0F];
    return text;
}

bool decodeRecord(std::string_view text, void* out, size_t size)
{
    // With size 0 the text must be exactly two digits, and the checksum loop below then requires
    // them to be "00".
    if (text.size() != size * 2 + 2)
        return false;
    std::vector<uint8_t> bytes(size + 1);
    // The pass with i == size reads the checksum pair into the extra last byte.
    for (size_t i = 0; i <= size; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes[size])
        return false;
    // Out is written only after every check passes, so a refused text leaves it as it was.
    if (size)
        std::memcpy(out, bytes.data(), size);
    return true;
}

} // namespace kvo::detail
