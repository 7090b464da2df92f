// What the directory server sends the accessories: a frame (code, sub, payload) read as a
// pushed short message and as a mail list reply, and the file names the listed titles become.
#include "acsry_requests.h"
#include "mail_store.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    ServerFrame frame{};
    frame.code = data[0];
    frame.sub = data[1];
    const std::size_t n = std::min<std::size_t>(size - 2, sizeof frame.payload);
    std::memcpy(frame.payload, data + 2, n);
    frame.length = uint16_t(n);
    CReplyFieldList fields;
    fields.Parse(frame);
    const kvo::acsry::PushedMessage message = kvo::acsry::ParsePushedMessage(fields);
    if (message.sender.size() > 63 || message.text.size() > 510 || message.date.size() > 19)
        __builtin_trap();
    for (const kvo::acsry::MailRecord& record : kvo::acsry::ParseMailList(fields)) {
        const std::string title = kvo::acsry::MailFileTitle(record);
        if (title.find('/') != std::string::npos || title == "." || title == "..")
            __builtin_trap();
    }
    return 0;
}
