// Profile files are outside input: the user, another program or a broken disk may have
// written them.
#include "ini_document.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kvo::detail::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(text);
    for (const char* section : {"Camera", "Login", "S"})
        for (const std::string& key : doc.keys(section)) {
            const auto value = doc.value(section, key);
            if (!value)
                std::abort(); // a listed key must read
            uint8_t record[8];
            kvo::detail::decodeRecord(*value, record, sizeof record);
        }

    // Whatever the file held, a write reads back after a save.
    doc.set("S", "K", "written");
    const IniDocument reread = IniDocument::parse(doc.serialize());
    if (reread.value("s", "k") != "written")
        std::abort();
    doc.removeSection("Camera");
    if (IniDocument::parse(doc.serialize()).value("Camera", "Preset"))
        std::abort();
    return 0;
}
