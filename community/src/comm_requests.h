#pragma once
// The community's requests to the directory server. Each request clears the one request
// buffer, writes its fields, exchanges it through the server kernel and, when a reply came,
// parses the reply's fields into the one field list. The window's instance (CommCore::requests)
// shares its field list with the push handlers: both run on the user-interface thread and never
// interleave. Requests that outside news causes are exchanged off that thread, each through an
// instance of its own (outside_requests.h).
#include "comm_records.h"
#include "kernel_ports.h"
#include "kvo/reply_field_list.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::comm {

// 1 when text holds a character that a field bound for the server may not carry: the apostrophe
// and the backslash that the server refuses, and the zero, FIELD_SEP and FIELD_END bytes that
// would break the payload. With show, a hit is told in a message box naming the field.
int CheckForbiddenCharacters(std::string_view text, std::string_view label, bool show);

// Who goes first to the server kernel, which takes one exchange at a time: the window's own
// requests do. A request exchanged off the window's thread waits while one of the window's waits
// or runs, so that the window waits for at most the one that was already with the server, never
// for a queue of them. The turns also count the user's moves on the server: the window's requests
// that move him (a room entered or left, a login, a logout) and the server's forcing him out. A
// request off the window's thread that would move him is decided when its turn comes, and one
// that a move made stale since it was asked is not sent. Any thread.
class ExchangeTurns {
public:
    // Around each of the window's exchanges; moves: the request moves the user on the server.
    // Waits while an exchange off the window's thread runs, so that what goes after it is the
    // window's.
    void windowBegins(bool moves);
    void windowEnds();
    // Off the window's thread, before an exchange: returns once no request of the window's waits
    // or runs. With movesSeen (what moves() said when the request was asked), false when the
    // window's requests have moved the user since: the request is then not to be sent. True:
    // the server is this thread's until outsideEnds, and the window's next request waits for it.
    bool outsideBegins(std::optional<uint64_t> movesSeen = std::nullopt);
    void outsideEnds();
    // The server moved the user without a request of the window's (forced him out of his room):
    // counted as a move of his.
    void movedByServer();
    // How many times the user was moved on the server so far.
    uint64_t moves() const;
    // Whether a request of the window's waits for its turn or runs.
    bool windowWaiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int window_ = 0;        // guarded by mutex_
    bool outside_ = false;  // guarded by mutex_
    uint64_t moves_ = 0;    // guarded by mutex_
};

class CCommRequests {
public:
    explicit CCommRequests(ServerKernelPort& server);

    // Runs around every exchange with true, then false: the wait cursor.
    void setBusyIndicator(std::function<void(bool)> indicator) { busy_ = std::move(indicator); }
    // Requests exchanged off the window's thread may open no box: a request refused before it
    // was sent is then only written to the debug log.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // The turns this instance's exchanges take: as the window's (first), or as one off it.
    void setTurns(ExchangeTurns* turns, bool window)
    {
        turns_ = turns;
        windowTurns_ = window;
    }
    // Off the window's thread: this instance's requests that would move the user go only while he
    // has moved no further than movesSeen (ExchangeTurns::moves when they were asked); one made
    // stale by a move is not sent, and returns 0.
    void setMovesSeen(uint64_t movesSeen) { movesSeen_ = movesSeen; }
    // Start-up: both buffers zero, the field list one empty field.
    void reset();

    const ServerFrame& reply() const { return reply_; }
    uint8_t status() const { return reply_.sub; }
    CReplyFieldList& fields() { return fields_; }
    const CReplyFieldList& fields() const { return fields_; }

    // Each returns the exchange result: non-zero when a reply arrived, 0 when there is no
    // connection, the send failed, no reply came in time, or the request was refused before
    // it was sent (a negative index, a field that cannot travel, a request too long).
    int versionCheck();
    int login(std::string_view userId, std::string_view password);
    int announcement();
    int registerUser(const UserInfoRecord& info);
    int userStatus(bool camera, bool audio, std::string_view userId, std::string_view localAddress,
                   std::string_view alias);
    int enterRoom(int topRoom, int room, std::string_view password);
    int addressInfo(std::string_view userId);
    int mailList();
    int changePassword(std::string_view userId, std::string_view oldPassword, std::string_view newPassword);
    int updateSelfInfo(const UserInfoRecord& info);
    int createRoom(int topRoom, std::string_view kind, std::string_view name, int maxUsers, std::string_view captain,
                   std::string_view password);
    int forceOut(std::string_view userId, int topRoom, int room);
    int userInfo(std::string_view userId);
    int roomList(int topRoom);
    // photo: a video frame; refused (0, nothing sent) when empty or longer than 4092 bytes.
    int uploadPhoto(std::span<const uint8_t> photo);
    // photo receives the user's photo only when the reply carries one within the bounds whose
    // check value matches; otherwise it is left empty.
    int userPhoto(std::string_view userId, std::vector<uint8_t>& photo);
    int handOverOwner(std::string_view userId);
    int serverList();
    int topRoomList();
    int countryList();
    int languageList();
    int extraList();
    // The reply is not parsed: the field list keeps the previous reply.
    int askConnectBack(std::string_view userId);
    int relayConnect(std::string_view userId);
    int invite(std::string_view userId, int topRoom, int room, std::string_view password);
    int updateRoom(std::string_view action, int topRoom, int room, std::string_view name, int maxUsers,
                   std::string_view captain, std::string_view password, std::string_view kind);
    int inviteOnOff(int on, std::string_view refuseText);
    int addFriend(std::string_view userId, std::string_view comment);
    int deleteFriend(std::string_view userId);
    int alarmOnOff(int on);
    int friendList();
    int onlineFriends();
    int logout();

private:
    int sendFields(uint8_t code, uint8_t sub, std::initializer_list<std::string_view> fields);
    int sendFieldList(uint8_t code, uint8_t sub, const std::vector<std::string_view>& fields);
    int exchange(bool parse);

    ServerKernelPort& server_;
    std::function<void(bool)> busy_;
    bool quiet_ = false;
    ExchangeTurns* turns_ = nullptr;
    bool windowTurns_ = false;
    std::optional<uint64_t> movesSeen_;
    ServerFrame request_{};
    ServerFrame reply_{};
    CReplyFieldList fields_;
};

// The photo and its check value as an upload payload carries them, and back.
std::vector<uint8_t> photoWithCheckValue(std::span<const uint8_t> photo);
bool photoFromPayload(std::span<const uint8_t> payload, std::vector<uint8_t>& photo);

} // namespace kvo::comm
