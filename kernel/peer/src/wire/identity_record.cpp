#include "wire/identity_record.h"

#include "wire/control_commands.h"
#include "wire/fixed_text.h"
#include "kvo/bounded_stream.h"

#include <algorithm>

namespace kvo::peer {

std::size_t buildIdentityCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, std::string_view alias,
                                 std::string_view selfString)
{
    alias = alias.substr(0, std::min(alias.size(), CONTROL_ALIAS_MAX));
    alias = alias.substr(0, std::min(alias.size(), alias.find('\0')));
    BoundedWriter w(out);
    if (!beginCommand(w, slotWord, code, CONTROL_IDENTITY_MIN + selfString.size()))
        return 0;
    w.text(alias);
    w.zeros(CONTROL_ALIAS_FIELD - alias.size());
    w.text(selfString);
    return finishCommand(w);
}

std::string makeSelfString(std::string_view userId)
{
    std::string self(SELF_MARKER);
    self += userId;
    self += SELF_MARKER;
    return self;
}

std::optional<IdentityRecord> parseIdentity(std::span<const uint8_t> payload)
{
    BoundedReader in(payload);
    in.skip(4);
    const auto aliasField = in.view(CONTROL_ALIAS_FIELD);
    const auto self = in.rest();
    if (!in.ok())
        return std::nullopt;

    IdentityRecord record;
    copyToField(record.alias, fieldText(reinterpret_cast<const char*>(aliasField.data()), CONTROL_ALIAS_MAX));

    // The self string is text: a zero byte ends it, as it would for any reader of a C string.
    const std::string_view selfText = fieldText(reinterpret_cast<const char*>(self.data()), self.size());
    const std::string_view marker(SELF_MARKER);
    const std::size_t open = selfText.find(marker);
    if (open == std::string_view::npos)
        return record;
    const std::size_t begin = open + marker.size();
    const std::size_t close = selfText.find(marker, begin);
    if (close == std::string_view::npos)
        return record;
    const std::string_view userId = selfText.substr(begin, close - begin);
    // A user id that does not fit the field is refused rather than cut: two ids that share a
    // long prefix must never become the same peer.
    if (userId.size() >= sizeof record.userId)
        return std::nullopt;
    copyToField(record.userId, userId);
    return record;
}

} // namespace kvo::peer
