#include "text_convert.h"
#include "text_records.h"

#include <cstdlib>

using namespace kvo::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto record = decodeTextRecord(std::span(data, size));
    if (!record)
        return 0;
    // A decoded record is safe to show and encodes back to what arrived, less an odd byte.
    if (record->format.pointSize != 0 &&
        (record->format.pointSize < kMinPointSize || record->format.pointSize > kMaxPointSize))
        std::abort();
    if (record->format.logFont.lfFaceName[31] != 0)
        std::abort();
    const auto bytes = encodeTextRecord(*record);
    if (!bytes || bytes->size() != size - (size - kTextRecordHeaderSize) % 2)
        std::abort();
    (void)utf16ToUtf8(record->text);
    return 0;
}
