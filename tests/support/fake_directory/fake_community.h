#pragma once
// The community side of the directory server fake: a small in-memory directory (users, top
// rooms, rooms with owners, passwords and limits, friends, the server list, the announcement,
// photos) that answers every request of the community library and sends its pushes when what
// the clients do calls for them: room members, ownership, forced out, invitations, friends'
// logins and logouts, connect-back and relay requests, room changes. It installs its handlers
// in a FakeDirectory, so a test can still script any single request on top of it.
#include "fake_directory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvo::fake {

class CommunityDirectory {
public:
    using SessionId = FakeDirectory::SessionId;

    struct User {
        std::string id, password, alias;
        bool super = false;
        // The 19 slots of the user information, as the self-information request carries them.
        std::vector<std::string> info;
        std::vector<uint8_t> photo; // as uploaded: the photo and its check value
        std::vector<std::pair<std::string, std::string>> friends;
        bool loginAlarm = false;
        bool acceptInvitations = true;
        std::string refuseText;
        std::string publicAddress; // the address the server claims to see; empty: the real one
        // The address the server gives as both his local and his public one, whatever his client
        // reports and wherever it is seen from; empty: those.
        std::string reachedAt;
    };
    struct TopRoom {
        int index = 0;
        std::string name, access;
    };
    struct Room {
        int topRoom = 0, index = 0;
        std::string kind = "2", option = "0", name;
        int maxUsers = 10;
        std::string captain, creator, password;
        std::vector<std::string> members; // in the order they entered
    };

    // Installs the handlers and follows the sessions' ends. Configure before clients come.
    explicit CommunityDirectory(FakeDirectory& server);
    CommunityDirectory(const CommunityDirectory&) = delete;
    CommunityDirectory& operator=(const CommunityDirectory&) = delete;

    // Top rooms 1 "Lobby" (open), 2 "Members" (member top room), 3 "Staff only" (no access);
    // in the lobby room 1 "Tea room" (public, 10 users) and room 2 "Secret garden" (secret,
    // password "sesame", 4 users); the server list names this server.
    void seedDemo();
    // The demo, with mira ("tea") and otto ("rye") and the room of two they meet in: "Meeting",
    // room 5 of the first top room, led by captain.
    void seedMeetingOfTwo(const std::string& captain);

    void addUser(const std::string& id, const std::string& password, const std::string& alias = {},
                 bool super = false);
    void addTopRoom(int index, const std::string& name, const std::string& access);
    void addRoom(const Room& room);
    void addFriend(const std::string& owner, const std::string& friendId, const std::string& comment = {});
    // The public address the server reports for a user (address translation seen from outside).
    void setPublicAddress(const std::string& userId, const std::string& address);
    // The one address the server gives for a user, as his local and his public address alike: a
    // network between the clients that carries him under another address than his own.
    void setReachedAt(const std::string& userId, const std::string& address);
    // The relay host named in relay answers; none: relay requests are refused.
    void setRelay(const std::string& address);
    // A non-empty list makes every version check ask for these files.
    void setUpgradeFiles(std::vector<std::string> files);
    void setAnnouncement(const std::string& text);
    void setMailCount(int count);
    // Server triples (id, name, address).
    void setServerList(std::vector<std::vector<std::string>> servers);

    // A member whose client speaks to no server (a wire peer of the test kit, which only follows
    // the peers' protocol) seated in a room as if he had entered it: listed in its members with
    // the one address given as his local and public address, and his entry pushed to the members
    // as anyone's is. False when the room does not exist, is full, or he is in it already.
    bool seat(const std::string& userId, const std::string& alias, const std::string& address, int topRoom,
              int index);
    // He leaves the room he was seated in, which the members are told; false when he sits in none.
    bool unseat(const std::string& userId);

    // What the directory holds now.
    std::optional<SessionId> sessionOf(const std::string& userId) const;
    std::optional<Room> room(int topRoom, int index) const;
    std::optional<User> user(const std::string& id) const;
    // Sends a push to the session of a logged-in user; false when he is not online.
    bool pushTo(const std::string& userId, const ServerFrame& frame);

    // Accessories: short messages (pushed to the recipient when he is online) and server mail
    // kept per user until he deletes it.
    struct StoredMessage {
        std::string date, from, to, kindAndText;
    };
    struct StoredMail {
        int id = 0;
        std::string date, from, title, body;
    };
    // Every short message sent to the user, in order.
    std::vector<StoredMessage> messagesFor(const std::string& userId) const;
    // The user's mail on the server now, in order.
    std::vector<StoredMail> mailsFor(const std::string& userId) const;
    void addMail(const std::string& to, const std::string& from, const std::string& title, const std::string& body);
    // The date text the server stamps on messages and mails: the time of sending in the local
    // time of the machine it runs on, "YYYY-MM-DD HH:MM", unless a test fixes it here so that it
    // can compare.
    void setStampDate(const std::string& date);

private:
    struct Session {
        std::string userId; // empty until a user login
        std::string camera = "N", audio = "N", localAddress, alias;
        std::string seenAddress;
        int topRoom = -1, room = -1;
        bool loginAnnounced = false;
    };
    // A seated member: no session, only his place in a room.
    struct Seat {
        std::string userId, alias, address;
        int topRoom = 0, room = 0;
    };
    struct Outbox {
        std::vector<std::pair<SessionId, ServerFrame>> frames;
        void add(SessionId session, const ServerFrame& frame) { frames.emplace_back(session, frame); }
    };
    using Fields = std::vector<std::string>;
    // A handler answers with (status, fields) or a raw frame, and may queue pushes.
    using Handler = ServerFrame (CommunityDirectory::*)(SessionId, const ServerFrame&, Outbox&);

