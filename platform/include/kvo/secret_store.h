#pragma once
// Secrets the user asks the system to keep (passwords), in the desktop's secret service. Callers
// fall back to a private file where the service does not take a secret and tell the user why
// (kvo/kept_password_notice.h); they never log or show a secret.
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
        Unavailable, // no secret service runs (no desktop session, no service on its bus)
        // A service runs and answered, but did not do what was asked: its collection is locked,
        // it denied the request, or it failed with an error of its own.
        Refused,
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

// How long a call waits for the service's answer before it counts as not answering, and how long
// once the program is ending (the settings are written within the end's own bound).
inline constexpr Interval kSecretStoreWait{"secrets.wait", 20000};
inline constexpr Interval kSecretStoreEndWait{"secrets.end_wait", 1000};

// The desktop's secret service through QtKeychain, entries under the service name "kavuno".
// The service is asked on a thread of the store's own, which runs the event loop its answers
// come through; each call blocks its caller until the answer comes or the wait's bound passes,
// and runs no event loop on the caller's thread. A request that got no answer within its bound
// answers NoAnswer, and so does every later call, at once and without asking the service, until
// that answer comes (the service takes one at a time). Any thread, while a QCoreApplication
// exists; without one every call answers Unavailable. A service that answers with an error is
// told from one that does not run by asking the secret services that hold their names on the
// session bus a question of their own: only one that answers it runs (any program may hold a
// wallet's name).
KVO_EXPORT SecretStore& desktopSecretStore();

} // namespace kvo
