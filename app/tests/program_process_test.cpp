// The program itself as a user starts it: it brings every library up, a second copy of the same
// user is refused while the first runs and may start once the first was killed, and the
// desktop's termination signal ends it cleanly. Clients bind 127.2.0.x.
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A bound, never what the test asserts: instrumented runs stretch it by $KVO_TEST_WAIT_SCALE.
const int kWaitMs = [] {
    const char* scale = std::getenv("KVO_TEST_WAIT_SCALE");
    const int factor = scale ? std::max(1, std::atoi(scale)) : 1;
    return 30000 * factor;
}();

std::string binDir()
{
    const char* build = std::getenv("KVO_TEST_BUILD_DIR");
    return build ? std::string(build) + "/bin/" : std::string("./");
}

// One run of kavuno with its standard output and error in one pipe, read line by line.
class Program {
public:
    Program(const std::vector<std::string>& environment)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        const std::string program = binDir() + "kavuno";
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        reader_ = std::thread([this, fd = pipeFds[0]] { read(fd); });
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        if (reader_.joinable())
            reader_.join();
    }

    bool waitFor(const std::string& text, int timeoutMs = kWaitMs)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& line : lines_)
                if (line.find(text) != std::string::npos)
                    return true;
            return eof_;
        }) && contains(text);
    }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::size_t indexOf(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos)
                return i;
        return std::string::npos;
    }
    void signal(int number) { ::kill(pid_, number); }
    // The exit status, or -1 after a signal or the bound.
    int wait(int timeoutMs = kWaitMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void kill9()
    {
        ::kill(pid_, SIGKILL);
        reap();
    }
    std::string output()
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    void reap()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    void read(int fd)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            std::lock_guard lock(mutex_);
            while ((end = pending.find('\n')) != std::string::npos) {
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            cv_.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        eof_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool eof_ = false;
};

TEST(Program, OneCopyPerUserStartsEveryLibraryAndEndsCleanlyOnTheDesktopsSignal)
{
    QTemporaryDir home, runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    const std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen", "KAVUNO_DEBUG=1", "KAVUNO_HOME=" + home.path().toStdString(),
        "XDG_RUNTIME_DIR=" + runtime.path().toStdString(), "KAVUNO_BIND_ADDRESS=127.2.0.2",
        "KAVUNO_WAVE_BACKEND=none", "KAVUNO_VIDEO_BACKEND=virtual",
        "KAVUNO_MIDI_OUT=record:" + home.path().toStdString() + "/midi.txt"};

    Program first(env);
    ASSERT_TRUE(first.waitFor("kavuno: all libraries started")) << first.output();

    Program second(env);
    ASSERT_TRUE(second.waitFor("kavuno: another copy is running")) << second.output();
    EXPECT_FALSE(second.contains("libraries started"));
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(), -1);

    first.kill9();
    Program third(env);
    ASSERT_TRUE(third.waitFor("kavuno: all libraries started")) << third.output();
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(), 0) << third.output();
    EXPECT_TRUE(third.waitFor("kavuno: ended"));
    EXPECT_LT(third.indexOf("libraries cleaned up"), third.indexOf("kavuno: ended"));
}

} // namespace