    void install(uint8_t code, uint8_t sub, Handler handler);
    void onSessionEnded(SessionId session);

    ServerFrame versionCheck(SessionId, const ServerFrame&, Outbox&);
    ServerFrame login(SessionId, const ServerFrame&, Outbox&);
    ServerFrame announcement(SessionId, const ServerFrame&, Outbox&);
    ServerFrame registerUser(SessionId, const ServerFrame&, Outbox&);
    ServerFrame userStatus(SessionId, const ServerFrame&, Outbox&);
    ServerFrame enterRoom(SessionId, const ServerFrame&, Outbox&);
    ServerFrame addressInfo(SessionId, const ServerFrame&, Outbox&);
    ServerFrame mailList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame changePassword(SessionId, const ServerFrame&, Outbox&);
    ServerFrame updateSelfInfo(SessionId, const ServerFrame&, Outbox&);
    ServerFrame createRoom(SessionId, const ServerFrame&, Outbox&);
    ServerFrame forceOut(SessionId, const ServerFrame&, Outbox&);
    ServerFrame userInfo(SessionId, const ServerFrame&, Outbox&);
    ServerFrame roomList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame uploadPhoto(SessionId, const ServerFrame&, Outbox&);
    ServerFrame userPhoto(SessionId, const ServerFrame&, Outbox&);
    ServerFrame handOverOwner(SessionId, const ServerFrame&, Outbox&);
    ServerFrame serverList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame topRoomList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame countryList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame languageList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame extraList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame askConnectBack(SessionId, const ServerFrame&, Outbox&);
    ServerFrame relayConnect(SessionId, const ServerFrame&, Outbox&);
    ServerFrame invite(SessionId, const ServerFrame&, Outbox&);
    ServerFrame updateRoom(SessionId, const ServerFrame&, Outbox&);
    ServerFrame inviteOnOff(SessionId, const ServerFrame&, Outbox&);
    ServerFrame addFriendRequest(SessionId, const ServerFrame&, Outbox&);
    ServerFrame deleteFriend(SessionId, const ServerFrame&, Outbox&);
    ServerFrame alarmOnOff(SessionId, const ServerFrame&, Outbox&);
    ServerFrame friendList(SessionId, const ServerFrame&, Outbox&);
    ServerFrame onlineFriends(SessionId, const ServerFrame&, Outbox&);
    ServerFrame logout(SessionId, const ServerFrame&, Outbox&);
    ServerFrame shortMessage(SessionId, const ServerFrame&, Outbox&);
    ServerFrame mailHeader(SessionId, const ServerFrame&, Outbox&);
    ServerFrame mailBody(SessionId, const ServerFrame&, Outbox&);
    ServerFrame mailGet(SessionId, const ServerFrame&, Outbox&);
    ServerFrame mailDelete(SessionId, const ServerFrame&, Outbox&);
    void installAccessories();

    // With mutex_ held.
    Session* loggedIn(SessionId session);
    std::optional<SessionId> onlineSession(const std::string& userId) const;
    Room* findRoom(int topRoom, int index);
    Fields roomFields(int topRoom) const;
    Fields memberFields(const std::vector<std::string>& userIds) const;
    std::vector<std::string> lobbyOf(int topRoom) const;
    void leaveRoom(SessionId session, Outbox& out);
    void send(const Outbox& out);
    void pushMembers(const Room& room, std::optional<SessionId> except, Outbox& out);
    void pushRoomChanged(const Room& room, Outbox& out);
    void announceFriendState(const std::string& userId, bool loggedIn, Outbox& out);
    void endUserSession(SessionId session, Outbox& out);
    std::string publicAddressOf(const Session& session) const;
    std::string localAddressOf(const Session& session) const;

    FakeDirectory& server_;
    mutable std::mutex mutex_;
    std::map<std::string, User> users_; // by lower-case id
    std::vector<TopRoom> topRooms_;
    std::vector<Room> rooms_;
    std::map<SessionId, Session> sessions_;
    std::map<std::string, Seat> seats_; // by lower-case id
    std::string relay_;
    std::vector<std::string> upgradeFiles_;
    std::string announcement_ = "Welcome to kavuno.";
    int mailCount_ = 0;
    std::vector<std::vector<std::string>> serverList_;
    int nextRelayNumber_ = 11;
    // Accessories, by lower-case user id.
    std::map<std::string, std::vector<StoredMessage>> messages_;
    std::map<std::string, std::vector<StoredMail>> mails_;
    std::map<SessionId, StoredMail> pendingMail_; // header accepted, body awaited (id: recipient's)
    std::map<SessionId, std::string> pendingRecipient_;
    int nextMailId_ = 1001;
    std::string stampDate_; // empty: the time of sending
    std::string stamp() const;
};

} // namespace kvo::fake
