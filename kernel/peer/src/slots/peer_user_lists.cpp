/*
 * Implements the kernel's user lists, each behind its own mutex held for a method's whole body.
 * User ids match without regard to letter case. Busy-list keys also match without the blanks at
 * their ends, through sameUserKey.
 */
#include "slots/peer_user_lists.h"

#include "wire/fixed_text.h"

#include <algorithm>

namespace kvo::peer {

void BlockedUserList::add(std::string_view userId)
{
    // An empty id is never stored; a duplicate id is stored again.
    if (userId.empty())
        return;
    std::lock_guard lock(lock_);
    userIds_.emplace_back(userId);
}

void BlockedUserList::clear()
{
    std::lock_guard lock(lock_);
    userIds_.clear();
}

bool BlockedUserList::contains(std::string_view userId)
{
    std::lock_guard lock(lock_);
    // A linear scan, with the case ignored in each comparison.
    return std::any_of(userIds_.begin(), userIds_.end(), [&](const std::string& u) { return equalsNoCase(u, userId); });
}

bool RetryUserList::takeFirst(char* out, std::size_t size)
{
    std::lock_guard lock(busy_);
    // A zero size returns false without writing to out, even when the list has entries.
    if (userIds_.empty() || size == 0)
        return false;
    copyToField(out, size, userIds_.front());
    userIds_.pop_front();
    return true;
}

void RetryUserList::clear()
{
    std::lock_guard lock(busy_);
    userIds_.clear();
}

bool sameUserKey(std::string_view a, std::string_view b)
{
    a = trimText(a);
    // Only a is checked for emptiness after trimming, so an all-blank key matches nothing, not
    // even another blank key.
    return !a.empty() && equalsNoCase(a, trimText(b));
}

std::vector<BusyUserList::Entry>::iterator BusyUserList::find(std::string_view key)
{
    // Callers hold busy_; find itself takes no lock.
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return sameUserKey(key, e.key); });
}

void BusyUserList::remove(std::string_view key)
{
    std::lock_guard lock(busy_);
    if (auto it = find(key); it != entries_.end())
        entries_.erase(it);
}

BusyUserList::WaitingConnection BusyUserList::take(std::string_view key)
{
    std::lock_guard lock(busy_);
    auto it = find(key);
    if (it == entries_.end())
        return nullptr;
    // The connection is moved out before its entry is erased, so the caller becomes its only
    // holder.
    WaitingConnection connection = std::move(it->connection);
    entries_.erase(it);
    return connection;
}

void BusyUserList::clear()
{
    std::lock_guard lock(busy_);
    entries_.clear();
}

} // namespace kvo::peer
