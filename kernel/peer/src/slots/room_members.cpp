/*
 * Keeps the server's room list. Set builds the trimmed member list outside the lock and swaps it
 * in whole, so Vouch never reads a half-built list. known_ stays false until the first accepted
 * Set.
 */
#include "slots/room_members.h"

#include "wire/fixed_text.h"

namespace kvo::peer {

bool RoomMembers::Set(const RoomMemberAddresses* members, int count)
{
    if (count < 0 || count > KVO_ROOM_MEMBERS_MAX || (count > 0 && !members))
        return false;
    std::vector<Member> list;
    list.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const RoomMemberAddresses& record = members[i];
        Member member;
        member.userId = trimText(fieldText(record.userId));
        // Records with a blank user id are dropped, so the stored list can be shorter than count.
        if (member.userId.empty())
            continue;
        for (std::size_t k = 0; k < member.addresses.size(); ++k)
            member.addresses[k] = trimText(fieldText(record.address[k]));
        list.push_back(std::move(member));
    }
    std::lock_guard lock(mutex_);
    members_ = std::move(list);
    known_ = true;
    return true;
}

RoomMembers::Word RoomMembers::Vouch(std::string_view userId, std::string_view address)
{
    userId = trimText(userId);
    address = trimText(address);
    std::lock_guard lock(mutex_);
    // Before any Set the answer is NoRoom, whatever the address.
    if (!known_)
        return Word::NoRoom;
    if (address.empty())
        return Word::NotListed;
    // Every member with a matching id is checked, and a match on any of his non-empty addresses is
    // enough.
    for (const Member& member : members_) {
        if (!equalsNoCase(member.userId, userId))
            continue;
        for (const std::string& given : member.addresses)
            if (!given.empty() && equalsNoCase(given, address))
                return Word::Listed;
    }
    return Word::NotListed;
}

bool RoomMembers::known()
{
    std::lock_guard lock(mutex_);
    return known_;
}

} // namespace kvo::peer
