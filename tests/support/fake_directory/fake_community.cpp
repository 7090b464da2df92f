/*
 * Simulates a community directory server for tests on top of a FakeDirectory: users, top rooms,
 * rooms, sessions, seats, friends and mail live in memory, and each request code and sub-code gets
 * a handler. install wraps every handler so it runs with mutex_ held, returns one reply frame, and
 * fills an Outbox whose frames for other sessions are sent only after the lock is released. The
 * server's Connected events create session records and ClientClosed events end them. A session is
 * logged in while its userId is non-empty, and a user's room position is kept in the session as
 * topRoom plus room (0 for the lobby, -1 for none). Tests seed state through the add/set methods
 * and seat, and read it back through the query methods.
 */
#include "fake_community.h"

#include "kvo/text_util.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kvo::fake {
namespace {

// Status values given to makeFrame; OK and FAILED are the same as those in fake_accessories.cpp.
constexpr uint8_t OK = 3, FAILED = 4, GUEST = 11, REGISTER_REFUSED = 12;
// login accepts this value only when it is both the id and the password. It answers without a
// users_ entry and without binding the session to a user.
constexpr const char* kServiceAccount = "zo7belwick";
// createRoom stores an empty password when the password field equals this value.
constexpr const char* kNoPassword = "9999";
// Every user's info vector holds exactly this many entries: addUser, registerUser and
// updateSelfInfo all size it so, and memberFields reads slots 2 and 16 to 18.
constexpr std::size_t kSelfInfoSlots = 19;

// Lowercased ids are the keys of users_, seats_ and mails_, while sameId compares stored ids
// without case, so "Mira" and "mira" are one user.
std::string lower(std::string_view text) { return kvo::lowerAscii(text); }

bool sameId(std::string_view a, std::string_view b) { return kvo::equalsNoCase(a, b); }

// Base-10 parse where missing or non-numeric text gives 0 and trailing junk is ignored, so "12x"
// gives 12.
int number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Past the last field the result is an empty string, so short requests read missing fields as "".
std::string field(const std::vector<std::string>& fields, std::size_t i) { return i < fields.size() ? fields[i] : ""; }

// Replies reuse the request's code, so the client can pair the answer with its request.
ServerFrame answer(const ServerFrame& request, uint8_t status, const std::vector<std::string>& fields = {})
{
    return makeFrame(request.code, status, fields);
}

// The reason is wrapped in braces, so "Not logged in" is sent as "{Not logged in}".
ServerFrame refusal(const ServerFrame& request, const std::string& reason)
{
    return makeFrame(request.code, FAILED, {"{" + reason + "}"});
}

std::string hostOf(const std::string& hostPort) { return hostPort.substr(0, hostPort.rfind(':')); }

} // namespace

// Each (code, sub) pair gets one handler. Code 0x51 is installed twice and told apart by sub 10
// and 13.
CommunityDirectory::CommunityDirectory(FakeDirectory& server) : server_(server)
{
    install(0x21, 1, &CommunityDirectory::versionCheck);
    install(0x0B, 1, &CommunityDirectory::login);
    install(0x0C, 1, &CommunityDirectory::announcement);
    install(0x15, 1, &CommunityDirectory::registerUser);
    install(0x16, 1, &CommunityDirectory::userStatus);
    install(0x17, 1, &CommunityDirectory::enterRoom);
    install(0x1A, 1, &CommunityDirectory::addressInfo);
    install(0x1D, 1, &CommunityDirectory::mailList);
    install(0x28, 1, &CommunityDirectory::changePassword);
    install(0x29, 1, &CommunityDirectory::updateSelfInfo);
    install(0x3C, 1, &CommunityDirectory::createRoom);
    install(0x3E, 1, &CommunityDirectory::forceOut);
    install(0x3F, 1, &CommunityDirectory::userInfo);
    install(0x40, 1, &CommunityDirectory::roomList);
    install(0x42, 1, &CommunityDirectory::uploadPhoto);
    install(0x43, 1, &CommunityDirectory::userPhoto);
    install(0x44, 1, &CommunityDirectory::handOverOwner);
    install(0x47, 1, &CommunityDirectory::serverList);
    install(0x4B, 1, &CommunityDirectory::topRoomList);
    install(0x4C, 1, &CommunityDirectory::countryList);
    install(0x4D, 1, &CommunityDirectory::languageList);
    install(0x4E, 1, &CommunityDirectory::extraList);
    install(0x51, 10, &CommunityDirectory::askConnectBack);
    install(0x51, 13, &CommunityDirectory::relayConnect);
    install(0x53, 1, &CommunityDirectory::invite);
    install(0x54, 1, &CommunityDirectory::updateRoom);
    install(0x55, 1, &CommunityDirectory::inviteOnOff);
    install(0x64, 1, &CommunityDirectory::addFriendRequest);
    install(0x65, 1, &CommunityDirectory::deleteFriend);
    install(0x66, 1, &CommunityDirectory::alarmOnOff);
    install(0x67, 1, &CommunityDirectory::friendList);
    install(0x68, 1, &CommunityDirectory::onlineFriends);
    install(0x69, 1, &CommunityDirectory::logout);
    installAccessories();
    server_.addObserver([this](const FakeDirectory::Event& event) {
        if (event.kind == FakeDirectory::Event::Kind::Connected) {
            std::lock_guard lock(mutex_);
            // operator[] creates the session record here, so every connected session exists in
            // sessions_ before its first request.
            sessions_[event.session].seenAddress = hostOf(event.peer);
        } else if (event.kind == FakeDirectory::Event::Kind::ClientClosed) {
            onSessionEnded(event.session);
        }
    });
}

