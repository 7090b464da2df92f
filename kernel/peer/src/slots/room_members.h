#pragma once
// Who is in the user's room, as the directory server says: each member's user id and the
// addresses the server gives for him. A request in a member's name proves nothing of itself;
// where it comes from does, when the server gives that address for him. Replaced whole by the
// community (any thread); read by the dispatch and the connect worker.
#include "kvo/peer_records.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::peer {

class RoomMembers {
public:
    enum class Word {
        NoRoom,    // the server's word was never given: nothing is known of anybody's address
        Listed,    // the server gives this address for him
        NotListed, // he is not in the room, or the server gives other addresses for him
    };

    // Replaces the list; false (nothing changed) for a count below 0 or above
    // KVO_ROOM_MEMBERS_MAX, or no records with a count.
    bool Set(const RoomMemberAddresses* members, int count);
    // What the server's word says of userId at address (both compared without regard to case
    // and surrounding blanks; an empty address is nobody's).
    Word Vouch(std::string_view userId, std::string_view address);
    bool known();

private:
    struct Member {
        std::string userId;
        std::array<std::string, 3> addresses;
    };
    std::mutex mutex_;
    bool known_ = false;
    std::vector<Member> members_;
};

} // namespace kvo::peer
