/*
 * Builds the accessories' server requests from the records and reads the replies back. Every
 * public request goes through send, which packs the given fields into the one request frame, calls
 * the server port's exchange and re-parses the reply into the field list only when the exchange
 * returns non-zero. takePushed feeds a frame that arrived unasked through the same list.
 * ParseMailList and ParsePushedMessage then turn that list into mail records or a pushed message.
 * SendMail chains two requests and checks the header reply's sub code before it sends the body.
 */
#include "acsry_requests.h"

#include "acsry_protocol.h"

#include <algorithm>
#include <cstring>

namespace kvo::acsry {

using kvo::server::FIELD_END;
using kvo::server::FIELD_SEP;

void CAcsryRequests::reset()
{
    request_ = ServerFrame{};
    reply_ = ServerFrame{};
    fields_.Reset();
}

// Example: fields {"ab", ""} give the payload 'a', 'b', FIELD_SEP, FIELD_END with length 4. The
// size check counts the separator byte, so a field that would exactly fill the remaining payload
// is refused.
int CAcsryRequests::send(uint8_t code, uint8_t sub, std::initializer_list<std::string_view> fields)
{
    request_ = ServerFrame{};
    request_.code = code;
    request_.sub = sub;
    std::size_t n = 0;
    std::size_t index = 0;
    for (std::string_view field : fields) {
        const bool last = ++index == fields.size();
        // The records bound every field far below the payload; a payload that would not fit
        // is not sent at all rather than cut.
        if (n + field.size() + 1 > sizeof request_.payload)
            return 0;
        if (!field.empty())
            std::memcpy(request_.payload + n, field.data(), field.size());
        n += field.size();
        request_.payload[n++] = last ? FIELD_END : FIELD_SEP;
    }
    request_.length = uint16_t(n);
    const int result = server_.exchange(request_, reply_);
    // On a zero result the field list is not re-parsed and keeps the fields of the earlier reply.
    if (result)
        fields_.Parse(reply_);
    return result;
}

int CAcsryRequests::SendMessageRequest(const MessageRecord& record)
{
    // Kind and text read as one zero-terminated string.
    const std::string_view kindAndText(&record.kind, strnlen(&record.kind, 1 + sizeof record.text));
    return send(SRV_MESSAGE, SUB_REQUEST, {fieldText(record.userId), kindAndText});
}

int CAcsryRequests::SendMailHeaderRequest(const MailRecord& record)
{
    return send(SRV_MAIL_SEND, SUB_REQUEST, {fieldText(record.peerId), fieldText(record.title)});
}

int CAcsryRequests::SendMailBodyRequest(const MailRecord& record)
{
    return send(SRV_MAIL_BODY, SUB_MAIL_BODY, {fieldText(record.body)});
}

int CAcsryRequests::MailListRequest() { return send(SRV_MAIL_LIST, SUB_REQUEST, {"0"}); }

int CAcsryRequests::MailGetRequest(int32_t mailId)
{
    const std::string id = std::to_string(mailId);
    return send(SRV_MAIL_GET, SUB_REQUEST, {id});
}

int CAcsryRequests::MailDeleteRequest(int32_t mailId)
{
    const std::string id = std::to_string(mailId);
    return send(SRV_MAIL_DELETE, SUB_REQUEST, {id});
}

bool CAcsryRequests::SendMail(const MailRecord& record)
{
    // status() is the sub code of the header's reply, so the body goes out only after the server
    // answered the header with STATUS_DONE.
    if (!SendMailHeaderRequest(record) || status() != STATUS_DONE)
        return false;
    return SendMailBodyRequest(record) != 0;
}

void CAcsryRequests::takePushed(const ServerFrame& frame)
{
    reply_ = frame;
    // The length is clamped to the payload, so the parse never reads past the buffer even when the
    // frame claims more.
    reply_.length = std::min<uint16_t>(reply_.length, uint16_t(sizeof reply_.payload));
    fields_.Parse(reply_);
}

std::vector<MailRecord> ParseMailList(const CReplyFieldList& fields)
{
    std::vector<MailRecord> records;
    if (fields.Count() == 0)
        return records;
    // The count in field 0 caps the records, and i + 3 < Count keeps each group of four whole.
    // Example: 9 fields with a count of 5 give groups at 1 and 5, so two records.
    const long long count = fields.WideNumber(0);
    for (std::size_t i = 1; i + 3 < fields.Count() && (long long)records.size() < count; i += 4) {
        MailRecord record{};
        record.mailId = fields.Number(i);
        setFieldText(record.date, fields.Field(i + 1));
        setFieldText(record.peerId, fields.Field(i + 2));
        record.titleLength = int32_t(setFieldText(record.title, fields.Field(i + 3)));
        records.push_back(record);
    }
    return records;
}

PushedMessage ParsePushedMessage(const CReplyFieldList& fields)
{
    // Keeps at most size - 1 bytes, which gives the 19, 63 and 511 named in the header.
    auto cut = [](std::string_view text, std::size_t size) { return std::string(text.substr(0, size - 1)); };
    PushedMessage message;
    message.date = cut(fields.Field(0), PUSHED_DATE_SIZE);
    message.sender = cut(fields.Field(1), PUSHED_SENDER_SIZE);
    const std::string kindAndText = cut(fields.Field(2), PUSHED_TEXT_SIZE);
    // An empty third field leaves kind 0 and text empty.
    if (!kindAndText.empty()) {
        message.kind = kindAndText[0];
        message.text = kindAndText.substr(1);
    }
    return message;
}

} // namespace kvo::acsry
