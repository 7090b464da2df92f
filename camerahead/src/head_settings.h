#pragma once
// The camera head's settings: the port (and, for a head that is not on /dev/ttyS{n-1}, the
// device file), whether peers may take control of the own head, and the control password.
// The password is never kept as typed: a salted SHA-256 of it lives in a private (0600) file
// beside the settings file. Owner: the manager window's thread.
#include <string>
#include <string_view>

namespace kvo::head {

constexpr int kMaxPassword = 10;

struct HeadSettings {
    int port = 1;
    int allowRemote = 0;
    std::string device; // empty: the port number's usual device
    std::string passwordRecord; // "salt:hash" in hex, empty when no password is set

    bool hasPassword() const { return !passwordRecord.empty(); }
    // Compares the typed password's hash with the kept one in constant time.
    bool checkPassword(std::string_view typed) const;
    // Keeps the salted hash of password (at most kMaxPassword characters).
    void setPassword(std::string_view password);
    // The device file for a port number.
    std::string deviceForPort(int port) const;
};

struct HeadSettingsFiles {
    std::string ini;      // the user settings file (section "Swivlet")
    std::string password; // the private file of the password's hash
};
HeadSettingsFiles defaultHeadSettingsFiles();

// Missing files or keys leave port 0, remote control off and no password. A password kept as
// plain text by an older version is hashed into the private file and removed from the ini.
HeadSettings loadHeadSettings(const HeadSettingsFiles& files);
bool saveHeadSettings(const HeadSettings& settings, const HeadSettingsFiles& files);

} // namespace kvo::head
