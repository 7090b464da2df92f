// Profile files are outside input: the user, another program or a broken disk may have
// written them.
#include "ini_document.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // Whatever the file held, a write reads back after a save, and so does every key of
    // another section that read before it.
    const auto loginKeys = doc.keys("Login");
    std::vector<std::optional<std::string>> loginValues;
    for (const std::string& key : loginKeys)
        loginValues.push_back(doc.value("Login", key));
    doc.set("S", "K", "written");
    const IniDocument reread = IniDocument::parse(doc.serialize());
    if (reread.value("s", "k") != "written")
        std::abort();
    for (std::size_t i = 0; i < loginKeys.size(); ++i)
        if (reread.value("Login", loginKeys[i]) != loginValues[i])
            std::abort();
    // A deleted section is gone, whichever copy of it was read.
    doc.removeSection("Camera");
    const IniDocument removed = IniDocument::parse(doc.serialize());
    if (removed.value("Camera", "Preset") || !removed.keys("Camera").empty())
        std::abort();
    return 0;
}