void CommunityDirectory::install(uint8_t code, uint8_t sub, Handler handler)
{
    // The lambda captures this and the member pointer, so the directory must outlive the server's
    // use of these handlers.
    server_.setHandler(code, sub, [this, handler](SessionId session, const ServerFrame& request) {
        Outbox out;
        ServerFrame reply;
        {
            std::lock_guard lock(mutex_);
            // The handler runs under mutex_, which is why the helpers below may assume the lock is
            // held.
            reply = (this->*handler)(session, request, out);
        }
        // Pushes to other sessions are sent only after the lock is released, in the order the
        // handler added them.
        for (const auto& [target, frame] : out.frames)
            server_.send(frame, target);
        // The handler's own reply is returned as the only frame of the Reply and is written one
        // frame per write.
        return std::optional<Reply>(Reply{{reply}, 0, WriteMode::FramePerWrite});
    });
}

// The user's session is ended first, so room members and friends get their frames; only then is
// the session record erased. The sends happen after the lock is released.
void CommunityDirectory::onSessionEnded(SessionId session)
{
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        endUserSession(session, out);
        sessions_.erase(session);
    }
    for (const auto& [target, frame] : out.frames)
        server_.send(frame, target);
}

// Configuration and queries.

void CommunityDirectory::seedDemo()
{
    // Access "0" makes enterRoom refuse the third top room.
    addTopRoom(1, "Lobby", "N");
    addTopRoom(2, "Members", "Y");
    addTopRoom(3, "Staff only", "0");
    Room tea;
    tea.topRoom = 1;
    tea.index = 1;
    tea.name = "Tea room";
    addRoom(tea);
    Room secret;
    secret.topRoom = 1;
    secret.index = 2;
    // Kind "0" makes enterRoom demand the password "sesame".
    secret.kind = "0";
    secret.name = "Secret garden";
    secret.maxUsers = 4;
    secret.password = "sesame";
    addRoom(secret);
}

// Builds on seedDemo, so calling it also adds the demo top rooms and rooms. The meeting room holds
// at most two: with mira and otto inside, a third entrant gets "The room is full".
void CommunityDirectory::seedMeetingOfTwo(const std::string& captain)
{
    seedDemo();
    addUser("mira", "tea", "Mira");
    addUser("otto", "rye", "Otto");
    Room meeting;
    meeting.topRoom = 1;
    meeting.index = 5;
    meeting.name = "Meeting";
    meeting.captain = captain;
    meeting.maxUsers = 2;
    addRoom(meeting);
}

void CommunityDirectory::addUser(const std::string& id, const std::string& password, const std::string& alias, bool super)
{
    std::lock_guard lock(mutex_);
    // operator[] overwrites an existing user's id, password, alias, super flag and info, but keeps
    // fields not assigned here, such as friends and photo.
    User& user = users_[lower(id)];
    user.id = id;
    user.password = password;
    user.alias = alias.empty() ? id : alias;
    user.super = super;
    // Every other slot stays empty: 0 holds the id, 1 the alias, 2 "M", 9 and 13 "0", and 14 "N".
    user.info.assign(kSelfInfoSlots, "");
    user.info[0] = id;
    user.info[1] = user.alias; // the name
    user.info[2] = "M";
    user.info[9] = user.info[13] = "0";
    user.info[14] = "N";
}

void CommunityDirectory::addTopRoom(int index, const std::string& name, const std::string& access)
{
    std::lock_guard lock(mutex_);
    topRooms_.push_back({index, name, access});
}

void CommunityDirectory::addRoom(const Room& room)
{
    std::lock_guard lock(mutex_);
    rooms_.push_back(room);
    // An empty creator falls back to the captain, so updateRoom still lets that captain edit the
    // room.
    if (rooms_.back().creator.empty())
        rooms_.back().creator = room.captain;
}

void CommunityDirectory::addFriend(const std::string& owner, const std::string& friendId, const std::string& comment)
{
    std::lock_guard lock(mutex_);
    // An unknown owner is ignored, and the friend id is not checked against users_.
    const auto it = users_.find(lower(owner));
    if (it != users_.end())
        it->second.friends.emplace_back(friendId, comment);
}

void CommunityDirectory::setPublicAddress(const std::string& userId, const std::string& address)
{
    std::lock_guard lock(mutex_);
    const auto it = users_.find(lower(userId));
    if (it != users_.end())
        it->second.publicAddress = address;
}

