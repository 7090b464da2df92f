#pragma once
// A real X server for scenarios that must meet the desktop's own platform (xcb, GL, a window
// manager) rather than the offscreen one: Xvfb on a display number it picks itself, ended when
// this object goes. Xvfb removes its socket and lock file from /tmp when it ends normally, so
// stop() ends it with SIGTERM; a scenario that wants the display to vanish under a program calls
// stop() while the program runs, which is what a desktop's logout does to its clients.
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvo::test {

class XDisplay {
public:
    XDisplay(int width = 1280, int height = 1024)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            server_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (server_ > 0 && ::poll(&p, 1, 30000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            stop();
        else
            name_ = ":" + number;
    }
    ~XDisplay()
    {
        stopWindowManager();
        stop();
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool running() const { return server_ > 0 && !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // Starts a window manager (a program on PATH, e.g. "twm", with its arguments) on this
    // display; false when none could be started. Started is not yet managing: a manager that
    // cannot run on this server ends at once (see windowManagerRunning).
    bool startWindowManager(const std::string& program, const std::vector<std::string>& args = {})
    {
        if (!running() || manager_ > 0)
            return false;
        std::vector<std::string> env{"DISPLAY=" + name_, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
        if (const char* home = std::getenv("HOME"))
            env.push_back(std::string("HOME=") + home);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool ok = posix_spawnp(&manager_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok)
            manager_ = -1;
        return ok;
    }

    // Ends the server as a logout does: every client's connection breaks.
    void stop()
    {
        end(server_);
        name_.clear();
    }
    void stopWindowManager() { end(manager_); }
    // Whether the window manager started last has not ended (one that ended is reaped, so that
    // another can be started).
    bool windowManagerRunning()
    {
        if (manager_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(manager_, &status, WNOHANG) == 0)
            return true;
        manager_ = -1;
        return false;
    }

private:
    static void end(pid_t& pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(50000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string name_;
};

} // namespace kvo::test
