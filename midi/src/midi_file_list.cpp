/*
 * Builds the MIDI file list by walking a folder tree with POSIX directory calls. It keeps each
 * regular file whose lower-cased name contains "mid".
 */
#include "midi_file_list.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace kvo::midi {

std::string toLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

void ScanMidiFolder(const std::string& folder, std::vector<MidiFileEntry>& list)
{
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing.
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // Sorting before the stat calls makes a folder's entries come in byte order, whatever order
    // readdir returns them in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st;
        // An entry that lstat cannot read is skipped.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ScanMidiFolder(path + "/", list);
        } else if (S_ISREG(st.st_mode)) {
            // Example: "Song.MID" gets the name "song.mid", which contains "mid", so it is kept
            // with its path unchanged.
            const std::string lower = toLowerAscii(name);
            if (lower.find("mid") != std::string::npos)
                list.push_back({path, lower});
        }
    }
}

} // namespace kvo::midi
