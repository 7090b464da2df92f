#pragma once
// The switches a program that opens the Web Escort window hands the browser engine. The engine
// takes them from the program's arguments that follow "--webEngineArgs", when it starts with the
// first window; a user's QTWEBENGINE_CHROMIUM_FLAGS, when set, stand in for all of them.
#include <string>
#include <vector>

namespace kvo::wescort {

inline constexpr char kBrowserEngineArgumentsMarker[] = "--webEngineArgs";
inline constexpr char kPageProcessLimitSwitch[] = "--renderer-process-limit";

// One page process for the program's pages. Left to itself, the engine starts a page process
// whenever the window goes to another site (the start page is a file, the room's pages are on
// the web) and ends the old one, which its zygote then reaps. Some kernels busy-wait while they
// clear a reaped process's /proc entries, and when several reap at once on a machine with few
// cores the browsers can hold them for minutes. With one page process a window that follows
// the room from site to site ends none; its page process ends when the window closes. Where
// the engine isolates sites, it keeps them apart whatever the limit.
inline constexpr char kOnePageProcess[] = "--renderer-process-limit=1";

// The program's arguments with the engine's switches after them. A limit the user gave the
// engine stands.
inline std::vector<std::string> withBrowserEngineSwitches(std::vector<std::string> arguments)
{
    bool marked = false;
    for (const std::string& argument : arguments) {
        if (argument == kBrowserEngineArgumentsMarker)
            marked = true;
        else if (marked && argument.rfind(kPageProcessLimitSwitch, 0) == 0)
            return arguments;
    }
    if (!marked)
        arguments.emplace_back(kBrowserEngineArgumentsMarker);
    arguments.emplace_back(kOnePageProcess);
    return arguments;
}

// The arguments a program hands its application object: they must outlive it, and the toolkit
// may take its own out of them.
class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv)
        : strings_(withBrowserEngineSwitches(std::vector<std::string>(argv, argv + argc)))
    {
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        count_ = static_cast<int>(strings_.size());
    }
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    int& count() { return count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

} // namespace kvo::wescort
