#pragma once
// What the support programs (drivers and fakes) are given, read one way: the options of their
// command line, each with an optional word after it, and the lines of their standard input,
// which scripts them and whose end ends them; and what they report, written one line at a time.
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kvo::test {

// The word after the option being read; empty when the command line ends first.
using NextWord = std::function<std::string()>;

// Reads the options in order. --help and -h print the usage; take(option, next) applies one
// option and returns false for an option it does not know, which is refused on stderr. Returns
// the status the program ends with at once (0 after the usage, 2 for an unknown option), or
// nullopt when the program is to run.
inline std::optional<int> readOptions(int argc, char** argv, const char* program, const std::function<void()>& usage,
                                      const std::function<bool(const std::string& option, const NextWord& next)>& take)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage();
            return 0;
        }
        const NextWord next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (!take(option, next)) {
            std::fprintf(stderr, "%s: unknown argument %s (see --help)\n", program, option.c_str());
            return 2;
        }
    }
    return std::nullopt;
}

// Hands each line of the standard input to line(), and returns once the input has closed.
inline void readInputLines(const std::function<void(const std::string& line)>& line)
{
    std::string text;
    while (std::getline(std::cin, text))
        line(text);
}

// Reads the standard input on a thread of its own and hands each line to the receiver, then
// "quit" when the input closes. A blocked read cannot be interrupted, so the thread may outlive
// the program's objects: lines go on only while this object lives. Declare it after the
// receiver, so that it lets go of the receiver before the receiver is destroyed.
class InputLines {
public:
    explicit InputLines(std::function<void(const std::string& line)> receiver) : shared_(std::make_shared<Shared>())
    {
        shared_->receiver = std::move(receiver);
        std::thread([shared = shared_] {
            readInputLines([&shared](const std::string& line) { shared->give(line); });
            shared->give("quit");
        }).detach();
    }
    ~InputLines()
    {
        std::lock_guard guard(shared_->lock);
        shared_->receiver = nullptr;
    }
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

private:
    struct Shared {
        std::mutex lock;
        std::function<void(const std::string& line)> receiver;
        void give(const std::string& line)
        {
            std::lock_guard guard(lock);
            if (receiver)
                receiver(line);
        }
    };
    std::shared_ptr<Shared> shared_;
};

// Writes one line of the program's report to stdout whole, from any thread, and flushes it at
// once so that a test reading the pipe sees it as soon as it is written.
inline void printOutputLine(const std::string& line)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace kvo::test
