#pragma once
// The kernel's lists keyed by user: the blocked users, and two small lists that nothing in this
// system adds entries to, so both stay empty; they exist because the exports and the slot logic
// consult and clear them.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::peer {

// User ids whose connection requests are refused with command 7; compared without regard to
// letter case.
class BlockedUserList {
public:
    void add(std::string_view userId);
    void clear();
    bool contains(std::string_view userId);

private:
    std::mutex lock_;
    std::vector<std::string> userIds_;
};

// User ids whose connection attempt should be retried, oldest first.
class RetryUserList {
public:
    // Copies the first user id into out (cut to size - 1 bytes, always terminated) and removes
    // it. Returns false and leaves out untouched when the list is empty.
    bool takeFirst(char* out, std::size_t size);
    void clear();

private:
    std::mutex busy_;
    std::deque<std::string> userIds_;
};

// Keys of the busy list match without regard to letter case after trimming blanks at both
// ends; an empty key matches nothing.
bool sameUserKey(std::string_view a, std::string_view b);

// Accepted voice connections waiting for the slot of a user, keyed by user id or IPv4 text.
// An entry's connection (its socket and accepted-connection node) is opaque here: the socket
// layer that would add entries gives it its type.
class BusyUserList {
public:
    using WaitingConnection = std::shared_ptr<void>;

    // Removes the first entry with that key.
    void remove(std::string_view key);
    // Removes the first entry with that key and returns its connection; null when none.
    WaitingConnection take(std::string_view key);
    void clear();

private:
    struct Entry {
        std::string key;
        WaitingConnection connection;
    };
    std::vector<Entry>::iterator find(std::string_view key);

    std::mutex busy_;
    std::vector<Entry> entries_;
};

} // namespace kvo::peer
