/*
 * Builds each request to the directory server and hands it to exchange. Text requests are fields
 * joined by FIELD_SEP and closed by FIELD_END; the photo upload is raw bytes followed by a CRC-32.
 * exchange takes a turn from ExchangeTurns when one is set, runs the busy indicator around the
 * kernel call, and parses a reply into this instance's field list. ExchangeTurns lets the window's
 * requests go ahead of those from other threads. window_ counts the window's waiting or running
 * exchanges, outside_ marks one running from another thread, and moves_ counts moves so that a
 * stale outside request can be dropped.
 */
#include "comm_requests.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/crc32.h"
#include "kvo/debug.h"
#include "kvo/prompter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvo::comm {
namespace {

using server::FIELD_END;
using server::FIELD_SEP;

// Shown by sendFieldList for its two refusals, unless quiet_ is set.
constexpr std::string_view kTooLong = "The request is too long to be sent to the server.";
constexpr std::string_view kCannotTravel = "A text contains a character that cannot be sent to the server.";

// A zero byte, or either framing byte inside a field, would be read as the end of a field or of
// the payload. A field holding one is refused whole.
bool breaksPayload(char c)
{
    return c == '\0' || c == static_cast<char>(FIELD_SEP) || c == static_cast<char>(FIELD_END);
}

// An information box with only an OK button.
void tell(std::string_view text) { ShowCommMessage(text, MB_OK | MB_ICONINFORMATION); }

// Slots of a UserInfoRecord as the two user requests carry them.
constexpr int kRegisterSlots[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// Slot 2 is in neither list. An update leaves out slots 1, 3, 5, 20 and 24, which a registration
// carries.
constexpr int kSelfInfoSlots[] = {0, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23};
// Ties the counts to the lists, so editing a list also means editing this check.
static_assert(std::size(kRegisterSlots) == 24 && std::size(kSelfInfoSlots) == 19);

// The slots the dialogs never fill with numbers travel as 0; the fixed texts as they are.
std::string_view userInfoSlot(const UserInfoRecord& info, int slot)
{
    // These five slots ignore info and always send the fixed text. Every other slot sends
    // info.slot[slot] as it is stored.
    switch (slot) {
    case 3:
        return "00000000000000000";
    case 24:
        return "0000000000";
    case 13:
    case 17:
    case 20:
        return "0";
    default:
        return info.slot[slot];
    }
}

} // namespace

// The scan runs over the whole text, and hit stays true once set. A box is shown at most once per
// call, whatever the number of bad characters.
int CheckForbiddenCharacters(std::string_view text, std::string_view label, bool show)
{
    bool hit = false;
    for (char c : text)
        hit = hit || c == '\'' || c == '\\' || breaksPayload(c);
    if (hit && show) {
        char message[512];
        // The label is a string_view that need not be zero-terminated, so %.*s gives its length.
        // The length is capped at 256 so the label plus the fixed text fit the 512-byte buffer.
        std::snprintf(message, sizeof message, "A %.*s cannot contain any of the following characters.\n%s\n",
                      static_cast<int>(std::min<std::size_t>(label.size(), 256)), label.data(), "' \\");
        tell(message);
    }
    return hit ? 1 : 0;
}

// window_ is raised before waiting. While it is above zero, outsideBegins keeps every other thread
// waiting, so the window waits only for the outside exchange already running. The move is counted
// once the turn is held, before the exchange runs.
void ExchangeTurns::windowBegins(bool moves)
{
    std::unique_lock lock(mutex_);
    ++window_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !outside_; });
    if (moves)
        ++moves_;
}

// The notify comes after the lock is released. An outside thread waiting for window_ == 0 rechecks
// its condition then.
void ExchangeTurns::windowEnds()
{
    {
        const std::lock_guard lock(mutex_);
        --window_;
    }
    changed_.notify_all();
}

// Outside threads also exclude each other through outside_. A stale request returns false without
// taking the turn, so the caller must not call outsideEnds after it. For example, movesSeen 3 with
// moves_ at 4 after a window login gives false.
bool ExchangeTurns::outsideBegins(std::optional<uint64_t> movesSeen)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return window_ == 0 && !outside_; });
    if (movesSeen && *movesSeen != moves_)
        return false;
    outside_ = true;
    return true;
}

// This wakes both a waiting windowBegins and other outside threads. Whichever wins the lock first
// decides who goes next.
void ExchangeTurns::outsideEnds()
{
    {
        const std::lock_guard lock(mutex_);
        outside_ = false;
    }
    changed_.notify_all();
}

// No notify is needed: no wait condition reads moves_, which only outsideBegins compares later.
void ExchangeTurns::movedByServer()
{
    const std::lock_guard lock(mutex_);
    ++moves_;
}

