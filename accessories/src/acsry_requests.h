#pragma once
// The accessories' requests to the directory server and the reading of what it sends them.
// Each request clears the one request buffer, writes its payload (fields ended by FIELD_SEP,
// the last by FIELD_END, counted in the length with nothing after), exchanges it through the
// server kernel and, when a reply came, splits the reply into the one field list. Owner: the
// user-interface thread.
#include "acsry_ports.h"
#include "acsry_records.h"
#include "kvo/reply_field_list.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::acsry {

class CAcsryRequests {
public:
    explicit CAcsryRequests(AcsryServerPort& server) : server_(server) {}

    // Both buffers zero, the field list one empty field.
    void reset();

    // Each returns the exchange's result: non-zero when a reply came.
    int SendMessageRequest(const MessageRecord& record);
    int SendMailHeaderRequest(const MailRecord& record);
    int SendMailBodyRequest(const MailRecord& record);
    int MailListRequest();
    int MailGetRequest(int32_t mailId);
    int MailDeleteRequest(int32_t mailId);
    // The header, then the body only when the server accepted the header (status 3). True only
    // when both went through: a refused header is a mail that was not sent.
    bool SendMail(const MailRecord& record);

    const ServerFrame& request() const { return request_; }
    const ServerFrame& reply() const { return reply_; }
    uint8_t status() const { return reply_.sub; }
    const CReplyFieldList& fields() const { return fields_; }
    // A pushed frame taken from the queue: kept as the last reply and split into the list.
    void takePushed(const ServerFrame& frame);

private:
    int send(uint8_t code, uint8_t sub, std::initializer_list<std::string_view> fields);

    AcsryServerPort& server_;
    ServerFrame request_{};
    ServerFrame reply_{};
    CReplyFieldList fields_;
};

// The fields of a mail list reply: field 0 the count, then groups of id, date, sender, title.
// At most count records; an incomplete last group is left out. Texts are cut to their fields.
std::vector<MailRecord> ParseMailList(const CReplyFieldList& fields);

// A pushed short message: date, sender and the kind letter with its text, each cut to its
// buffer (19, 63 and 511 bytes).
struct PushedMessage {
    std::string date, sender;
    char kind = 0;
    std::string text; // without the kind letter
};
PushedMessage ParsePushedMessage(const CReplyFieldList& fields);

} // namespace kvo::acsry
