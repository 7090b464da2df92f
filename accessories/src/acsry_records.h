#pragma once
// The accessories' two records: the short message as the library builds it before sending, and
// the mail record, which is both what a mail request is built from and the exact content of a
// .tml mail file (2196 bytes, integers little-endian, texts zero-padded; a text that fills its
// field has no terminating zero, so every reader bounds a text by its field).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvo::acsry {

struct MessageRecord {
    char userId[64];     // the recipient, zero-terminated
    int32_t textLength;  // byte count of the text; 0 in automatic answers; never sent
    char kind;           // 'A', 'R' or 'F', read together with text as one string
    char text[2047];
};
static_assert(sizeof(MessageRecord) == 2116);
static_assert(offsetof(MessageRecord, textLength) == 64 && offsetof(MessageRecord, kind) == 68 &&
              offsetof(MessageRecord, text) == 69);

struct MailRecord {
    int32_t mailId;       // the server's id; 0 while composed
    char date[20];
    char peerId[64];      // the sender of a received mail, the recipient of one being sent
    int32_t titleLength;
    char title[52];
    int32_t bodyLength;
    char body[2048];
};
inline constexpr std::size_t MAIL_RECORD_SIZE = 2196;
static_assert(sizeof(MailRecord) == MAIL_RECORD_SIZE);
static_assert(offsetof(MailRecord, date) == 4 && offsetof(MailRecord, peerId) == 24 &&
              offsetof(MailRecord, titleLength) == 88 && offsetof(MailRecord, title) == 92 &&
              offsetof(MailRecord, bodyLength) == 144 && offsetof(MailRecord, body) == 148);

// Limits of the texts a user types (bytes of the encoded text).
inline constexpr std::size_t MESSAGE_TEXT_MAX = 512;
inline constexpr std::size_t MAIL_TITLE_MAX = 50;
inline constexpr std::size_t MAIL_BODY_MAX = 2048;
inline constexpr std::size_t USER_ID_INPUT_MAX = 20;

// A fixed text field read up to its first zero or its end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string_view(field, n);
}

// Zero-fills the field and copies text into it, cut to the field; a text that fills the field
// keeps no terminator. Returns the bytes copied.
std::size_t setFieldText(char* field, std::size_t size, std::string_view text);
template <std::size_t N>
std::size_t setFieldText(char (&field)[N], std::string_view text)
{
    return setFieldText(field, N, text);
}

// A zeroed record.
MessageRecord makeMessageRecord(std::string_view userId, char kind, std::string_view text, bool withLength);
MailRecord makeMailRecord(int32_t mailId, std::string_view date, std::string_view peerId, std::string_view title,
                          std::string_view body);

// The file form of a mail record, and back. Decoding needs exactly 2196 bytes; the lengths read
// are kept as they stand, and every reader of the texts bounds them by their fields.
std::array<uint8_t, MAIL_RECORD_SIZE> encodeMailRecord(const MailRecord& record);
std::optional<MailRecord> decodeMailRecord(std::span<const uint8_t> bytes);

} // namespace kvo::acsry
