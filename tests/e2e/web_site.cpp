/*
 * Runs Python's http.server in a child process to serve a folder on one address and port, and
 * stops it when the object goes. The constructor forks and execs the server, then polls the port
 * with plain TCP connects until one succeeds or about ten seconds (200 tries, 50 ms apart) pass.
 * The destructor signals the child and waits for it.
 */
#include "web_site.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvo::e2e {

WebSite::WebSite(const std::string& dir, const std::string& address, int port)
    : root_("http://" + address + ":" + std::to_string(port) + "/")
{
    // On fork failure pid_ is -1, so the polling loop is skipped, ready() stays false and the
    // destructor sends no signal.
    pid_ = fork();
    if (pid_ == 0) {
        // Its banner and its log of every request are not the scenario's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", address.c_str(),
               "--directory", dir.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit leaves the parent's copied destructors and atexit
        // handlers unrun in the child.
        _exit(127);
    }
    // Ready once it accepts a connection.
    for (int i = 0; i < 200 && !ready_ && pid_ > 0; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        ready_ = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

WebSite::~WebSite()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace kvo::e2e