void CommunityDirectory::setReachedAt(const std::string& userId, const std::string& address)
{
    std::lock_guard lock(mutex_);
    const auto it = users_.find(lower(userId));
    if (it != users_.end())
        it->second.reachedAt = address;
}

void CommunityDirectory::setRelay(const std::string& address)
{
    std::lock_guard lock(mutex_);
    relay_ = address;
}

void CommunityDirectory::setUpgradeFiles(std::vector<std::string> files)
{
    std::lock_guard lock(mutex_);
    upgradeFiles_ = std::move(files);
}

void CommunityDirectory::setAnnouncement(const std::string& text)
{
    std::lock_guard lock(mutex_);
    announcement_ = text;
}

void CommunityDirectory::setMailCount(int count)
{
    std::lock_guard lock(mutex_);
    mailCount_ = count;
}

void CommunityDirectory::setServerList(std::vector<std::vector<std::string>> servers)
{
    std::lock_guard lock(mutex_);
    serverList_ = std::move(servers);
}

std::optional<CommunityDirectory::SessionId> CommunityDirectory::sessionOf(const std::string& userId) const
{
    std::lock_guard lock(mutex_);
    // The lock is taken here, unlike the onlineSession helper, which expects it already held.
    return onlineSession(userId);
}

std::optional<CommunityDirectory::Room> CommunityDirectory::room(int topRoom, int index) const
{
    std::lock_guard lock(mutex_);
    for (const Room& r : rooms_)
        if (r.topRoom == topRoom && r.index == index)
            return r;
    return std::nullopt;
}

std::optional<CommunityDirectory::User> CommunityDirectory::user(const std::string& id) const
{
    std::lock_guard lock(mutex_);
    const auto it = users_.find(lower(id));
    return it == users_.end() ? std::nullopt : std::optional<User>(it->second);
}

bool CommunityDirectory::pushTo(const std::string& userId, const ServerFrame& frame)
{
    // sessionOf releases the lock before server_.send runs. The result is false when the user is
    // offline or the send fails.
    const std::optional<SessionId> session = sessionOf(userId);
    return session && server_.send(frame, *session);
}

// Places a user who has no session into a room for tests. Other members see the user through
// memberFields' seat branch.
bool CommunityDirectory::seat(const std::string& userId, const std::string& alias, const std::string& address,
                              int topRoom, int index)
{
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        Room* room = findRoom(topRoom, index);
        // Refused for an empty id, a missing or deleted room, a user already seated or online, or
        // a full room.
        if (userId.empty() || !room || room->kind == "3" || seats_.count(lower(userId)) || onlineSession(userId) ||
            static_cast<int>(room->members.size()) >= room->maxUsers)
            return false;
        seats_[lower(userId)] = Seat{userId, alias.empty() ? userId : alias, address, topRoom, index};
        room->members.push_back(userId);
        // No session is excluded, so every online member, including ones already inside, gets the
        // new member list.
        pushMembers(*room, std::nullopt, out);
    }
    send(out);
    return true;
}

bool CommunityDirectory::unseat(const std::string& userId)
{
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        const auto seat = seats_.find(lower(userId));
        if (seat == seats_.end())
            return false;
        // When the seat's room is gone, the seat is still erased and nothing is pushed.
        if (Room* room = findRoom(seat->second.topRoom, seat->second.room)) {
            auto& members = room->members;
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [&](const std::string& m) { return sameId(m, userId); }),
                          members.end());
            seats_.erase(seat);
            pushMembers(*room, std::nullopt, out);
        } else {
            seats_.erase(seat);
        }
    }
    send(out);
    return true;
}

void CommunityDirectory::send(const Outbox& out)
{
    for (const auto& [target, frame] : out.frames)
        server_.send(frame, target);
}

// Helpers, with mutex_ held.

CommunityDirectory::Session* CommunityDirectory::loggedIn(SessionId session)
{
    // Null both for sessions never seen and for sessions whose userId is empty, that is, not
    // logged in or logged out.
    const auto it = sessions_.find(session);
    return it == sessions_.end() || it->second.userId.empty() ? nullptr : &it->second;
}

std::optional<CommunityDirectory::SessionId> CommunityDirectory::onlineSession(const std::string& userId) const
{
    // A linear scan that returns the first session bound to the id, compared without case.
    for (const auto& [id, session] : sessions_)
        if (!session.userId.empty() && sameId(session.userId, userId))
            return id;
    return std::nullopt;
}

CommunityDirectory::Room* CommunityDirectory::findRoom(int topRoom, int index)
{
    for (Room& r : rooms_)
        if (r.topRoom == topRoom && r.index == index)
            return &r;
    return nullptr;
}

std::string CommunityDirectory::publicAddressOf(const Session& session) const
{
    // Precedence: reachedAt set by a test, then publicAddress, then the host seen when the client
    // connected.
    const auto it = users_.find(lower(session.userId));
    if (it != users_.end() && !it->second.reachedAt.empty())
        return it->second.reachedAt;
    if (it != users_.end() && !it->second.publicAddress.empty())
        return it->second.publicAddress;
    return session.seenAddress;
}

