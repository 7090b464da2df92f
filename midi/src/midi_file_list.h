#pragma once
// The MIDI files found in the program's MIDI folder at start-up, in the order the scan finds them.
#include <string>
#include <vector>

namespace kvo::midi {

struct MidiFileEntry {
    std::string path; // as on disk: Linux file names are case-sensitive
    std::string name; // the file name in lower case, which peers match on
};

// Appends the files under folder (ending with '/') whose lower-case name contains "mid",
// descending into each sub-folder where it is met. Entries of a folder are taken in name order;
// symbolic links are not followed (a link back up the tree would never end).
void ScanMidiFolder(const std::string& folder, std::vector<MidiFileEntry>& list);

std::string toLowerAscii(std::string text);

} // namespace kvo::midi
