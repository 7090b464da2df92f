// A .tml mail file as the mail box reads it: exactly one record, its texts bounded by their
// fields whatever the lengths say, and the file name its title would become.
#include "acsry_records.h"
#include "mail_store.h"

#include "kvo/text_codec.h"

#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto record = kvo::acsry::decodeMailRecord(std::span<const uint8_t>(data, size));
    if (!record)
        return 0;
    std::size_t total = kvo::acsry::fieldText(record->date).size() + kvo::acsry::fieldText(record->peerId).size() +
                        kvo::acsry::fieldText(record->title).size() + kvo::acsry::fieldText(record->body).size();
    total += kvo::fromAnsi(kvo::acsry::fieldText(record->body)).size();
    const std::string title = kvo::acsry::MailFileTitle(*record);
    if (title.find('/') != std::string::npos || total == 0xFFFFFFFF)
        __builtin_trap();
    const auto again = kvo::acsry::decodeMailRecord(kvo::acsry::encodeMailRecord(*record));
    if (!again || std::memcmp(&*again, &*record, sizeof *record) != 0)
        __builtin_trap();
    return 0;
}