std::string CommunityDirectory::localAddressOf(const Session& session) const
{
    // reachedAt wins here too; next comes the address the client reported through userStatus, then
    // the host seen at connect.
    const auto it = users_.find(lower(session.userId));
    if (it != users_.end() && !it->second.reachedAt.empty())
        return it->second.reachedAt;
    return session.localAddress.empty() ? session.seenAddress : session.localAddress;
}

// The rooms of a top room as the server lists them: kind, name, maximum, current users,
// captain, index, option, creator. Deleted rooms are not listed.
CommunityDirectory::Fields CommunityDirectory::roomFields(int topRoom) const
{
    Fields rooms;
    int count = 0;
    for (const Room& r : rooms_) {
        if (r.topRoom != topRoom || r.kind == "3")
            continue;
        ++count;
        for (const std::string& f : {r.kind, r.name, std::to_string(r.maxUsers), std::to_string(r.members.size()),
                                     r.captain, std::to_string(r.index), r.option, r.creator})
            rooms.push_back(f);
    }
    // The count goes in front after the loop. Two listed rooms give "2" followed by 16 fields,
    // eight per room.
    rooms.insert(rooms.begin(), std::to_string(count));
    return rooms;
}

CommunityDirectory::Fields CommunityDirectory::memberFields(const std::vector<std::string>& userIds) const
{
    Fields fields;
    for (const std::string& id : userIds) {
        // Each member yields ten fields. An id that is neither online nor seated yields none,
        // which shifts nothing for the others.
        const std::optional<SessionId> sessionId = onlineSession(id);
        if (!sessionId) {
            // A seated member: no camera or microphone known, the one address as both of his.
            if (const auto seat = seats_.find(lower(id)); seat != seats_.end())
                for (const std::string& f : {std::string("N"), std::string("N"), seat->second.userId, seat->second.address,
                                             seat->second.address, seat->second.alias, std::string("M"), std::string(),
                                             std::string(), std::string()})
                    fields.push_back(f);
            continue;
        }
        const Session& s = sessions_.at(*sessionId);
        const auto user = users_.find(lower(id));
        // Slots 2 and 16 to 18 of the user's info end each member's group, after the session's
        // camera and audio flags and the two addresses.
        const std::vector<std::string>& info = user->second.info;
        const std::string local = localAddressOf(s);
        // A session alias set through userStatus overrides the stored alias.
        const std::string alias = s.alias.empty() ? user->second.alias : s.alias;
        for (const std::string& f :
             {s.camera, s.audio, user->second.id, local, publicAddressOf(s), alias, field(info, 2), field(info, 16),
              field(info, 17), field(info, 18)})
            fields.push_back(f);
    }
    return fields;
}

std::vector<std::string> CommunityDirectory::lobbyOf(int topRoom) const
{
    std::vector<std::string> ids;
    // Only logged-in sessions whose room is 0 count. enterRoom sets room 0 before it calls this,
    // so the entrant lists itself.
    for (const auto& [id, s] : sessions_)
        if (!s.userId.empty() && s.topRoom == topRoom && s.room == 0)
            ids.push_back(s.userId);
    return ids;
}

void CommunityDirectory::pushMembers(const Room& room, std::optional<SessionId> except, Outbox& out)
{
    // One frame with the full member list goes to every online member except `except`. Seated
    // members have no session and get nothing.
    const ServerFrame frame = makeFrame(0x5A, 3, memberFields(room.members));
    for (const std::string& member : room.members)
        if (const auto session = onlineSession(member); session && session != except)
            out.add(*session, frame);
}

void CommunityDirectory::pushRoomChanged(const Room& room, Outbox& out)
{
    // Carries name, captain, maximum, kind and password to every online member, including the one
    // who made the change.
    const ServerFrame frame =
        makeFrame(0x6E, 1, {room.name, room.captain, std::to_string(room.maxUsers), room.kind, room.password});
    for (const std::string& member : room.members)
        if (const auto session = onlineSession(member))
            out.add(*session, frame);
}

void CommunityDirectory::leaveRoom(SessionId sessionId, Outbox& out)
{
    // operator[] means an unknown session gets a record. The room is -1 afterwards, even when the
    // user was only in a lobby or the room is gone.
    Session& s = sessions_[sessionId];
    if (s.room > 0)
        if (Room* room = findRoom(s.topRoom, s.room)) {
            auto& members = room->members;
            // Runs before endUserSession clears userId, since the match uses s.userId.
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [&](const std::string& m) { return sameId(m, s.userId); }),
                          members.end());
            pushMembers(*room, sessionId, out);
        }
    s.room = -1;
}

// Friends who keep userId in their lists hear of his logins and logouts.
void CommunityDirectory::announceFriendState(const std::string& userId, bool loggedInNow, Outbox& out)
{
    // 0x68 announces a login and 0x69 a logout, both sub 6. Only online users whose friend list
    // holds userId receive it.
    const ServerFrame frame = makeFrame(loggedInNow ? 0x68 : 0x69, 6, {userId});
    for (const auto& [key, user] : users_) {
        const bool listed = std::any_of(user.friends.begin(), user.friends.end(),
                                        [&](const auto& f) { return sameId(f.first, userId); });
        if (listed)
            if (const auto session = onlineSession(user.id))
                out.add(*session, frame);
    }
}

