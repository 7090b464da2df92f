#include "kvo/testing/child_process.h"

#include "kvo/testing/build_dir.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <spawn.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvo::test {

namespace {

std::string binDir() { return testBuildDir() + "/bin/"; }

void removeTree(const std::string& path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// The folder that holds every child's temporary folder, made on the first child in the build
// tree's folder of temporary folders and removed when the test program exits. A test program
// killed before its exit handlers leaves it there, never in the system's temporary folder.
class ChildrenTemp {
public:
    ChildrenTemp()
    {
        std::string pattern = testTempRoot() + "/kvo-children-" + program_invocation_short_name + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            root_ = pattern;
    }
    ~ChildrenTemp() { removeTree(root_); }
    ChildrenTemp(const ChildrenTemp&) = delete;
    ChildrenTemp& operator=(const ChildrenTemp&) = delete;

    // A fresh folder for one child; empty when none could be made.
    std::string newFolder() const
    {
        if (root_.empty())
            return {};
        std::string pattern = root_ + "/child-XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }

private:
    std::string root_;
};

std::string childTempFolder()
{
    static ChildrenTemp children;
    return children.newFolder();
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, StandardError standardError)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : env)
        merged[key] = value;
    if (!env.count("TMPDIR")) {
        tempDir_ = childTempFolder();
        if (!tempDir_.empty())
            merged["TMPDIR"] = tempDir_;
    }
    // Children that share a run-time folder share the program's one-copy lock, so a scenario
    // names one only when its children are meant to meet there; the private temporary folder
    // (made 0700, as Qt wants a run-time folder) serves otherwise.
    if (!env.count("XDG_RUNTIME_DIR") && !tempDir_.empty())
        merged["XDG_RUNTIME_DIR"] = tempDir_;
    std::vector<std::string> envText;
    for (const auto& [key, value] : merged)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const std::string path = !program.empty() && program.front() == '/' ? program : binDir() + program;
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argText)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (standardError == StandardError::WithOutput)
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (error != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        removeTree(tempDir_);
        return;
    }
    pid_ = pid;
    in_ = toChild[1];
    const int out = fromChild[0];
    reader_ = std::thread([this, out] { readLoop(out); });
}

ChildProcess::~ChildProcess()
{
    finish(5000);
    if (reader_.joinable())
        reader_.join();
}

void ChildProcess::readLoop(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            // A program that reports in plain text lines has each line kept as {"line": text}.
            const QJsonObject object =
                doc.isObject() ? doc.object() : QJsonObject{{"line", QString::fromStdString(line)}};
            std::lock_guard lock(mutex_);
            lines_.push_back(object);
            cv_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    eof_ = true;
    cv_.notify_all();
}

namespace {

// The cores this process may run on: a run pinned to some of the machine's cores (taskset, a
// container's CPU set) shares those, whatever the machine has.
double usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

double loadStretch()
{
    double load = 0;
    if (getloadavg(&load, 1) != 1)
        return 1;
    return std::clamp(load / usableCores(), 1.0, 4.0);
}

} // namespace

double waitStretch()
{
    static const int scale = [] {
        const char* text = std::getenv("KVO_TEST_WAIT_SCALE");
        const int n = text ? std::atoi(text) : 1;
        return n > 0 ? n : 1;
    }();
    // Never less than before: a child started under a higher load keeps the time-outs it was
    // given, and the waits on it must not shrink below them when the load falls.
    static std::atomic<double> highest{1.0};
    double stretch = scale * loadStretch();
    double seen = highest.load();
    while (stretch > seen && !highest.compare_exchange_weak(seen, stretch)) {
    }
    return std::max(stretch, seen);
}

std::chrono::milliseconds scaledWait(int timeoutMs)
{
    return std::chrono::milliseconds(int64_t(double(timeoutMs) * waitStretch()));
}

std::string scaledIntervals(const std::string& intervals)
{
    const double stretch = waitStretch();
    std::string out;
    std::size_t start = 0;
    while (start < intervals.size()) {
        std::size_t end = intervals.find(',', start);
        if (end == std::string::npos)
            end = intervals.size();
        const std::string entry = intervals.substr(start, end - start);
        const std::size_t eq = entry.find('=');
        if (!out.empty())
            out += ',';
        if (eq == std::string::npos)
            out += entry;
        else
            out += entry.substr(0, eq + 1) + std::to_string(int64_t(std::atof(entry.c_str() + eq + 1) * stretch));
        start = end + 1;
    }
    return out;
}

