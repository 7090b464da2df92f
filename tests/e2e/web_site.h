#pragma once
// A static web site on a loopback address for the scenarios that browse: a folder served by
// Python's http.server for the object's life.
#include <string>
#include <sys/types.h>

namespace kvo::e2e {

class WebSite {
public:
    // Serves dir on address:port; ready() once it accepts connections.
    WebSite(const std::string& dir, const std::string& address, int port);
    ~WebSite();
    WebSite(const WebSite&) = delete;
    WebSite& operator=(const WebSite&) = delete;

    bool ready() const { return ready_; }
    // http://address:port/
    const std::string& root() const { return root_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string root_;
};

} // namespace kvo::e2e
