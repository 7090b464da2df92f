#pragma once
// A program started by a scenario test: its stdin is a pipe the test writes command lines to,
// its stdout a pipe of JSON lines (or plain text lines, kept as {"line": text}) that a reader
// thread collects. Waits are bounded and wake on
// each line, so a test never sleeps to synchronise.
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace kvo::test {

using LineMatch = std::function<bool(const QJsonObject&)>;

// A bound on a wait for a child, times $KVO_TEST_WAIT_SCALE (1 when unset) and times how much
// busier than its cores the machine is when the wait begins (the one-minute load over the
// cores, 1 to 4): the sanitizer passes run the children several times slower, other builds and
// tests on a shared machine slow them down too, and a bound is never what a scenario asserts.
std::chrono::milliseconds scaledWait(int timeoutMs);
// The factor scaledWait applies now: at least 1, and never less than it was earlier in this process.
double waitStretch();

// A KAVUNO_INTERVALS list ("name=ms,...") for a child, each value stretched by the factor
// scaledWait applies now: a scenario that shortens the product's time-outs keeps them in step
// with its own waits, so a slow machine lengthens both and never turns a late answer into a
// failure. Only time-outs and periods belong in such a list.
std::string scaledIntervals(const std::string& intervals);

class ChildProcess {
public:
    // program is a file name in the build's bin folder (under testBuildDir()), or an absolute path
    // (a system tool that starts one); env adds to the caller's environment. Unless env names one,
    // the child's $TMPDIR is a folder of its own inside one this test program owns: what the child
    // leaves there (a child killed with SIGKILL cannot clean up) goes once it has ended, and the
    // whole folder when the test program exits. That folder is its $XDG_RUNTIME_DIR too, unless env
    // names one: children that share one share the program's one-copy lock. Its standard error is
    // the test's own, or read with its output (for a program that reports in debug lines there).
    enum class StandardError { Inherited, WithOutput };
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {},
                 StandardError standardError = StandardError::Inherited);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void send(const std::string& line);
    // The first line from the cursor on that matches; the cursor moves past it. Empty after
    // timeoutMs (stretched as scaledWait stretches it) without one.
    std::optional<QJsonObject> waitFor(const LineMatch& match, int timeoutMs = 15000);
    // The same, until a deadline the caller has stretched already (a step inside a longer wait).
    std::optional<QJsonObject> waitFor(const LineMatch& match, std::chrono::steady_clock::time_point deadline);
    // Every line so far.
    std::vector<QJsonObject> lines() const;
    // Lines that match, from the start.
    std::vector<QJsonObject> linesMatching(const LineMatch& match) const;
    // Where the cursor stands (an index into lines()).
    std::size_t cursor() const;

    void kill9();
    // Closes stdin and waits for the exit; kills after the bound. Returns the exit status or -1.
    int finish(int timeoutMs = 15000);
    // Waits for the exit with stdin left open; kills after the bound. The exit status or -1.
    int waitForExit(int timeoutMs = 15000);
    // The child's temporary folder ($TMPDIR) that this object removes; empty when env named one.
    const std::string& tempDir() const { return tempDir_; }

private:
    void readLoop(int fd);

    // Reaps the child and removes its temporary folder.
    int reap(int options);

    pid_t pid_ = -1;
    int in_ = -1;
    std::string tempDir_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<QJsonObject> lines_;
    std::size_t cursor_ = 0;
    bool eof_ = false;
};

// Milliseconds from from until the child ended, or -1 when it still ran once the bound (stretched
// as scaledWait stretches it) had passed. The child is looked at, not reaped: finish() reads its
// status afterwards.
long msUntilGone(ChildProcess& process, std::chrono::steady_clock::time_point from, int boundMs);
// Sends the signal and waits, within the bound (stretched as scaledWait stretches it), for the
// child to end: its exit status (-1 after a crash or past the bound) and how long it took.
// Past the bound, it writes to stderr how each of the child's threads stands.
std::pair<int, long> endWith(ChildProcess& process, int signal, int boundMs);
// Each thread of a live process as "name state wchan", for failure texts.
std::string describeThreads(pid_t pid);
// The processes below pid (its children, theirs and so on), most CPU time first, at most most
// of them, as "pid name [--type=...] seconds" entries, for failure texts: a scenario that failed
// for want of time says what took the machine meanwhile.
std::string busiestBelow(pid_t pid, int most = 8);
// A process below another: its parent, its state ('R', 'S', 'Z'...) and the "--type=..."
// argument a browser engine gives its helpers ("--type=renderer" for a page's process), empty for
// a process without one and for one that has ended and not been reaped.
struct ProcessBelow {
    pid_t pid;
    pid_t parent;
    char state;
    std::string type;
};
std::vector<ProcessBelow> processesBelow(pid_t pid);
// The live processes below pid that show a browser engine's pages: those its zygote forked, and
// any that says it is a renderer. What the zygote forks can keep the zygote's own command line
// for its life (it does under the web escort's driver), so the type alone would miss it. The
// second zygote the engine's sandbox starts is not one of them.
std::vector<pid_t> pageProcessesBelow(pid_t pid);
// The same, among processes already listed by processesBelow.
std::vector<pid_t> pageProcessesAmong(const std::vector<ProcessBelow>& below);

// Matchers of the peer driver's lines.
LineMatch isEvent(const std::string& event);
LineMatch isNotice(const std::string& name);
LineMatch isNotice(const std::string& name, const std::string& to, long long lParam);
LineMatch isData(const std::string& media);
// A plain text line that starts with prefix.
LineMatch startsWith(const std::string& prefix);

} // namespace kvo::test
