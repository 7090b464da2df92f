#pragma once
// A note of the partial packed file being received, kept in the kernel's own send folder while
// a receive runs. A receiver that crashes leaves its partial file (<name>.BVZ in the receive
// folder, which may be any folder the user chose); the next start removes exactly the file the
// note names, never another .BVZ file that happens to lie in that folder.
//
// Called on the transfer's owner thread, and at start-up before the transfer exists.
#include <string>

namespace kvo::peer {

// The note's file name inside the send folder.
inline constexpr const char* RECEIVE_JOURNAL_NAME = "receiving.txt";

// Writes the note: the partial file's full path. False when it cannot be written.
bool NoteReceiving(const std::string& sendFolder, const std::string& partialPath);
// Removes the note (the receive ended and took its partial file along, or unpacked it).
void ForgetReceiving(const std::string& sendFolder);
// Start-up: removes the partial file a note names, when it is a plain file with the packing
// extension, then the note.
void RemoveStalePartialReceive(const std::string& sendFolder);

} // namespace kvo::peer