void ChildProcess::send(const std::string& line)
{
    if (in_ < 0)
        return;
    // A child that has already ended must fail the scenario at its next wait, not end the test
    // program through SIGPIPE.
    static const bool pipeSignalIgnored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipeSignalIgnored;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = write(in_, text.data(), text.size());
}

std::optional<QJsonObject> ChildProcess::waitFor(const LineMatch& match, int timeoutMs)
{
    return waitFor(match, std::chrono::steady_clock::now() + scaledWait(timeoutMs));
}

std::optional<QJsonObject> ChildProcess::waitFor(const LineMatch& match, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        for (; cursor_ < lines_.size(); ++cursor_) {
            if (match(lines_[cursor_]))
                return lines_[cursor_++];
        }
        if (eof_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; cursor_ < lines_.size(); ++cursor_)
                if (match(lines_[cursor_]))
                    return lines_[cursor_++];
            return std::nullopt;
        }
    }
}

std::vector<QJsonObject> ChildProcess::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<QJsonObject> ChildProcess::linesMatching(const LineMatch& match) const
{
    std::vector<QJsonObject> out;
    for (const QJsonObject& line : lines())
        if (match(line))
            out.push_back(line);
    return out;
}

std::size_t ChildProcess::cursor() const
{
    std::lock_guard lock(mutex_);
    return cursor_;
}

void ChildProcess::kill9()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    reap(0);
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

int ChildProcess::reap(int options)
{
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid_, &status, options);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return -1; // still running
    // Ended, or no longer a child of ours: either way it is gone.
    pid_ = -1;
    removeTree(tempDir_);
    tempDir_.clear();
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::finish(int timeoutMs)
{
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    return waitForExit(timeoutMs);
}

int ChildProcess::waitForExit(int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + scaledWait(timeoutMs);
    for (;;) {
        const int result = reap(WNOHANG);
        if (pid_ <= 0)
            return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(0);
            return -1;
        }
        // Bounded wait for the child's exit; waitpid cannot wait with a time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long msUntilGone(ChildProcess& process, std::chrono::steady_clock::time_point from, int boundMs)
{
    const auto deadline = from + scaledWait(boundMs);
    for (;;) {
        siginfo_t info{};
        // Looked at, not reaped: finish() reaps it and reads its status.
        if (::waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        // waitid cannot wait with a time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string describeThreads(pid_t pid)
{
    // Each thread as "name state wchan": a program past its end's bound shows where it stands
    // (a thread asleep in the kernel, one still running, none left but a zombie).
    std::string out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string at = task.path().string();
        const std::string stat = firstLineOf(at + "/stat");
        // The state follows the name's closing parenthesis.
        const std::size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        if (!out.empty())
            out += "; ";
        out += firstLineOf(at + "/comm") + " " + state + " " + firstLineOf(at + "/wchan");
    }
    return out.empty() ? "no threads to read" : out;
}

namespace {

struct ProcessSeen {
    pid_t pid, parent;
    long long ticks;
    std::string name;
    char state;
};

// Every process below pid (its children, theirs and so on), in no particular order.
std::vector<ProcessSeen> everyProcessBelow(pid_t pid)
{
    std::vector<ProcessSeen> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string at = entry.path().string();
        const std::string stat = firstLineOf(at + "/stat");
        // The fields after the name's closing parenthesis: state, parent, ..., utime (the 12th
        // of them) and stime.
        const std::size_t close = stat.rfind(')');
        const std::size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos || open > close)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> f;
        for (std::string field; fields >> field && f.size() < 13;)
            f.push_back(field);
        if (f.size() < 13)
            continue;
        ProcessSeen p{static_cast<pid_t>(std::atoi(entry.path().filename().c_str())), static_cast<pid_t>(std::atoi(f[1].c_str())),
                      std::atoll(f[11].c_str()) + std::atoll(f[12].c_str()), stat.substr(open + 1, close - open - 1),
                      f[0].empty() ? '?' : f[0][0]};
        all.push_back(std::move(p));
    }
    std::vector<pid_t> below{pid};
    std::vector<ProcessSeen> found;
    for (std::size_t next = 0; next < below.size(); ++next)
        for (const ProcessSeen& p : all)
            if (p.parent == below[next]) {
                below.push_back(p.pid);
                found.push_back(p);
            }
    return found;
}

// The process's "--type=..." argument, or empty. The browser engine's zygote, and each helper it
// forks, rewrites its command line as one argument with spaces between the words, so the
// argument is looked for among words split at both.
std::string typeArgumentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    std::istringstream words(cmdline);
    for (std::string word; words >> word;)
        if (word.rfind("--type=", 0) == 0)
            return word;
    return {};
}

// Whether the process is the first of a PID namespace of its own: its last pid there is 1.
bool firstOfItsNamespace(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("NSpid:", 0) == 0) {
            std::istringstream ids(line.substr(6));
            std::string id, last;
            while (ids >> id)
                last = id;
            return last == "1";
        }
    return false;
}

} // namespace