uint64_t ExchangeTurns::moves() const
{
    const std::lock_guard lock(mutex_);
    return moves_;
}

// True from windowBegins until windowEnds, including the time spent waiting for an outside
// exchange to finish.
bool ExchangeTurns::windowWaiting() const
{
    const std::lock_guard lock(mutex_);
    return window_ > 0;
}

CCommRequests::CCommRequests(ServerKernelPort& server) : server_(server) {}

// Clears both frames and the parsed fields. After this, reply() and status() read as zero.
void CCommRequests::reset()
{
    request_ = ServerFrame{};
    reply_ = ServerFrame{};
    fields_.Reset();
}

// Example: fields {"ab", "c"} give a, b, FIELD_SEP, c, FIELD_END, so length 5. An empty list gives
// length 0 with no terminator. Each field is checked and copied in turn, and a refusal at any
// field zeroes the whole frame again.
int CCommRequests::sendFieldList(uint8_t code, uint8_t sub, const std::vector<std::string_view>& fields)
{
    request_ = ServerFrame{};
    request_.code = code;
    request_.sub = sub;
    std::size_t length = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        for (char c : field)
            if (breaksPayload(c)) {
                debugOutput("kvoComm: request 0x%02X refused: a field holds a framing byte\n", code);
                if (!quiet_)
                    tell(kCannotTravel);
                // Zeroed so that a half-written frame is not left in request_.
                request_ = ServerFrame{};
                return 0;
            }
        // Refused whole rather than cut: a cut field would lose the terminator after it.
        if (length + field.size() + 1 > kMaxTextRequestPayload) {
            debugOutput("kvoComm: request 0x%02X refused: longer than %zu bytes\n", code, kMaxTextRequestPayload);
            if (!quiet_)
                tell(kTooLong);
            request_ = ServerFrame{};
            return 0;
        }
        std::memcpy(request_.payload + length, field.data(), field.size());
        length += field.size();
        // Every field but the last ends in FIELD_SEP; the last ends in FIELD_END.
        request_.payload[length++] = i + 1 < fields.size() ? FIELD_SEP : FIELD_END;
    }
    request_.length = static_cast<uint16_t>(length);
    // Only the connect-back request skips parsing; its field list keeps the previous reply.
    return exchange(!(code == SRV_CONNECT && sub == SUB_ASK_CONNECT_BACK));
}

// The views point into the callers' strings, which outlive this call.
int CCommRequests::sendFields(uint8_t code, uint8_t sub, std::initializer_list<std::string_view> fields)
{
    return sendFieldList(code, sub, std::vector<std::string_view>(fields));
}

// An outside turn is taken before the busy indicator, so a stale request returns 0 with no cursor
// and no kernel call. A window turn is taken after busy_(true), so the cursor shows while it
// waits. Only moving requests pass movesSeen_; the rest pass nullopt and are never stale. A failed
// exchange leaves fields_ holding the previous reply.
int CCommRequests::exchange(bool parse)
{
    // Whether the request moves the user on the server: where he is, or whether he is there.
    const bool moves = request_.code == SRV_ENTER_ROOM || request_.code == SRV_LOGIN || request_.code == SRV_LOGOUT;
    if (turns_ && !windowTurns_ && !turns_->outsideBegins(moves ? movesSeen_ : std::nullopt)) {
        debugOutput("kvoComm: request 0x%02X not sent: the user has moved since it was asked\n", request_.code);
        return 0;
    }
    if (busy_)
        busy_(true);
    if (turns_ && windowTurns_)
        turns_->windowBegins(moves);
    // Whichever turn was taken is released right after this call, before parsing, since fields_
    // belongs to this instance alone.
    const int result = server_.exchange(request_, reply_);
    if (turns_ && windowTurns_)
        turns_->windowEnds();
    else if (turns_)
        turns_->outsideEnds();
    if (result && parse)
        fields_.Parse(reply_);
    if (busy_)
        busy_(false);
    return result;
}

// The version goes as a single field.
int CCommRequests::versionCheck() { return sendFields(SRV_VERSION_CHECK, SUB_REQUEST, {COMM_CLIENT_VERSION}); }

int CCommRequests::login(std::string_view userId, std::string_view password)
{
    return sendFields(SRV_LOGIN, SUB_REQUEST, {userId, password});
}

int CCommRequests::announcement() { return sendFields(SRV_ANNOUNCEMENT, SUB_REQUEST, {}); }

