#pragma once
// Secrets the user asks the system to keep (passwords), in the desktop's secret service. Callers
// fall back to a private file where no service runs and tell the user so; they never log or
// show a secret.
#include "kvo/clock.h"
#include "kvo/export.h"

#include <string>
#include <string_view>

namespace kvo {

class KVO_EXPORT SecretStore {
public:
    enum class Result {
        Ok,
        NotFound,    // the service runs and holds nothing under that key
        Unavailable, // no service runs (no desktop session), or it refused (locked, denied)
        // A service runs but gave no answer within the call's bound, or still owes the answer to
        // an earlier call that got none: what the user is told differs from a missing service.
        NoAnswer,
    };
    virtual ~SecretStore();
    virtual Result write(const std::string& key, std::string_view secret) = 0;
    virtual Result read(const std::string& key, std::string& secret) = 0;
    // Ok also when there was nothing to remove.
    virtual Result remove(const std::string& key) = 0;
};

// What the user reads at the next start when a program's end had to keep a password in the
// settings file (the end shows no box): why the secret service did not take it.
inline constexpr const char* kPasswordKeptNoServiceText =
    "No secret service was running when kavuno last ended, so your password was kept unprotected in the "
    "settings file.";
inline constexpr const char* kPasswordKeptNoAnswerText =
    "The desktop's secret service did not answer in time when kavuno last ended, so your password was kept "
    "in the settings file, as it always is where no secret service runs.";

// How long a call waits for the service's answer before it counts as unavailable, and how long
// once the program is ending (the settings are written within the end's own bound).
inline constexpr Interval kSecretStoreWait{"secrets.wait", 20000};
inline constexpr Interval kSecretStoreEndWait{"secrets.end_wait", 1000};

// The desktop's secret service through QtKeychain, entries under the service name "kavuno".
// The service is asked on a thread of the store's own, which runs the event loop its answers
// come through; each call blocks its caller until the answer comes or the wait's bound passes,
// and runs no event loop on the caller's thread. A request that got no answer within its bound
// answers NoAnswer, and so does every later call, at once and without asking the service, until
// that answer comes (the service takes one at a time). Any thread, while a QCoreApplication
// exists; without one every call answers Unavailable.
KVO_EXPORT SecretStore& desktopSecretStore();

} // namespace kvo
