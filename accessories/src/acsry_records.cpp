/*
 * Builds the fixed-size records sent to the server and turns a mail record into bytes and back.
 * Text enters through setFieldText, which zero-fills and truncates. Encoding and decoding use
 * bounded streams and visit the fields in the same order.
 */
#include "acsry_records.h"

#include "kvo/bounded_stream.h"

#include <algorithm>
#include <cstring>

namespace kvo::acsry {

std::size_t setFieldText(char* field, std::size_t size, std::string_view text)
{
    // The whole field is zeroed first, so a short text leaves zeros after it; n = min(size,
    // length), so a 70-byte id into 63 bytes gives 63.
    std::memset(field, 0, size);
    const std::size_t n = std::min(size, text.size());
    if (n)
        std::memcpy(field, text.data(), n);
    return n;
}

MessageRecord makeMessageRecord(std::string_view userId, char kind, std::string_view text, bool withLength)
{
    MessageRecord record{};
    // Both stay zero-terminated: the id is sent up to its zero, kind and text as one string.
    setFieldText(record.userId, sizeof record.userId - 1, userId);
    record.kind = kind;
    const std::size_t n = setFieldText(record.text, sizeof record.text - 1, text);
    // Without withLength the length field stays 0 even for non-empty text.
    record.textLength = withLength ? int32_t(n) : 0;
    return record;
}

MailRecord makeMailRecord(int32_t mailId, std::string_view date, std::string_view peerId, std::string_view title,
                          std::string_view body)
{
    MailRecord record{};
    record.mailId = mailId;
    // Mail fields are filled to their full size, so a text that fills one has no terminating zero;
    // the lengths record what was copied.
    setFieldText(record.date, date);
    setFieldText(record.peerId, peerId);
    record.titleLength = int32_t(setFieldText(record.title, title));
    record.bodyLength = int32_t(setFieldText(record.body, body));
    return record;
}

std::array<uint8_t, MAIL_RECORD_SIZE> encodeMailRecord(const MailRecord& record)
{
    std::array<uint8_t, MAIL_RECORD_SIZE> out{};
    BoundedWriter w(out.data(), out.size());
    w.i32(record.mailId);
    w.bytes(record.date, sizeof record.date);
    w.bytes(record.peerId, sizeof record.peerId);
    w.i32(record.titleLength);
    w.bytes(record.title, sizeof record.title);
    w.i32(record.bodyLength);
    w.bytes(record.body, sizeof record.body);
    return out;
}

std::optional<MailRecord> decodeMailRecord(std::span<const uint8_t> bytes)
{
    // Any other size is refused before reading.
    if (bytes.size() != MAIL_RECORD_SIZE)
        return std::nullopt;
    MailRecord record{};
    BoundedReader r(bytes);
    record.mailId = r.i32();
    r.bytes(record.date, sizeof record.date);
    r.bytes(record.peerId, sizeof record.peerId);
    record.titleLength = r.i32();
    r.bytes(record.title, sizeof record.title);
    record.bodyLength = r.i32();
    r.bytes(record.body, sizeof record.body);
    // When the reader reports failure, nothing is returned at all.
    if (!r.ok())
        return std::nullopt;
    return record;
}

} // namespace kvo::acsry
