#pragma once
// Secrets the user asks the system to keep (passwords), in the desktop's secret service. Callers
// fall back to a private file where no service runs and tell the user so; they never log or
// show a secret.
#include "kvo/export.h"

#include <string>
#include <string_view>

namespace kvo {

class KVO_EXPORT SecretStore {
public:
    enum class Result {
        Ok,
        NotFound,    // the service runs and holds nothing under that key
        Unavailable, // no service answers (no desktop session, locked or refused)
    };
    virtual ~SecretStore();
    virtual Result write(const std::string& key, std::string_view secret) = 0;
    virtual Result read(const std::string& key, std::string& secret) = 0;
    // Ok also when there was nothing to remove.
    virtual Result remove(const std::string& key) = 0;
};

// The desktop's secret service through QtKeychain, entries under the service name "kavuno".
// Each call waits for the service's answer in a local event loop: call it on a thread of a
// QCoreApplication.
KVO_EXPORT SecretStore& desktopSecretStore();

} // namespace kvo
