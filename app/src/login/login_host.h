#pragma once
// What the login window needs of the rest of the program: the community library's login calls,
// the login fields of the user settings record, the settings files and the hub.
// Owner thread: the user-interface thread.
#include "kvo/window_handle.h"
#include "kvoComm.h"

#include <cstdint>
#include <string>

namespace kvo::app {

// The login fields of the user settings record, in place: texts are zero-terminated ANSI in
// fixed arrays of these sizes.
struct LoginFieldsRef {
    static constexpr std::size_t kAddressSize = 64, kUserIdSize = 64, kPasswordSize = 64, kAliasSize = 128;
    char* serverAddress = nullptr;
    char* userId = nullptr;
    char* password = nullptr;
    char* alias = nullptr;
    int32_t* viewLayout = nullptr;
    int32_t* savePassword = nullptr;
};

class LoginHost {
public:
    virtual ~LoginHost() = default;
    // The community library; results 0 success, -1 failure, -2 a new version is needed.
    virtual int loginToServer(const std::string& address, const std::string& userId, const std::string& password,
                              const std::string& alias) = 0;
    virtual int getInitData(const std::string& address, const std::string& userId, const std::string& password) = 0;
    virtual int userRegister(const std::string& address, const std::string& userId) = 0;
    // Why the last loginToServer failed, in a sentence (ANSI); empty when it did not.
    virtual std::string loginFailureText() = 0;

    virtual LoginFieldsRef fields() = 0;
    // The password the guest check logs in with (a setting of kavuno.ini).
    virtual std::string guestPassword() = 0;
    virtual std::string serverListFile() = 0;
    virtual std::string mainSettingsFile() = 0;
    // Where the window's messages to the hub go.
    virtual KvoHWnd hub() = 0;
};

// Why a login failed, in words for the user, by the reason the community library left as the
// thread's last error (CommLoginFailure); empty for a code without words (0: no reason known).
inline std::string loginFailureReason(int failure, const std::string& serverAddress)
{
    struct Reason {
        int failure;
        const char* before;
        bool namesServer;
        const char* after;
    };
    static constexpr Reason kReasons[] = {
        {COMM_LOGIN_UNREACHABLE, "Cannot reach the server at ", true, "."},
        {COMM_LOGIN_NO_ANSWER, "No answer from the server at ", true, "."},
        {COMM_LOGIN_REFUSED, "Wrong user id or password.", false, ""},
        {COMM_LOGIN_UPGRADE_REQUIRED, "The server at ", true, " asks for a newer version of kavuno."},
    };
    for (const Reason& r : kReasons)
        if (r.failure == failure)
            return r.before + (r.namesServer ? serverAddress : std::string()) + r.after;
    return {};
}

// What the user is told when a login failed: why, when the community said why.
inline std::string loginFailedMessage(const std::string& reason)
{
    return reason.empty() ? std::string("Failed to Log in. Retry") : "Failed to Log in: " + reason;
}

// What the user is told when "Auto Connect to Server" is on but no password is kept.
inline constexpr const char* kAutoConnectWithoutPassword =
    "Auto Connect to Server needs a kept password, and none is kept.\n"
    "Log in with \"Save Password\" checked to connect automatically next time.";

} // namespace kvo::app