void CommunityDirectory::endUserSession(SessionId sessionId, Outbox& out)
{
    // A session that is not logged in is left alone, so logout and disconnect may repeat.
    Session* s = loggedIn(sessionId);
    if (!s)
        return;
    leaveRoom(sessionId, out);
    // The id is copied because userId is cleared before the announcement.
    const std::string id = s->userId;
    const bool announced = s->loginAnnounced;
    s->userId.clear();
    s->topRoom = -1;
    // A logout is announced only if alarmOnOff announced the login during this session.
    if (announced)
        announceFriendState(id, false, out);
}

// Requests.

ServerFrame CommunityDirectory::versionCheck(SessionId, const ServerFrame& request, Outbox&)
{
    // An empty upgrade list passes the check; otherwise FAILED carries the file names as fields.
    return upgradeFiles_.empty() ? answer(request, OK) : answer(request, FAILED, upgradeFiles_);
}

ServerFrame CommunityDirectory::login(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    const Fields f = frameFields(request);
    const std::string id = field(f, 0), password = field(f, 1);
    // "guest" is matched without case and answered with GUEST before any password check.
    if (sameId(id, "guest"))
        return answer(request, GUEST);
    if (id == kServiceAccount && password == kServiceAccount)
        return answer(request, OK, {"{service}"});
    // The id is looked up without case, but the password must match exactly.
    const auto user = users_.find(lower(id));
    if (user == users_.end() || user->second.password != password)
        return refusal(request, "Invalid ID or password");
    // The same id logged in elsewhere: that session hears of it and ends.
    if (const auto other = onlineSession(id); other && *other != sessionId) {
        endUserSession(*other, out);
        out.add(*other, makeFrame(0x0B, 5));
    }
    // Ending this session's own earlier login first makes a second login on one connection leave
    // its room and announce the logout.
    endUserSession(sessionId, out);
    Session& s = sessions_[sessionId];
    // The stored id is used, so a login typed as "MIRA" appears as "Mira" when the user was added
    // as "Mira".
    s.userId = user->second.id;
    return answer(request, OK, {user->second.super ? "{super}" : "{normal}"});
}

ServerFrame CommunityDirectory::announcement(SessionId, const ServerFrame& request, Outbox&)
{
    // The reply is the announcement's raw bytes rather than fields; an empty announcement sends an
    // empty payload.
    return makeRawFrame(request.code, OK,
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(announcement_.data()), announcement_.size()));
}