std::string busiestBelow(pid_t pid, int most)
{
    std::vector<ProcessSeen> found = everyProcessBelow(pid);
    std::sort(found.begin(), found.end(), [](const ProcessSeen& a, const ProcessSeen& b) { return a.ticks > b.ticks; });
    if (found.size() > static_cast<std::size_t>(std::max(most, 0)))
        found.resize(static_cast<std::size_t>(std::max(most, 0)));
    // Helpers of one program share its name: their --type tells them apart. Read only for the
    // processes listed.
    for (ProcessSeen& p : found)
        if (const std::string type = typeArgumentOf(p.pid); !type.empty())
            p.name += " " + type;
    const long perSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    std::string out;
    for (const ProcessSeen& p : found) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", double(p.ticks) / double(perSecond));
        out += (out.empty() ? "" : "; ") + std::to_string(p.pid) + " " + p.name + " " + seconds;
    }
    return out.empty() ? "no processes below" : out;
}

std::vector<ProcessBelow> processesBelow(pid_t pid)
{
    std::vector<ProcessBelow> out;
    for (const ProcessSeen& p : everyProcessBelow(pid))
        out.push_back({p.pid, p.parent, p.state, p.state == 'Z' ? std::string() : typeArgumentOf(p.pid)});
    return out;
}

std::vector<pid_t> pageProcessesBelow(pid_t pid) { return pageProcessesAmong(processesBelow(pid)); }

std::vector<pid_t> pageProcessesAmong(const std::vector<ProcessBelow>& below)
{
    std::set<pid_t> zygotes;
    for (const ProcessBelow& p : below)
        if (p.type == "--type=zygote")
            zygotes.insert(p.pid);
    std::vector<pid_t> pages;
    // Under its sandbox the engine's zygote is the first process of a PID namespace of its own,
    // and forks a second zygote there, which forks the pages.
    const auto secondZygote = [&](const ProcessBelow& p) {
        return p.type == "--type=zygote" && firstOfItsNamespace(p.parent);
    };
    for (const ProcessBelow& p : below)
        if (p.state != 'Z' && (p.type == "--type=renderer" || (zygotes.count(p.parent) && !secondZygote(p))))
            pages.push_back(p.pid);
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::pair<int, long> endWith(ChildProcess& process, int signal, int boundMs)
{
    const auto sent = std::chrono::steady_clock::now();
    ::kill(process.pid(), signal);
    const long ms = msUntilGone(process, sent, boundMs);
    if (ms < 0) {
        const long past = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        std::fprintf(stderr, "process %d still there %ld ms after signal %d; its threads: %s\n", int(process.pid()), past,
                     signal, describeThreads(process.pid()).c_str());
        return {-1, past};
    }
    return {process.finish(100), ms};
}

LineMatch isEvent(const std::string& event)
{
    return [event](const QJsonObject& o) { return o.value("event").toString().toStdString() == event; };
}

LineMatch isNotice(const std::string& name)
{
    return [name](const QJsonObject& o) {
        return o.value("event").toString() == "notice" && o.value("name").toString().toStdString() == name;
    };
}

LineMatch isNotice(const std::string& name, const std::string& to, long long lParam)
{
    return [name, to, lParam](const QJsonObject& o) {
        return o.value("event").toString() == "notice" && o.value("name").toString().toStdString() == name &&
               o.value("to").toString().toStdString() == to && o.value("lParam").toInteger() == lParam;
    };
}

LineMatch startsWith(const std::string& prefix)
{
    return [prefix](const QJsonObject& o) { return o.value("line").toString().toStdString().rfind(prefix, 0) == 0; };
}

LineMatch isData(const std::string& media)
{
    return [media](const QJsonObject& o) {
        return o.value("event").toString() == "data" && o.value("media").toString().toStdString() == media;
    };
}

} // namespace kvo::test