// Sends 24 fields, in the order of kRegisterSlots.
int CCommRequests::registerUser(const UserInfoRecord& info)
{
    std::vector<std::string_view> fields;
    for (int slot : kRegisterSlots)
        fields.push_back(userInfoSlot(info, slot));
    return sendFieldList(SRV_REGISTER, SUB_REQUEST, fields);
}

int CCommRequests::userStatus(bool camera, bool audio, std::string_view userId, std::string_view localAddress,
                              std::string_view alias)
{
    // The two media flags travel as "Y" or "N".
    return sendFields(SRV_USER_STATUS, SUB_REQUEST, {camera ? "Y" : "N", audio ? "Y" : "N", userId, localAddress, alias});
}

// A negative index returns 0 before request_ is touched and before the busy indicator runs.
// Indices go as decimal text: 3 and 12 become "3" and "12".
int CCommRequests::enterRoom(int topRoom, int room, std::string_view password)
{
    if (topRoom < 0 || room < 0)
        return 0;
    const std::string top = std::to_string(topRoom), index = std::to_string(room);
    return sendFields(SRV_ENTER_ROOM, SUB_REQUEST, {top, index, password});
}

int CCommRequests::addressInfo(std::string_view userId) { return sendFields(SRV_ADDRESS_INFO, SUB_REQUEST, {userId}); }

int CCommRequests::mailList() { return sendFields(SRV_MAIL_LIST, SUB_REQUEST, {}); }

int CCommRequests::changePassword(std::string_view userId, std::string_view oldPassword, std::string_view newPassword)
{
    return sendFields(SRV_CHANGE_PASSWORD, SUB_REQUEST, {userId, oldPassword, newPassword});
}

// Sends 19 fields, in the order of kSelfInfoSlots.
int CCommRequests::updateSelfInfo(const UserInfoRecord& info)
{
    std::vector<std::string_view> fields;
    for (int slot : kSelfInfoSlots)
        fields.push_back(userInfoSlot(info, slot));
    return sendFieldList(SRV_UPDATE_SELF_INFO, SUB_REQUEST, fields);
}

// maxUsers is not checked and goes as decimal text. A fixed "0" closes the field list.
int CCommRequests::createRoom(int topRoom, std::string_view kind, std::string_view name, int maxUsers,
                              std::string_view captain, std::string_view password)
{
    if (topRoom < 0)
        return 0;
    const std::string top = std::to_string(topRoom), max = std::to_string(maxUsers);
    return sendFields(SRV_CREATE_ROOM, SUB_REQUEST, {top, kind, name, max, captain, password, "0"});
}

// Unlike enterRoom, negative indices are not refused here; they go as text such as "-1".
int CCommRequests::forceOut(std::string_view userId, int topRoom, int room)
{
    const std::string top = std::to_string(topRoom), index = std::to_string(room);
    return sendFields(SRV_FORCE_OUT, SUB_REQUEST, {userId, top, index});
}

int CCommRequests::userInfo(std::string_view userId) { return sendFields(SRV_USER_INFO, SUB_REQUEST, {userId}); }

int CCommRequests::roomList(int topRoom)
{
    if (topRoom < 0)
        return 0;
    const std::string top = std::to_string(topRoom);
    return sendFields(SRV_ROOM_LIST, SUB_REQUEST, {top});
}

// The CRC-32 of the photo bytes is appended low byte first. A check of 0x11223344 adds 44, 33, 22,
// 11.
std::vector<uint8_t> photoWithCheckValue(std::span<const uint8_t> photo)
{
    std::vector<uint8_t> payload(photo.begin(), photo.end());
    const uint32_t check = CCrc32::Compute(photo.data(), static_cast<std::ptrdiff_t>(photo.size()));
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<uint8_t>(check >> (8 * i)));
    return payload;
}

