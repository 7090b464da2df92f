#pragma once
// The peer driver's commands for file and presentation transfer, and the file offer dialog
// held open until the script answers it.
#include "kvo/prompter.h"

#include <istream>
#include <string>

namespace peer_driver {

using Print = void (*)(const std::string& line);

extern const char* const kTransferUsage;

// Puts a prompter in front of scripted that holds every file offer dialog (printing an "asked"
// line) until "answer" closes it; everything else goes on to scripted.
void installOfferPrompter(kvo::ScriptedPrompter& scripted, Print print);
// Runs the command when it is one of the transfer's; false otherwise.
bool runTransferCommand(const std::string& command, std::istream& in);

} // namespace peer_driver
