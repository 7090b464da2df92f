// The accessories' requests in the directory fake: short messages pushed to the recipient,
// mail sent in two steps (header, then body), listed, fetched and deleted per user.
#include "fake_community.h"

#include "kvo/text_util.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace kvo::fake {
namespace {

constexpr uint8_t OK = 3, FAILED = 4;

std::string field(const std::vector<std::string>& fields, std::size_t i) { return i < fields.size() ? fields[i] : ""; }

} // namespace

void CommunityDirectory::installAccessories()
{
    install(0x0D, 1, &CommunityDirectory::shortMessage);
    install(0x18, 1, &CommunityDirectory::mailHeader);
    install(0x32, 2, &CommunityDirectory::mailBody);
    install(0x19, 1, &CommunityDirectory::mailGet);
    install(0x1E, 1, &CommunityDirectory::mailDelete);
}

std::vector<CommunityDirectory::StoredMessage> CommunityDirectory::messagesFor(const std::string& userId) const
{
    std::lock_guard lock(mutex_);
    const auto it = messages_.find(kvo::lowerAscii(userId));
    return it == messages_.end() ? std::vector<StoredMessage>{} : it->second;
}

std::vector<CommunityDirectory::StoredMail> CommunityDirectory::mailsFor(const std::string& userId) const
{
    std::lock_guard lock(mutex_);
    const auto it = mails_.find(kvo::lowerAscii(userId));
    return it == mails_.end() ? std::vector<StoredMail>{} : it->second;
}

// Appends a mail for a test without checking that the recipient exists; the id comes from the same
// counter mailBody uses, so seeded and sent mails never share an id.
void CommunityDirectory::addMail(const std::string& to, const std::string& from, const std::string& title,
                                 const std::string& body)
{
    std::lock_guard lock(mutex_);
    mails_[kvo::lowerAscii(to)].push_back({nextMailId_++, stamp(), from, title, body});
}

// Runs with mutex_ held, whether called from a handler or from addMail. A non-empty stampDate_ set
// by setStampDate replaces the clock, which keeps dates fixed for tests. Otherwise the format
// yields 16 characters, well inside the 32-byte buffer; strftime's returned length builds the
// string.
std::string CommunityDirectory::stamp() const
{
    if (!stampDate_.empty())
        return stampDate_;
    // A server in its users' zone: the clock on its wall, as the program shows it unchanged.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::tzset(); // the zone as the environment names it now
    ::localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
}

void CommunityDirectory::setStampDate(const std::string& date)
{
    std::lock_guard lock(mutex_);
    stampDate_ = date;
}

// The sender must be logged in and the recipient (field 0) must exist, compared without case. The
// message is stored even when the recipient is offline. An online recipient also gets a 0x0D
// frame, sub 6, with date, sender and field 1 as text.
ServerFrame CommunityDirectory::shortMessage(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    const Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    const std::string to = field(f, 0);
    if (!s || to.empty() || !users_.count(kvo::lowerAscii(to)))
        return makeFrame(request.code, FAILED);
    const StoredMessage message{stamp(), s->userId, to, field(f, 1)};
    messages_[kvo::lowerAscii(to)].push_back(message);
    if (const auto target = onlineSession(to))
        out.add(*target, makeFrame(0x0D, 6, {message.date, message.from, message.kindAndText}));
    return makeFrame(request.code, OK);
}

// Only keeps the header, keyed by session; a second header before any body replaces the first. The
// recipient is stored as typed, and mailBody lowercases it when filing.
ServerFrame CommunityDirectory::mailHeader(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    const Session* s = loggedIn(sessionId);
    const Fields f = frameFields(request);
    const std::string to = field(f, 0);
    if (!s || to.empty() || !users_.count(kvo::lowerAscii(to)))
        return makeFrame(request.code, FAILED, {"{No such user}"});
    pendingMail_[sessionId] = StoredMail{0, stamp(), s->userId, field(f, 1), {}};
    pendingRecipient_[sessionId] = to;
    return makeFrame(request.code, OK);
}

// Consumes the pending header, so each header takes exactly one body, and a body without a header
// gets FAILED. The id is given here rather than at the header, so ids follow the order in which
// bodies arrive.
ServerFrame CommunityDirectory::mailBody(SessionId sessionId, const ServerFrame& request, Outbox& out)
{
    const auto pending = pendingMail_.find(sessionId);
    if (pending == pendingMail_.end())
        return makeFrame(request.code, FAILED);
    StoredMail mail = pending->second;
    const std::string to = pendingRecipient_[sessionId];
    pendingMail_.erase(pending);
    pendingRecipient_.erase(sessionId);
    mail.id = nextMailId_++;
    mail.body = field(frameFields(request), 0);
    auto& box = mails_[kvo::lowerAscii(to)];
    box.push_back(mail);
    // The recipient, when online, hears that mail is waiting.
    if (const auto target = onlineSession(to))
        out.add(*target, makeFrame(0x32, 1, {std::to_string(box.size())}));
    return makeFrame(request.code, OK);
}

// Searches only the requester's own box, matching the decimal id text exactly, so "07" does not
// find mail 7. The mail stays stored after it is read, and a miss echoes the id with FAILED.
ServerFrame CommunityDirectory::mailGet(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    const Session* s = loggedIn(sessionId);
    const std::string id = field(frameFields(request), 0);
    if (s) {
        for (const StoredMail& mail : mails_[kvo::lowerAscii(s->userId)])
            if (std::to_string(mail.id) == id)
                return makeFrame(request.code, OK, {id, mail.from, mail.body});
    }
    return makeFrame(request.code, FAILED, {id});
}

// Removes every mail whose decimal id equals field 0. The status compares sizes before and after,
// so an unknown id or an empty box gives FAILED.
ServerFrame CommunityDirectory::mailDelete(SessionId sessionId, const ServerFrame& request, Outbox&)
{
    const Session* s = loggedIn(sessionId);
    const std::string id = field(frameFields(request), 0);
    if (!s)
        return makeFrame(request.code, FAILED);
    auto& box = mails_[kvo::lowerAscii(s->userId)];
    const auto before = box.size();
    box.erase(std::remove_if(box.begin(), box.end(), [&](const StoredMail& m) { return std::to_string(m.id) == id; }),
              box.end());
    return makeFrame(request.code, box.size() < before ? OK : FAILED);
}

} // namespace kvo::fake