// photo is cleared first, so it stays empty on every false return. The size bounds include the
// check bytes. The stored check is read back low byte first and compared with the CRC of the bytes
// before it.
bool photoFromPayload(std::span<const uint8_t> payload, std::vector<uint8_t>& photo)
{
    photo.clear();
    if (payload.size() < kMinPhotoSize + kPhotoCheckSize || payload.size() > kMaxPhotoSize + kPhotoCheckSize)
        return false;
    const std::size_t size = payload.size() - kPhotoCheckSize;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= uint32_t(payload[size + i]) << (8 * i);
    if (CCrc32::Compute(payload.data(), static_cast<std::ptrdiff_t>(size)) != stored)
        return false;
    photo.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

int CCommRequests::uploadPhoto(std::span<const uint8_t> photo)
{
    // Refused before request_ is touched, so the previous frame stays. Only debug output marks it;
    // no box is shown even without quiet_.
    if (photo.empty() || photo.size() > kMaxPhotoSize) {
        debugOutput("kvoComm: photo of %zu bytes not uploaded\n", photo.size());
        return 0;
    }
    const std::vector<uint8_t> payload = photoWithCheckValue(photo);
    request_ = ServerFrame{};
    request_.code = SRV_UPLOAD_PHOTO;
    request_.sub = SUB_REQUEST;
    request_.length = static_cast<uint16_t>(payload.size());
    // Raw bytes, not fields: breaksPayload is not applied, since photo bytes may take any value.
    std::memcpy(request_.payload, payload.data(), payload.size());
    return exchange(true);
}

// The reply is also parsed into fields_, as with every sendFields request.
int CCommRequests::userPhoto(std::string_view userId, std::vector<uint8_t>& photo)
{
    photo.clear();
    const int result = sendFields(SRV_USER_PHOTO, SUB_REQUEST, {userId});
    if (result && reply_.sub == SRV_STATUS_OK)
        photoFromPayload(std::span<const uint8_t>(reply_.payload, std::min<std::size_t>(reply_.length, sizeof reply_.payload)),
                         photo);
    return result;
}

int CCommRequests::handOverOwner(std::string_view userId)
{
    return sendFields(SRV_HAND_OVER_OWNER, SUB_REQUEST, {userId});
}

// This request carries one "0" field. The list requests below send an empty payload of length 0.
int CCommRequests::serverList() { return sendFields(SRV_SERVER_LIST, SUB_REQUEST, {"0"}); }
int CCommRequests::topRoomList() { return sendFields(SRV_TOP_ROOM_LIST, SUB_REQUEST, {}); }
int CCommRequests::countryList() { return sendFields(SRV_COUNTRY_LIST, SUB_REQUEST, {}); }
int CCommRequests::languageList() { return sendFields(SRV_LANGUAGE_LIST, SUB_REQUEST, {}); }
int CCommRequests::extraList() { return sendFields(SRV_EXTRA_LIST, SUB_REQUEST, {}); }

int CCommRequests::askConnectBack(std::string_view userId)
{
    // The same code with SUB_ASK_CONNECT_BACK is the one exchange whose reply is not parsed.
    return sendFields(SRV_CONNECT, SUB_ASK_CONNECT_BACK, {userId});
}

// This sub is parsed, unlike askConnectBack.
int CCommRequests::relayConnect(std::string_view userId) { return sendFields(SRV_CONNECT, SUB_RELAY_CONNECT, {userId}); }

int CCommRequests::invite(std::string_view userId, int topRoom, int room, std::string_view password)
{
    if (topRoom < 0 || room < 0)
        return 0;
    const std::string top = std::to_string(topRoom), index = std::to_string(room);
    return sendFields(SRV_INVITE, SUB_REQUEST, {userId, top, index, password});
}

int CCommRequests::updateRoom(std::string_view action, int topRoom, int room, std::string_view name, int maxUsers,
                              std::string_view captain, std::string_view password, std::string_view kind)
{
    // Only topRoom is checked; room and maxUsers go as text whatever their sign.
    if (topRoom < 0)
        return 0;
    const std::string top = std::to_string(topRoom), index = std::to_string(room), max = std::to_string(maxUsers);
    return sendFields(SRV_UPDATE_ROOM, SUB_REQUEST, {action, top, index, name, max, captain, password, kind});
}

int CCommRequests::inviteOnOff(int on, std::string_view refuseText)
{
    // on goes as decimal text for any value, not only 0 or 1.
    const std::string flag = std::to_string(on);
    return sendFields(SRV_INVITE_ON_OFF, SUB_REQUEST, {flag, refuseText});
}

int CCommRequests::addFriend(std::string_view userId, std::string_view comment)
{
    return sendFields(SRV_ADD_FRIEND, SUB_REQUEST, {userId, comment});
}

int CCommRequests::deleteFriend(std::string_view userId) { return sendFields(SRV_DELETE_FRIEND, SUB_REQUEST, {userId}); }

int CCommRequests::alarmOnOff(int on)
{
    const std::string flag = std::to_string(on);
    return sendFields(SRV_ALARM_ON_OFF, SUB_REQUEST, {flag});
}

int CCommRequests::friendList() { return sendFields(SRV_FRIEND_LIST, SUB_REQUEST, {}); }
int CCommRequests::onlineFriends() { return sendFields(SRV_ONLINE_FRIENDS, SUB_REQUEST, {}); }
// Logout is one of the three moving requests, so an outside instance sends it only if no move has
// come since movesSeen_.
int CCommRequests::logout() { return sendFields(SRV_LOGOUT, SUB_REQUEST, {}); }

} // namespace kvo::comm
