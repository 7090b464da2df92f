// sim_head: a camera head on a pseudo-terminal, for trying the camera dialogs and for scenario
// tests without hardware. See --help.
#include "program_input.h"
#include "simulated_head.h"

#include <cstdio>
#include <string>

namespace {

// Passed to readOptions as the printer of the help text.
const char* const kHelp =
    "sim_head: a simulated pan/tilt camera head on a pseudo-terminal.\n"
    "It prints {\"event\":\"ready\",\"device\":PATH}; point the camera head library at PATH with\n"
    "the \"Device\" key of the [Swivlet] section of system/config/kavuno_user.ini.\n"
    "Options:\n"
    "  --tilt-centre N   tilt centre the head reports (default 46)\n"
    "  --pan-centre N    pan centre the head reports (default 40)\n"
    "  --no-channel      answer the probe as a head without a wireless channel\n"
    "  --silent          answer nothing (no head on the line)\n"
    "  --trace           print every command frame received\n"
    "Commands on stdin, one per line:\n"
    "  state   print the head's state: {\"event\":\"state\",\"tilt\":..,\"pan\":..,\"mode\":..,\"frames\":..}\n"
    "  quit    end (so does the end of the input)";

void printState(const kvo::test::SimulatedHead& head)
{
    // One copy taken under the head's lock, so every field comes from the same moment even while
    // frames are being handled.
    const kvo::test::SimulatedHeadState s = head.state();
    kvo::test::printOutputLine("{\"event\":\"state\",\"tilt\":" + std::to_string(s.tilt) + ",\"pan\":" +
                               std::to_string(s.pan) + ",\"mode\":" + std::to_string(s.mode) +
                               ",\"frames\":" + std::to_string(s.frames) + "}");
}

} // namespace

int main(int argc, char** argv)
{
    kvo::test::SimulatedHead::Options options;
    bool trace = false;
    // When readOptions returns a value, main exits with it and no head is made.
    const auto status = kvo::test::readOptions(argc, argv, "sim_head", [] { std::puts(kHelp); },
                                               [&](const std::string& a, const kvo::test::NextWord& next) {
        // Returning false marks a word the handler does not know. next() gives the following word;
        // atoi turns a non-number into 0.
        if (a == "--tilt-centre")
            options.tiltCentre = std::atoi(next().c_str());
        else if (a == "--pan-centre")
            options.panCentre = std::atoi(next().c_str());
        else if (a == "--no-channel")
            options.probeAnswer = 3;
        else if (a == "--silent")
            options.silent = true;
        else if (a == "--trace")
            trace = true;
        else
            return false;
        return true;
    });
    if (status)
        return *status;
    kvo::test::SimulatedHead head(options);
    // ok() is false when no pseudo-terminal could be opened, granted or unlocked.
    if (!head.ok()) {
        std::fprintf(stderr, "sim_head: no pseudo-terminal\n");
        return 1;
    }
    if (trace)
        head.onFrame([](const kvo::test::HeadFrameSeen& f) {
            // Runs on the head's thread after its reply. The bytes are cast to int8_t, so 0xFE
            // prints as -2, as the head stores positions.
            kvo::test::printOutputLine("{\"event\":\"frame\",\"command\":" + std::to_string(f.command) +
                                       ",\"p1\":" + std::to_string(int8_t(f.p1)) + ",\"p2\":" +
                                       std::to_string(int8_t(f.p2)) + "}");
        });
    // Printed once the observer is in place, so a client that waits for this line before opening
    // the device has every frame traced.
    kvo::test::printOutputLine("{\"event\":\"ready\",\"device\":\"" + head.path() + "\"}");
    std::string line;
    // Unknown lines are ignored. When the loop ends, the head's destructor stops its thread and
    // closes the line.
    while (std::getline(std::cin, line)) {
        if (line == "state")
            printState(head);
        else if (line == "quit")
            break;
    }
    return 0;
}
