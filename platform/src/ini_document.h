#pragma once
// The text of one private-profile file, kept line by line so that a rewrite changes only the
// lines it was asked to change (comments, blank lines and unknown lines stay as they were).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::detail {

class IniDocument {
public:
    static IniDocument parse(std::string_view text);
    std::string serialize() const;

    // The value of the first matching key of the first matching section, blanks around it
    // removed and one pair of enclosing quotes dropped.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::vector<std::string> keys(std::string_view section) const;
    // value nullopt deletes the key. Returns whether the document changed.
    bool set(std::string_view section, std::string_view key, std::optional<std::string_view> value);
    // Removes every copy of the section.
    bool removeSection(std::string_view section);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text; // as read or written, without the line end
        Kind kind = Kind::Other;
        std::string name;  // section or key name, trimmed
        std::string value; // key value, trimmed
    };
    // [begin, end) of the section's body, or nullopt when the section is missing.
    std::optional<std::pair<size_t, size_t>> sectionBody(std::string_view section) const;

    std::vector<Line> lines_;
    bool crlf_ = false;
    bool byteOrderMark_ = false;
};

// Names and values that would change the file's structure when written (line breaks, a key
// with '=', a section with ']') are refused.
bool validSectionName(std::string_view name);
bool validKeyName(std::string_view name);
bool validValue(std::string_view value);

// A binary record: each byte as two upper-case hex digits, then the checksum byte (the sum of
// the bytes modulo 256) the same way.
std::string encodeRecord(const void* data, size_t size);
// Fills out only when text holds exactly size bytes and their checksum.
bool decodeRecord(std::string_view text, void* out, size_t size);

} // namespace kvo::detail
