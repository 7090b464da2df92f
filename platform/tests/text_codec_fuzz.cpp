// Aliases, ids and titles arrive as code-page bytes from peers and the server.
#include "kvo/net.h"
#include "kvo/text_codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kvo::toAnsi(kvo::fromAnsi(bytes));
    kvo::toAnsi(bytes);
    char field[21];
    const size_t copied = kvo::copyAnsiBounded(field, sizeof field, bytes);
    if (copied >= sizeof field || field[copied] != '\0' || std::memcmp(field, bytes.data(), copied) != 0)
        std::abort();
    // Server list entries and addresses typed by the user.
    kvo::net::Address::parse(bytes, 4000);
    return 0;
}