ServerFrame CommunityDirectory::registerUser(SessionId, const ServerFrame& request, Outbox&)
{
    const Fields f = frameFields(request);
    const std::string id = field(f, 0);
    // An empty or existing id, compared without case, gets REGISTER_REFUSED rather than FAILED.
    if (id.empty() || users_.count(lower(id)))
        return makeFrame(request.code, REGISTER_REFUSED, {"{This ID is already in use}"});
    User& user = users_[lower(id)];
    user.id = id;
    user.password = field(f, 1);
    user.alias = id;
    user.info.assign(kSelfInfoSlots, "");
    // Registration slots 0, 4, 6 .. 23 are the self-information slots less slot 20.
    const std::size_t from[] = {0, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22};
    // Slot i comes from request field from[i], so slot 1 reads field 3 and slot 16 reads field 20;
    // request fields 1, 2, 4 and 19 are not stored in info. The password is field 1.
    for (std::size_t i = 0; i < kSelfInfoSlots; ++i)
        user.info[i] = field(f, from[i]);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::userStatus(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const Fields f = frameFields(request);
    // Field 2 is skipped; field 3 becomes the local address used by localAddressOf, and field 4
    // the alias shown to room members.
    s->camera = field(f, 0);
    s->audio = field(f, 1);
    s->localAddress = field(f, 3);
    s->alias = field(f, 4);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::enterRoom(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const Fields f = frameFields(request);
    // Field 0 picks the top room and field 1 the room, where 0 means that top room's lobby.
    // Missing numbers read as 0, so an empty room field enters the lobby.
    const int topIndex = number(field(f, 0)), roomIndex = number(field(f, 1));
    const std::string password = field(f, 2);
    const auto top = std::find_if(topRooms_.begin(), topRooms_.end(), [&](const TopRoom& t) { return t.index == topIndex; });
    if (top == topRooms_.end())
        return refusal(request, "No such top room");
    if (top->access == "0")
        return refusal(request, "You have no authority to enter this room");
    // The lobby reply is the room list followed by the member fields of every logged-in user in
    // that lobby.
    if (roomIndex == 0) {
        leaveRoom(sessionId, out);
        s->topRoom = topIndex;
        s->room = 0;
        Fields reply = roomFields(topIndex);
        const Fields members = memberFields(lobbyOf(topIndex));
        reply.insert(reply.end(), members.begin(), members.end());
        return answer(request, OK, reply);
    }
    Room* room = findRoom(topIndex, roomIndex);
    if (!room || room->kind == "3")
        return refusal(request, "The room does not exist");
    // Re-entering the room the session is already in skips the password and capacity checks and
    // only resends the lists.
    const bool member = s->topRoom == topIndex && s->room == roomIndex;
    if (!member) {
        if (room->kind == "0" && password != room->password)
            return refusal(request, "Wrong password");
        // Maximum 2 with 2 members refuses a third entrant, and a maximum of 0 refuses everyone.
        if (static_cast<int>(room->members.size()) >= room->maxUsers)
            return refusal(request, "The room is full");
        // Leaving comes after both checks, so a refused entrant stays where it was.
        leaveRoom(sessionId, out);
        room->members.push_back(s->userId);
        s->topRoom = topIndex;
        s->room = roomIndex;
        // The entrant is excluded from the push, since its own reply already carries the member
        // list.
        pushMembers(*room, sessionId, out);
    }
    Fields reply = roomFields(topIndex);
    const Fields members = memberFields(room->members);
    reply.insert(reply.end(), members.begin(), members.end());
    return answer(request, OK, reply);
}

ServerFrame CommunityDirectory::addressInfo(SessionId, const ServerFrame& request, Outbox&)
{
    const std::string id = field(frameFields(request), 0);
    const auto session = onlineSession(id);
    // A seated user who is not online answers with the seat address as both addresses. Online
    // sessions take precedence over seats.
    if (const auto seat = seats_.find(lower(id)); !session && seat != seats_.end())
        return answer(request, OK, {seat->second.address, seat->second.address, "0", "0"});
    if (!session)
        return refusal(request, "Not logged in");
    const Session& s = sessions_.at(*session);
    // The last two fields are always "0" here.
    return answer(request, OK, {localAddressOf(s), publicAddressOf(s), "0", "0"});
}

ServerFrame CommunityDirectory::mailList(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    // The count set for the community's notice, then the user's stored mails in groups of id,
    // date, sender and title.
    const Session* s = loggedIn(sessionId);
    const auto stored = s ? mails_.find(lower(s->userId)) : mails_.end();
    // With no stored mail, or no login, the reply carries only the count set by setMailCount.
    if (stored == mails_.end() || stored->second.empty())
        return answer(request, OK, {std::to_string(mailCount_)});
    // Stored mail replaces that count with the box size, followed by four fields per mail: two
    // mails give "2" and eight fields.
    Fields fields{std::to_string(stored->second.size())};
    for (const StoredMail& mail : stored->second)
        fields.insert(fields.end(), {std::to_string(mail.id), mail.date, mail.from, mail.title});
    return answer(request, OK, fields);
}

ServerFrame CommunityDirectory::changePassword(SessionId, const ServerFrame& request, Outbox&)
{
    const Fields f = frameFields(request);
    // No login is needed: field 0 names the user, field 1 must equal the old password exactly, and
    // field 2 becomes the new one.
    const auto user = users_.find(lower(field(f, 0)));
    if (user == users_.end() || user->second.password != field(f, 1))
        return refusal(request, "The password is wrong");
    user->second.password = field(f, 2);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::updateSelfInfo(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    Fields f = frameFields(request);
    // Extra fields are dropped and missing ones become empty, so info always keeps kSelfInfoSlots
    // entries.
    f.resize(kSelfInfoSlots);
    users_[lower(s->userId)].info = f;
    return answer(request, OK);
}

ServerFrame CommunityDirectory::createRoom(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const Fields f = frameFields(request);
    Room room;
    // The top room is not checked against topRooms_, and the captain and creator come from field 4
    // rather than from the session's user.
    room.topRoom = number(field(f, 0));
    room.kind = field(f, 1);
    room.name = field(f, 2);
    room.maxUsers = number(field(f, 3));
    room.captain = room.creator = field(f, 4);
    room.password = field(f, 5) == kNoPassword ? "" : field(f, 5);
    room.option = field(f, 6);
    // The new index is one past the highest index in that top room, deleted rooms included. After
    // seedMeetingOfTwo, top room 1 holds 1, 2 and 5, so the next room gets 6.
    int index = 0;
    for (const Room& r : rooms_)
        if (r.topRoom == room.topRoom)
            index = std::max(index, r.index);
    room.index = index + 1;
    // The creator is not placed in the room; it has to enter it.
    rooms_.push_back(room);
    return answer(request, OK, {std::to_string(room.index), "0"});
}

ServerFrame CommunityDirectory::forceOut(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    Room* room = findRoom(number(field(f, 1)), number(field(f, 2)));
    // Only the captain may do this, not the creator, and fields 1 and 2 give the room.
    if (!s || !room || !sameId(room->captain, s->userId))
        return refusal(request, "Only the owner of the room can do that");
    const std::string target = field(f, 0);
    const bool member = std::any_of(room->members.begin(), room->members.end(),
                                    [&](const std::string& m) { return sameId(m, target); });
    const auto targetSession = onlineSession(target);
    // The target must be a member and online, so a seated user cannot be forced out.
    if (!member || !targetSession)
        return refusal(request, "Not in the room");
    // The target only gets 0x3E sub 6; its membership in room->members is not changed here.
    out.add(*targetSession, makeFrame(0x3E, 6));
    return answer(request, OK);
}

ServerFrame CommunityDirectory::userInfo(SessionId, const ServerFrame& request, Outbox&)
{
    const auto user = users_.find(lower(field(frameFields(request), 0)));
    if (user == users_.end())
        return refusal(request, "No such user");
    // Replies with the user's info slots as stored, without requiring a login.
    return answer(request, OK, user->second.info);
}

ServerFrame CommunityDirectory::roomList(SessionId, const ServerFrame& request, Outbox&)
{
    return answer(request, OK, roomFields(number(field(frameFields(request), 0))));
}

ServerFrame CommunityDirectory::uploadPhoto(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    // The frame's raw payload replaces any earlier photo, byte for byte.
    users_[lower(s->userId)].photo.assign(request.payload, request.payload + request.length);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::userPhoto(SessionId, const ServerFrame& request, Outbox&)
{
    const auto user = users_.find(lower(field(frameFields(request), 0)));
    if (user == users_.end() || user->second.photo.empty())
        return refusal(request, "No photo");
    // Sent as raw bytes like the upload; a user without a photo is refused.
    return makeRawFrame(request.code, OK, user->second.photo);
}

ServerFrame CommunityDirectory::handOverOwner(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    // The room comes from the requester's own position rather than from the request. A lobby
    // position (room 0) finds no room and is refused.
    Room* room = s ? findRoom(s->topRoom, s->room) : nullptr;
    if (!room || !sameId(room->captain, s->userId))
        return refusal(request, "Only the owner of the room can do that");
    const std::string heir = field(frameFields(request), 0);
    const auto heirSession = onlineSession(heir);
    // The heir must be online and sitting in this same room; seated users without a session cannot
    // inherit.
    if (!heirSession || sessions_.at(*heirSession).room != room->index || sessions_.at(*heirSession).topRoom != room->topRoom)
        return refusal(request, "Not in the room");
    // The heir's stored id becomes captain. The heir gets 0x44 sub 6, and all members, heir
    // included, get the room-changed frame.
    room->captain = sessions_.at(*heirSession).userId;
    out.add(*heirSession, makeFrame(0x44, 6));
    pushRoomChanged(*room, out);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::serverList(SessionId, const ServerFrame& request, Outbox&)
{
    Fields fields;
    // With no configured list, one entry points at this fake server's own address; configured
    // entries are concatenated as given.
    if (serverList_.empty())
        fields = {"1", "kavuno test directory", server_.address()};
    for (const auto& triple : serverList_)
        fields.insert(fields.end(), triple.begin(), triple.end());
    return answer(request, OK, fields);
}

ServerFrame CommunityDirectory::topRoomList(SessionId, const ServerFrame& request, Outbox&)
{
    Fields fields = {std::to_string(topRooms_.size())};
    for (const TopRoom& t : topRooms_) {
        int users = 0;
        for (const auto& [id, s] : sessions_)
            users += !s.userId.empty() && s.topRoom == t.index;
        for (const std::string& f : {std::to_string(t.index), t.name, t.access, std::to_string(users)})
            fields.push_back(f);
    }
    return answer(request, OK, fields);
}

ServerFrame CommunityDirectory::countryList(SessionId, const ServerFrame& request, Outbox&)
{
    // Fixed lists, each led by its entry count.
    return answer(request, OK, {"3", "Korea", "France", "Canada"});
}

ServerFrame CommunityDirectory::languageList(SessionId, const ServerFrame& request, Outbox&)
{
    return answer(request, OK, {"3", "Korean", "French", "English"});
}

ServerFrame CommunityDirectory::extraList(SessionId, const ServerFrame& request, Outbox&)
{
    return answer(request, OK, {"1", "extra"});
}

ServerFrame CommunityDirectory::askConnectBack(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    // Field 0 names the peer. The peer gets the same code and sub with the requester's id.
    const auto peer = onlineSession(field(frameFields(request), 0));
    if (!s || !peer)
        return refusal(request, "Not logged in");
    out.add(*peer, makeFrame(0x51, 10, {s->userId}));
    return answer(request, OK);
}

ServerFrame CommunityDirectory::relayConnect(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    const std::string peerId = field(frameFields(request), 0);
    const auto peer = onlineSession(peerId);
    if (!s || !peer || relay_.empty())
        return refusal(request, "No relay");
    const std::string relayNumber = std::to_string(nextRelayNumber_);
    // The counter advances by two per request, so if one pair gets number n, the next pair gets
    // n+2. Both sides receive the same number and relay address, each with the other's id.
    nextRelayNumber_ += 2;
    out.add(*peer, makeFrame(0x51, 13, {relayNumber, relay_, s->userId}));
    return answer(request, OK, {relayNumber, relay_, sessions_.at(*peer).userId});
}

ServerFrame CommunityDirectory::invite(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    const auto invitee = onlineSession(field(f, 0));
    if (!s || !invitee)
        return refusal(request, "The user is not online");
    // The invitee's stored settings come from inviteOnOff. A refusal carries refuseText as given,
    // without braces.
    const User& user = users_.at(lower(sessions_.at(*invitee).userId));
    if (!user.acceptInvitations)
        return makeFrame(request.code, FAILED, {user.refuseText});
    // Fields 1 to 3 of the request are forwarded after the inviter's id.
    out.add(*invitee, makeFrame(0x53, 6, {s->userId, field(f, 1), field(f, 2), field(f, 3)}));
    return answer(request, OK);
}

ServerFrame CommunityDirectory::updateRoom(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    Room* room = findRoom(number(field(f, 1)), number(field(f, 2)));
    // Captain or creator may edit, unlike forceOut and handOverOwner, which accept only the
    // captain.
    if (!s || !room || !(sameId(room->captain, s->userId) || sameId(room->creator, s->userId)))
        return refusal(request, "Only the owner of the room can do that");
    // "D" marks the room deleted with kind "3". roomFields, enterRoom and seat then skip it, while
    // its member list is kept and online members get 0x6E sub 2.
    if (field(f, 0) == "D") {
        room->kind = "3";
        const ServerFrame hidden = makeFrame(0x6E, 2);
        for (const std::string& member : room->members)
            if (const auto session = onlineSession(member))
                out.add(*session, hidden);
        return answer(request, OK);
    }
    room->name = field(f, 3);
    room->maxUsers = number(field(f, 4));
    // The captain is set from field 5 as given, so the editor may pass the room to any id.
    room->captain = field(f, 5);
    // "****" keeps the old password, and any other value, empty included, replaces it.
    if (field(f, 6) != "****")
        room->password = field(f, 6);
    room->kind = field(f, 7);
    pushRoomChanged(*room, out);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::inviteOnOff(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const Fields f = frameFields(request);
    User& user = users_[lower(s->userId)];
    // Any non-zero number accepts invitations, and non-numeric text reads as 0, which refuses
    // them.
    user.acceptInvitations = number(field(f, 0)) != 0;
    user.refuseText = field(f, 1);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::addFriendRequest(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    const std::string id = field(f, 0);
    if (!s)
        return refusal(request, "Not logged in");
    if (!users_.count(lower(id)))
        return refusal(request, "No such user");
    // The friend entry keeps the stored id of the added user. A second add of the same id,
    // compared without case, is refused.
    User& user = users_[lower(s->userId)];
    if (std::any_of(user.friends.begin(), user.friends.end(), [&](const auto& e) { return sameId(e.first, id); }))
        return refusal(request, "Already your friend");
    user.friends.emplace_back(users_[lower(id)].id, field(f, 1));
    return answer(request, OK);
}

ServerFrame CommunityDirectory::deleteFriend(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const std::string id = field(frameFields(request), 0);
    auto& friends = users_[lower(s->userId)].friends;
    // Removes only the first entry that matches without case.
    const auto it = std::find_if(friends.begin(), friends.end(), [&](const auto& e) { return sameId(e.first, id); });
    if (it == friends.end())
        return refusal(request, "Not your friend");
    friends.erase(it);
    return answer(request, OK);
}

ServerFrame CommunityDirectory::alarmOnOff(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const bool on = number(field(frameFields(request), 0)) != 0;
    users_[lower(s->userId)].loginAlarm = on;
    // The login is announced at most once per session: turning the alarm off does not reset
    // loginAnnounced, so turning it on again sends nothing.
    if (on && !s->loginAnnounced) {
        s->loginAnnounced = true;
        announceFriendState(s->userId, true, out);
    }
    return answer(request, OK);
}

ServerFrame CommunityDirectory::friendList(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    const User& user = users_.at(lower(s->userId));
    // Leads with the alarm flag and the friend count, then an id and a comment for each friend.
    Fields fields = {user.loginAlarm ? "1" : "0", std::to_string(user.friends.size())};
    for (const auto& [id, comment] : user.friends) {
        fields.push_back(id);
        fields.push_back(comment);
    }
    return answer(request, OK, fields);
}

ServerFrame CommunityDirectory::onlineFriends(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    Session* s = loggedIn(sessionId);
    if (!s)
        return refusal(request, "Not logged in");
    Fields online;
    // Only friends with a logged-in session count; seated users do not. The count is put in front
    // afterwards.
    for (const auto& [id, comment] : users_.at(lower(s->userId)).friends)
        if (onlineSession(id))
            online.push_back(id);
    online.insert(online.begin(), std::to_string(online.size()));
    return answer(request, OK, online);
}

ServerFrame CommunityDirectory::logout(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    // The session record stays, so the connection can log in again; a session that is not logged
    // in still gets OK.
    endUserSession(sessionId, out);
    return answer(request, OK);
}

} // namespace kvo::fake
